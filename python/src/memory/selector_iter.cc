// Lazy selection: `lazy_selector_iter` and the classes `SelectorIterator` and `SelectorExtra`.
//
// The selection runs on its own stack (select/lazy_selection.h): the selector calls its visitor
// once per pick, the visitor hands the pick over and suspends, and the next `__next__` resumes
// it. Nothing of Python is touched on the selection's stack: `__next__` builds the Python objects
// from the handed-over message. Dropping an iterator whose selection is suspended cancels it, and
// releases the selector and the view before the drop returns.
#include <cstdio>
#include <memory>
#include <optional>

#include "bind/callable.h"
#include "memory/handle_args.h"
#include "memory/memory_module.h"
#include "memory/py_chunk.h"
#include "select/lazy_selection.h"

namespace morvenal::py {
namespace {

using Fiber = select::LazySelection;

// The value of a `SelectorIterator`. Members go in reverse order: the fiber (and with it the
// selector) first, then the shared access to the view object, then the reference to it.
struct SelectorWalk {
  bind::Ref view_object;
  std::optional<bind::SharedHold> view_hold;
  std::unique_ptr<Fiber> fiber;

  // Drops the selection, frees the view and lets go of the view object, in that order; the
  // iterator is exhausted from then on and keeps nothing of the view or its store alive.
  void finish() {
    fiber.reset();
    view_hold.reset();
    view_object = bind::Ref();
  }
};

SelectorWalk lazy_selector_iter(PyObject* view_object, SelectorHandle& selector) {
  std::shared_ptr<const select::ChunkSelector> taken = take_selector(selector);
  HeldView view = HeldView::of(view_object);
  std::unique_ptr<Fiber> fiber = bind::mem_value(select::lazy_selection(std::move(taken), view.view()));
  SelectorWalk walk;
  walk.view_object = bind::Ref::borrow(view_object);
  walk.view_hold.emplace(std::move(view).release_hold());
  walk.fiber = std::move(fiber);
  return walk;
}

// A selection that ended with an error other than an early stop: the failure line on standard
// error, then the error itself, so that a caller draining the iterator never mistakes it for the
// end of the picks.
[[noreturn]] void raise_selection_failure(const hv::HvError& error) {
  const std::string line = "selector_iter: select() failed: " + error.to_string() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  bind::raise_hv_error(error);
}

bind::Ref next_pick(SelectorWalk& walk) {
  if (!walk.fiber) return bind::Ref();
  std::optional<select::LazyPick> pick = walk.fiber->next();
  if (!pick) {
    const hv::Status status = walk.fiber->status();
    walk.finish();
    if (!select::completed(status)) raise_selection_failure(status.error());
    return bind::Ref();
  }
  bind::Ref chunk = bind::wrap(pychunk_from_core(std::move(pick->chunk)));
  bind::Ref extra = pick->extra ? bind::wrap(*pick->extra) : bind::Ref::borrow(Py_None);
  return bind::check(PyTuple_Pack(2, chunk.get(), extra.get()));
}

PyObject* iter_next(PyObject* self) {
  return bind::guard<PyObject*>(nullptr, [&] {
    bind::ExclusiveHold hold(self);
    return next_pick(bind::instance_of<SelectorWalk>(self)->value()).release();
  });
}

PyObject* iter_self(PyObject* self) {
  return bind::guard<PyObject*>(nullptr, [&] {
    bind::SharedHold hold(self);
    return Py_NewRef(self);
  });
}

std::string iterator_repr(const SelectorWalk& self) {
  return self.fiber ? "SelectorIterator(active)" : "SelectorIterator(exhausted)";
}

bind::Class<SelectorWalk> kSelectorIteratorClass{
    "SelectorIterator",
    "An iterator over the picks of a selector against a view, made by lazy_selector_iter: each\n"
    "step runs the selection to its next pick and yields (Chunk, SelectorExtra or None). While\n"
    "the selection is not over, the view cannot be discarded, committed or changed.",
    bind::kNoConstructor,
    {},
    {
        bind::repr_slot<&iterator_repr>(),
        bind::SlotEntry{Py_tp_iter, reinterpret_cast<void*>(&iter_self)},
        bind::SlotEntry{Py_tp_iternext, reinterpret_cast<void*>(&iter_next)},
    },
    bind::kThreadBound,
};
const bind::CatalogEntry kSelectorIteratorEntry{memory_catalog(), "SelectorIterator",
                                                &bind::type_object<SelectorWalk>};

int32_t extra_idx(const select::SelectorExtra& self) { return self.idx; }
uint32_t extra_weight(const select::SelectorExtra& self) { return self.weight; }
std::string extra_repr(const select::SelectorExtra& self) {
  return "SelectorExtra(idx=" + std::to_string(self.idx) + ", weight=" + std::to_string(self.weight) + ")";
}

bind::Class<select::SelectorExtra> kSelectorExtraClass{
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
const bind::CatalogEntry kSelectorExtraEntry{memory_catalog(), "SelectorExtra",
                                             &bind::type_object<select::SelectorExtra>};

const bind::CatalogEntry kIterFunction{
    memory_catalog(),
    {
        bind::function<&lazy_selector_iter>(
            "lazy_selector_iter(view, selector)\n--\n\n"
            "An iterator over the picks of the selector in the view, yielding (Chunk, SelectorExtra\n"
            "or None) one pick at a time. The selector is consumed; the view cannot be discarded,\n"
            "committed or changed while the selection is not over. A selection that fails raises\n"
            "HvError from the step that meets the failure."),
    },
};

}  // namespace
}  // namespace morvenal::py
