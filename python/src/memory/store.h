// What the two Python store classes share: the store core and every member of their method
// table, written once over the class's value type.
//
// Each member parses its arguments, takes its access to the store object (exclusive for `put`,
// `delete` and `clear`, shared otherwise; thread-bound classes check the thread first), converts
// domain and pod, and then runs its steps. Store errors leave as `HvError`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bind/callable.h"
#include "bind/class_spec.h"
#include "hv/model.h"
#include "memory/handles.h"
#include "memory/pod_name_registry.h"
#include "memory/py_chunk.h"
#include "memory/substrate.h"
#include "memory/views.h"

namespace morvenal::py {

struct StoreCore {
  std::unique_ptr<memory::Substrate> substrate;
  std::string name;
  hv::Model model = hv::Model::Unknown;
  PodNameRegistry registry;
};

// The value of `InMemory` and of `Embedded` (distinct types, one Python class each).
struct InMemoryStore : StoreCore {};
struct EmbeddedStore : StoreCore {};

}  // namespace morvenal::py

// An embedded store's release flushes its engine and joins its compaction thread: the other
// Python threads run meanwhile.
template <>
inline constexpr bool morvenal::bind::kReleasedUnlocked<morvenal::py::EmbeddedStore> = true;

namespace morvenal::py {

namespace store_ops {

// The steps of each member over the store core (the class's access is already held).
ReadViewValue new_view(const StoreCore& store, PyObject* owner);
MutableViewValue new_mutable_view(const StoreCore& store, PyObject* owner);
void put(StoreCore& store, PyObject* chunk, PyObject* enable_semantic_indexing, PyObject* disable_id_indexing);
bind::Ref get(const StoreCore& store, PyObject* domain, PyObject* pod);
bool exists(const StoreCore& store, PyObject* domain, PyObject* pod);
void del(StoreCore& store, PyObject* domain, PyObject* pod);
std::vector<std::string> names(const StoreCore& store, PyObject* domain);
std::optional<std::string> note(const StoreCore& store, PyObject* domain, PyObject* pod);
uint64_t item_count(const StoreCore& store);
uint64_t store_id(const StoreCore& store);
bind::Ref mem_get(const StoreCore& store, const SelectorHandle& selector);
bind::Ref mem_set(const StoreCore& store, const ProducerHandle& producer);

}  // namespace store_ops

// The members of a store class with value type S, in method-table order.
template <typename S>
struct StoreMembers {
  static ReadViewValue new_view(const S& self) {
    return store_ops::new_view(self, bind::object_of(self));
  }
  static MutableViewValue new_mutable_view(const S& self) {
    return store_ops::new_mutable_view(self, bind::object_of(self));
  }
  static bind::Ref mem_set(const S& self, const ProducerHandle& producer) { return store_ops::mem_set(self, producer); }
  static bind::Ref mem_get(const S& self, const SelectorHandle& selector) { return store_ops::mem_get(self, selector); }
  static std::string name(const S& self) { return self.name; }
  static uint64_t store_id(const S& self) { return store_ops::store_id(self); }
  static void put(S& self, PyObject* chunk, PyObject* enable_semantic_indexing, PyObject* disable_id_indexing) {
    store_ops::put(self, chunk, enable_semantic_indexing, disable_id_indexing);
  }
  static bind::Ref get(const S& self, PyObject* domain, PyObject* pod) {
    return store_ops::get(self, domain, pod);
  }
  static bool exists(const S& self, PyObject* domain, PyObject* pod) {
    return store_ops::exists(self, domain, pod);
  }
  static void del(S& self, PyObject* domain, PyObject* pod) { store_ops::del(self, domain, pod); }
  static std::vector<std::string> names(const S& self, PyObject* domain) { return store_ops::names(self, domain); }
  static std::optional<std::string> note(const S& self, PyObject* domain, PyObject* pod) {
    return store_ops::note(self, domain, pod);
  }
  static uint64_t item_count(const S& self) { return store_ops::item_count(self); }
  static int32_t model(const S& self) { return static_cast<int32_t>(self.model); }

  // The method table; `clear` differs between the classes.
  template <auto Clear>
  static std::vector<bind::MethodEntry> methods(const char* clear_doc) {
    return {
        bind::method<&new_view>("new_view($self)\n--\n\nOpen a read view of the store (a SubstrateView)."),
        bind::method<&new_mutable_view>(
            "new_mutable_view($self)\n--\n\n"
            "Open a mutable view of the store (a MutableSubstrateView); its writes reach the store\n"
            "when it is committed."),
        bind::method<&mem_set>(
            "mem_set($self, producer)\n--\n\n"
            "Run a producer in a fresh mutable view, commit it, and return the produced Chunk."),
        bind::method<&mem_get>(
            "mem_get($self, selector)\n--\n\n"
            "Run a selector in a fresh read view and return the stored Chunk of every pick, in pick\n"
            "order. The selector is only borrowed."),
        bind::method<&put>(
            "put($self, chunk, enable_semantic_indexing=False, disable_id_indexing=False)\n--\n\n"
            "Store a Chunk under its code's domain and pod, replacing what was stored there, and\n"
            "index its identity unless disable_id_indexing. The payload is not stored."),
        bind::method<&get>(
            "get($self, domain, pod)\n--\n\nThe Chunk stored at (domain, pod); ValueError \"not found\" when none is."),
        bind::method<&exists>("exists($self, domain, pod)\n--\n\nWhether a chunk is stored at (domain, pod)."),
        bind::method<&del>(
            "delete($self, domain, pod)\n--\n\n"
            "Delete the chunk stored at (domain, pod), if any; its index postings stay."),
        bind::method<&names>(
            "names($self, domain)\n--\n\n"
            "The pod words put into the domain through this object, sorted; chunks written any other\n"
            "way are not listed."),
        bind::method<&note>(
            "note($self, domain, pod)\n--\n\nThe note of the chunk at (domain, pod), or None when it is empty or absent."),
        bind::method<&item_count>("item_count($self)\n--\n\nThe number of stored chunks (index postings are not counted)."),
        bind::method<Clear>(clear_doc),
    };
  }
  static bind::Getters getters(const char* name_doc) {
    return bind::Getters{{
        bind::getter<&name>("name", name_doc),
        bind::getter<&store_id>("store_id", "Stable 64-bit hash of the store name; primary key for the substrate."),
        bind::getter<&model>("model", "Model constant the store was created with."),
    }};
  }
};

}  // namespace morvenal::py
