// The handle classes `Selector` and `Producer` and the classes of lazy iteration,
// `SelectorExtra` and `SelectorIterator`. None can be instantiated from Python; all are bound to
// the thread that made them.
#include "memory/handles.h"

#include "bind/callable.h"
#include "memory/memory_module.h"

namespace morvenal::py {

// Example: raise_not_available("nns") raises NotImplementedError "nns is not available in this
// build". The header declares it noreturn, so callers need no return after it.
void raise_not_available(const char* what) {
  bind::raise(PyExc_NotImplementedError, std::string(what) + " is not available in this build");
}

namespace {

// The text was fixed by the factory when the handle was made, and it stays the same after the
// inner object has been taken.
std::string selector_repr(const SelectorHandle& self) { return self.repr; }
std::string producer_repr(const ProducerHandle& self) { return self.repr; }

// With no constructor, Python code cannot make a Selector: handles come only from C++ code that
// builds a SelectorHandle and wraps it.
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
// Each name given to a catalog entry must also appear in the class lists of memory_module.cc,
// since registration checks the catalog against those lists and adds classes in their order.
const bind::CatalogEntry kSelectorEntry{memory_catalog(), "Selector", &bind::type_object<SelectorHandle>};

bind::Class<ProducerHandle> kProducerClass{
    "Producer",
    "A chunk producer handle: creates a chunk and writes it into a store when it is run, by\n"
    "produce(view) or by a store's mem_set. Made by the producer and train factories of this\n"
    "module; running a producer never consumes it.",
    bind::kNoConstructor,
    {},
    {bind::repr_slot<&producer_repr>()},
    bind::kThreadBound,
};
const bind::CatalogEntry kProducerEntry{memory_catalog(), "Producer", &bind::type_object<ProducerHandle>};

int32_t extra_idx(const PickExtra& self) { return self.idx; }
uint32_t extra_weight(const PickExtra& self) { return self.weight; }
// Example: idx 3 and weight 12 read as "SelectorExtra(idx=3, weight=12)".
std::string extra_repr(const PickExtra& self) {
  return "SelectorExtra(idx=" + std::to_string(self.idx) + ", weight=" + std::to_string(self.weight) + ")";
}

bind::Class<PickExtra> kSelectorExtraClass{
    "SelectorExtra",
    "What a selector attached to one pick: an index and a score.",
    bind::kNoConstructor,
    {},
    bind::Getters{{
        bind::getter<&extra_idx>("idx", "Index assigned by the selector (e.g. NNS rank position)."),
        bind::getter<&extra_weight>("weight", "Selector-defined score (e.g. NNS overlap weight)."),
    }},
    {bind::repr_slot<&extra_repr>()},
    bind::kThreadBound,
};
const bind::CatalogEntry kSelectorExtraEntry{memory_catalog(), "SelectorExtra", &bind::type_object<PickExtra>};

// SelectorWalk holds no data, and this class adds no getters, methods or slots, so an instance
// carries nothing a Python caller can read.
bind::Class<SelectorWalk> kSelectorIteratorClass{
    "SelectorIterator",
    "An iterator over the picks of a selector against a view, made by lazy_selector_iter: each\n"
    "step runs the selection to its next pick and yields (Chunk, SelectorExtra or None).",
    bind::kNoConstructor,
    {},
    {},
    bind::kThreadBound,
};
const bind::CatalogEntry kSelectorIteratorEntry{memory_catalog(), "SelectorIterator",
                                                &bind::type_object<SelectorWalk>};

}  // namespace
}  // namespace morvenal::py
