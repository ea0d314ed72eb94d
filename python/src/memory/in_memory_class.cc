// The `InMemory` class: a store held in process memory, with a name and a pod-name registry.
#include "hv/hv_convert.h"
#include "memory/in_memory_substrate.h"
#include "memory/memory_module.h"
#include "memory/store.h"

namespace morvenal::py {
namespace {

using Members = StoreMembers<InMemoryStore>;

InMemoryStore in_memory_new(int32_t model_number, std::optional<std::string> name) {
  const hv::Model model = model_from_int(model_number);
  InMemoryStore store;
  store.substrate = bind::mem_value(memory::InMemorySubstrate::create(model, 0, 0));
  store.name = name ? std::move(*name) : "inmemory";
  store.model = model;
  return store;
}

// Removes every cell under the store's lock (refused while a view is open), then the registry.
void in_memory_clear(InMemoryStore& self) {
  bind::mem_check(self.substrate->disconnect());
  self.registry.clear();
}

bind::Class<InMemoryStore> kInMemoryClass{
    "InMemory",
    "InMemory(model=1, name=None)\n--\n\n"
    "A store held in process memory. Its data lives as long as the store object and the views\n"
    "made from it. At most one mutable view, or any number of read views, may be open at once;\n"
    "a request the store cannot grant at once is refused, never waited for.",
    bind::constructor<&in_memory_new>(),
    Members::methods<&in_memory_clear>(
        "clear($self)\n--\n\n"
        "Remove every cell of the store (chunks, index postings, raw cells) and empty the name\n"
        "registry. Refused while a view is open."),
    Members::getters("Logical store name."),
    {},
    false,
};
const bind::CatalogEntry kInMemoryEntry{memory_catalog(), "InMemory", &bind::type_object<InMemoryStore>};

}  // namespace
}  // namespace morvenal::py
