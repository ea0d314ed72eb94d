// The train functions, whose trains are not part of this build yet: each is
// registered under its signature and raises NotImplementedError when called.
#include "bind/callable.h"
#include "memory/handles.h"
#include "memory/memory_module.h"

namespace morvenal::py {
namespace {

using P = PyObject*;
using V = bind::VarArgs;

// One binding per function (the number keeps the instantiations, and so their signatures, apart).
template <int N, typename... A>
bind::Ref pending(A...) {
  static constexpr const char* kNames[] = {
      "train_is_empty",
      "train_appender",
      "train_prepender",
      "train_insert_after",
      "train_insert_before",
      "train_children",
      "train_next",
      "train_prev",
      "train_forward",
      "train_backward",
      "train_carriage",
  };
  raise_not_available(kNames[N]);
}

const bind::CatalogEntry kPendingFunctions{
    memory_catalog(),
    {
        bind::function<&pending<0, P, P>>(
            "train_is_empty(view, domain)\n--\n\nWhether the train of the domain has no carriage."),
        bind::function<&pending<1, P, P, P, P, P, P>>(
            "train_appender(domain, payload, note=None, extra=None, children_begin=None, children_end=None)\n--\n\n"
            "A Producer appending a carriage to the train of the domain."),
        bind::function<&pending<2, P, P, P, P, P, P>>(
            "train_prepender(domain, payload, note=None, extra=None, children_begin=None, children_end=None)\n--\n\n"
            "A Producer prepending a carriage to the train of the domain."),
        bind::function<&pending<3, P, P, P, P, P, P>>(
            "train_insert_after(reference, payload, note=None, extra=None, children_begin=None, "
            "children_end=None)\n--\n\n"
            "A Producer inserting a carriage right after the carriage that `reference` picks."),
        bind::function<&pending<4, P, P, P, P, P, P>>(
            "train_insert_before(reference, payload, note=None, extra=None, children_begin=None, "
            "children_end=None)\n--\n\n"
            "A Producer inserting a carriage right before the carriage that `reference` picks."),
        bind::function<&pending<5, P>>(
            "train_children(parent)\n--\n\nA Selector picking the first child carriage of the carriage `parent` picks."),
        bind::function<&pending<6, P>>(
            "train_next(start)\n--\n\nA Selector picking the payload of the carriage after the one `start` picks."),
        bind::function<&pending<7, P>>(
            "train_prev(start)\n--\n\nA Selector picking the payload of the carriage before the one `start` picks."),
        bind::function<&pending<8, P, P>>(
            "train_forward(start, stop=None)\n--\n\n"
            "A Selector walking the train rightwards from the carriage `start` picks, up to `stop`."),
        bind::function<&pending<9, P, P>>(
            "train_backward(start, stop=None)\n--\n\n"
            "A Selector walking the train leftwards from the carriage `start` picks, up to `stop`."),
        bind::function<&pending<10, P, P>>(
            "train_carriage(domain, pod=None)\n--\n\n"
            "A Selector picking the carriage at (domain, pod), or the train's sentinel without a pod."),
    },
};

}  // namespace
}  // namespace morvenal::py
