// The handle class `Selector` (the `Producer` class lives with the producer factories). Neither
// can be instantiated from Python; both are bound to the thread that made them.
#include "memory/handles.h"

#include "bind/callable.h"
#include "memory/memory_module.h"

namespace morvenal::py {

namespace {

std::string selector_repr(const SelectorHandle& self) { return self.repr; }

bind::Class<SelectorHandle> kSelectorClass{
    "Selector",
    "A selector handle: describes a read of a store. Made by the selector factories of this\n"
    "module; factories that compose selectors consume the handles they are given, calls that\n"
    "run a selector only borrow it.",
    bind::kNoConstructor,
    {},
    {bind::repr_slot<&selector_repr>()},
    bind::kThreadBound,
};
const bind::CatalogEntry kSelectorEntry{memory_catalog(), "Selector", &bind::type_object<SelectorHandle>};

}  // namespace
}  // namespace morvenal::py
