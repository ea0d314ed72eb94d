// The view classes `SubstrateView` and `MutableSubstrateView`: key-level reads, raw writes and
// commits through a store view, as context managers.
//
// Each member runs: argument parsing, the thread check, the access to the object (exclusive for
// set, delete, commit, discard and __exit__), the conversion of byte arguments and of the
// expiration, the discarded check, the conversion of domain and pod, then the work.
#include "bind/callable.h"
#include "hv/hv_convert.h"
#include "memory/byte_args.h"
#include "memory/helpers.h"
#include "memory/memory_module.h"
#include "memory/py_chunk.h"
#include "memory/row_column_selector.h"
#include "memory/views.h"

namespace morvenal::py {
namespace {

// Builds the Python list of a scan as the cells arrive: (key, value) tuples of bytes, or keys
// alone. A Python failure (no memory) ends the scan and is raised once the scan is over.
class ListCollector final : public memory::CellConsumer {
 public:
  // The empty list is made up front, so a scan that finds no cell returns an empty list.
  // with_values_ is fixed here and chooses (key, value) tuples or bare keys for the whole scan.
  explicit ListCollector(bool with_values) : with_values_(with_values), list_(bind::check(PyList_New(0))) {}

  // Passes with_values_ to the scan, so a keys-only collector tells the store view that it does
  // not need the values.
  bool value_needed() const override { return with_values_; }
  // Owned cells take the same path as borrowed ones. The expiration is passed as 0 and ignored,
  // since the list holds only keys and values.
  hv::Status consume(memory::Cell cell) override { return consume_borrowed(cell.key, cell.value, 0); }
  // Each cell becomes a new bytes object for the key and, when values are wanted, a 2-tuple. For
  // key b"a" and value b"1" the list gains (b"a", b"1"), or just b"a" without values. A null from
  // any Python call, or a failed append, sets failed_ and returns Aborted. That stops the scan
  // while the Python error stays pending for finish.
  hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t) override {
    bind::Ref item = bytes_object(key);
    if (item && with_values_) {
      bind::Ref value_bytes = bytes_object(value);
      // A failed value conversion empties item, so the one check below catches both failures.
      // PyTuple_Pack takes its own references, so both Refs can drop theirs.
      item = value_bytes ? bind::Ref::steal(PyTuple_Pack(2, item.get(), value_bytes.get())) : bind::Ref();
    }
    // PyList_Append adds its own reference, so item is released at the end of the call whether or
    // not the append succeeded.
    if (!item || PyList_Append(list_.get(), item.get()) < 0) {
      failed_ = true;
      return hv::HvError(hv::Code::Aborted, "scan stopped");
    }
    return hv::Status::Ok();
  }
  // The list, once the scan returned `status`.
  bind::Ref finish(const hv::Status& status) {
    // The pending Python error wins over status, which after a collector failure is only the
    // Aborted returned above.
    if (failed_) bind::throw_error_set();
    // A store error from the scan itself is raised here; only a successful scan hands out the
    // list.
    bind::mem_check(status);
    // Moves the list out, so each collector is finished once.
    return std::move(list_);
  }

 private:
  static bind::Ref bytes_object(std::string_view bytes) {
    return bind::Ref::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  }

  bool with_values_;
  bool failed_ = false;
  bind::Ref list_;
};

// The active store view, or ValueError "view already discarded".
template <typename V>
auto& active(const V& self) {
  // view is empty after discard or __exit__, so every member that needs the store view goes
  // through here. The template serves both view value types.
  if (!self.view) bind::raise_value_error("view already discarded");
  return *self.view;
}

// Copies the key bytes into an owned string.
std::string read_key(PyObject* key) {
  auto bytes = bind::read_bytes(key, "key");
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ---- reading members (both classes) -----------------------------------------------------------

template <typename V>
struct Reading {
  // The key is converted before the discarded check. So a non-bytes key on a discarded view raises
  // the key's error rather than ValueError. mem_value raises any store error and unwraps the bool.
  static bool key_exists(const V& self, PyObject* key_object) {
    const std::string key = read_key(key_object);
    return bind::mem_value(active(self).key_exists(key));
  }
  // An empty optional from the store view means there is no live cell, and it becomes None.
  // Otherwise the value is moved into bind::Bytes, so Python receives bytes.
  static std::optional<bind::Bytes> get(const V& self, PyObject* key_object) {
    const std::string key = read_key(key_object);
    auto value = bind::mem_value(active(self).get(key));
    if (!value) return std::nullopt;
    return bind::Bytes{std::move(*value)};
  }
  // Runs one scan with a fresh collector. The prefix is converted before the discarded check, and
  // finish raises a collector failure or a store error, in that order.
  static bind::Ref scan(const V& self, PyObject* prefix_object, bool with_values) {
    std::string prefix = read_byte_string(prefix_object, "prefix");
    auto& view = active(self);
    ListCollector collector(with_values);
    return collector.finish(view.scan(memory::PrefixSelector(std::move(prefix)), collector));
  }
  static bind::Ref scan_prefix(const V& self, PyObject* prefix) { return scan(self, prefix, true); }
  static bind::Ref scan_keys(const V& self, PyObject* prefix) { return scan(self, prefix, false); }
  // Here the discarded check comes before domain and pod are converted, matching the member order
  // in the file header.
  static bool chunk_exists(const V& self, PyObject* domain_object, PyObject* pod_object) {
    auto& view = active(self);
    const hv::Domain domain = extract_domain(domain_object);
    const hv::Pod pod = extract_pod(pod_object);
    return bind::mem_value(memory::helpers::item_exists(view, domain, pod));
  }
  static bind::Ref read_chunk(const V& self, PyObject* domain_object, PyObject* pod_object) {
    auto& view = active(self);
    const hv::Domain domain = extract_domain(domain_object);
    const hv::Pod pod = extract_pod(pod_object);
    // chunk_if_item_exists takes only the domain id and the pod seed. mem_value raises its error,
    // which the docstring gives as HvError NotFound when nothing is stored.
    memory::Chunk chunk = bind::mem_value(memory::helpers::chunk_if_item_exists(view, domain.id, pod.seed));
    return bind::wrap(pychunk_from_core(std::move(chunk)));
  }
  // Resetting an empty pointer does nothing, so discard can be repeated. For a mutable view it
  // drops the staged writes and deletes; the store reference is kept.
  static void discard(V& self) { self.view.reset(); }
  // active is called only for its ValueError on a discarded view. The result is the Python object
  // holding self, so `with ... as v` binds v to the view object itself.
  static bind::Ref enter(const V& self) {
    active(self);
    return bind::Ref::borrow(bind::object_of(self));
  }

  // These are the read members shared by both classes. Each class appends its own discard,
  // __enter__ and __exit__, and the mutable class adds set, delete and commit.
  static std::vector<bind::MethodEntry> methods() {
    return {
        bind::method<&key_exists>("key_exists($self, key)\n--\n\nWhether a live cell with this key (bytes) exists."),
        bind::method<&get>("get($self, key)\n--\n\nThe value (bytes) of the live cell with this key, or None."),
        bind::method<&scan_prefix>(
            "scan_prefix($self, prefix)\n--\n\n"
            "Every live cell whose key starts with `prefix`, as a list of (key, value) bytes pairs in\n"
            "ascending key order."),
        bind::method<&scan_keys>(
            "scan_keys($self, prefix)\n--\n\nThe keys (bytes) of every live cell whose key starts with `prefix`."),
        bind::method<&chunk_exists>("chunk_exists($self, domain, pod)\n--\n\nWhether a chunk is stored at (domain, pod)."),
        bind::method<&read_chunk>(
            "read_chunk($self, domain, pod)\n--\n\n"
            "The Chunk stored at (domain, pod); HvError NotFound \"item not found\" when none is."),
    };
  }
};

std::string read_view_repr(const ReadViewValue& self) {
  return self.view ? "SubstrateView(active)" : "SubstrateView(discarded)";
}
std::string mutable_view_repr(const MutableViewValue& self) {
  return self.view ? "MutableSubstrateView(active)" : "MutableSubstrateView(discarded)";
}

// ---- SubstrateView ------------------------------------------------------------------------

using ReadMembers = Reading<ReadViewValue>;

// Ends the view on every exit, clean or not. It returns false, so an exception raised in the with
// block is not suppressed.
bool read_view_exit(ReadViewValue& self, PyObject*, PyObject*, PyObject*) {
  self.view.reset();
  return false;
}

std::vector<bind::MethodEntry> read_view_methods() {
  std::vector<bind::MethodEntry> methods = ReadMembers::methods();
  methods.push_back(bind::method<&ReadMembers::discard>(
      "discard($self)\n--\n\nEnd the view and release what it holds; does nothing on a discarded view."));
  methods.push_back(bind::method<&ReadMembers::enter>("__enter__($self)\n--\n\nThe view itself."));
  methods.push_back(bind::method<&read_view_exit>(
      "__exit__($self, _exc_type=None, _exc_val=None, _exc_tb=None)\n--\n\nDiscard the view; exceptions go on."));
  return methods;
}

// kNoConstructor leaves a store's new_view() as the only way to make one. kThreadBound ties each
// object to the thread that created it, which is the thread check each member runs first.
bind::Class<ReadViewValue> kReadViewClass{
    "SubstrateView",
    "Read-only view into the substrate storage.\n\n"
    "Made by a store's new_view(). Reads cells by key and prefix and chunks by domain and pod.\n"
    "A context manager: leaving the `with` block discards the view.",
    bind::kNoConstructor,
    read_view_methods(),
    {bind::repr_slot<&read_view_repr>()},
    bind::kThreadBound,
};
const bind::CatalogEntry kReadViewEntry{memory_catalog(), "SubstrateView", &bind::type_object<ReadViewValue>};

// ---- MutableSubstrateView -----------------------------------------------------------------

using MutableMembers = Reading<MutableViewValue>;

// All three arguments are converted before the discarded check. expiration is read as an int64,
// and 0 means never, per the docstring. The write is only staged until commit.
void mutable_set(MutableViewValue& self, PyObject* key_object, PyObject* value_object, PyObject* expiration_object) {
  std::string key = read_byte_string(key_object, "key");
  std::string value = read_byte_string(value_object, "value");
  const int64_t expiration = bind::read_int<int64_t>(expiration_object, "expiration");
  bind::mem_check(active(self).set(memory::Cell{std::move(key), std::move(value), expiration}));
}

// Deletion uses a selector that matches exactly this key, and it stays staged until commit, like
// set.
void mutable_delete(MutableViewValue& self, PyObject* key_object) {
  std::string key = read_key(key_object);
  bind::mem_check(active(self).del(memory::SingleCellSelector(std::move(key))));
}

// The store view is kept after commit, so writes made afterwards can be committed by a later
// commit or a clean __exit__.
void mutable_commit(MutableViewValue& self) { bind::mem_check(active(self).commit()); }

// A clean exit commits and then ends the view (a failed commit raises and leaves it active); an
// exit with an exception ends it without commit.
bool mutable_exit(MutableViewValue& self, PyObject* exc_type, PyObject*, PyObject*) {
  // A view that is already discarded, for example by discard inside the with block, has nothing to
  // commit or drop.
  if (!self.view) return false;
  // Python passes None as exc_type on a normal exit, so this test alone chooses between commit and
  // rollback.
  if (exc_type == Py_None) bind::mem_check(self.view->commit());
  // On the exception path this reset is the rollback that drops every staged change.
  self.view.reset();
  return false;
}

std::vector<bind::MethodEntry> mutable_view_methods() {
  std::vector<bind::MethodEntry> methods = MutableMembers::methods();
  methods.push_back(bind::method<&mutable_set>(
      "set($self, key, value, expiration=0)\n--\n\n"
      "Stage a write of the cell (key, value); `expiration` is in microseconds since the Unix\n"
      "epoch, 0 for never."));
  methods.push_back(bind::method<&mutable_delete>("delete($self, key)\n--\n\nStage the deletion of the cell with this key (bytes)."));
  methods.push_back(bind::method<&mutable_commit>(
      "commit($self)\n--\n\nApply the staged writes and deletes; the view stays usable."));
  methods.push_back(bind::method<&MutableMembers::discard>(
      "discard($self)\n--\n\n"
      "End the view, dropping what it staged (rollback); does nothing on a discarded view."));
  methods.push_back(bind::method<&MutableMembers::enter>("__enter__($self)\n--\n\nThe view itself."));
  methods.push_back(bind::method<&mutable_exit>(
      "__exit__($self, exc_type=None, _exc_val=None, _exc_tb=None)\n--\n\n"
      "Commit and end the view on a clean exit; end it without commit when the block raised."));
  return methods;
}

// Same construction rules as SubstrateView: only a store's new_mutable_view() makes one, and it is
// bound to its creating thread.
bind::Class<MutableViewValue> kMutableViewClass{
    "MutableSubstrateView",
    "Mutable view into the substrate storage with transactional semantics.\n\n"
    "Made by a store's new_mutable_view(). Reads see the view's own staged writes and deletes;\n"
    "commit() applies them. A context manager: a clean exit commits, an exception rolls back.",
    bind::kNoConstructor,
    mutable_view_methods(),
    {bind::repr_slot<&mutable_view_repr>()},
    bind::kThreadBound,
};
const bind::CatalogEntry kMutableViewEntry{memory_catalog(), "MutableSubstrateView",
                                           &bind::type_object<MutableViewValue>};

}  // namespace
}  // namespace morvenal::py
