// The train functions: producers that insert one carriage, selectors that walk or pick carriages,
// and `train_is_empty`.
//
// Step order, which decides the handles a failure leaves empty: argument parsing checks the class
// of every handle parameter (holding it exclusively for the call) and reads the note; then the
// domain is converted, or the reference taken; then the note and the extra fill the argument
// record; then the children selectors are taken and described; then the payload: a `Selector`
// that can be held is taken, anything else is packed as an inline message.
#include <string>

#include "bind/callable.h"
#include "hv/hv_convert.h"
#include "memory/handle_args.h"
#include "memory/helpers.h"
#include "memory/memory_module.h"
#include "memory/py_chunk.h"
#include "train/train_carriage.h"
#include "train/train_children.h"
#include "train/train_inserter.h"
#include "train/train_walk.h"

namespace morvenal::py {
namespace {

using P = ProducerHandle;
using S = SelectorHandle;
using produce::Args;
using select::ChunkSelectorPtr;

// The description of a children selector, taken out of its handle (which stays empty).
void describe_children(S* handle, describe::SelectorDescription& into) {
  if (handle == nullptr) return;
  ChunkSelectorPtr taken = take_selector(*handle);
  into = bind::mem_value(taken->to_proto());
}

// The record of an insertion and its payload selector (none in inline mode).
struct Insertion {
  Args args;
  ChunkSelectorPtr payload;
};

Insertion insertion(PyObject* payload, const std::optional<std::string>& note, PyObject* extra, S* children_begin,
                    S* children_end) {
  Insertion out;
  if (note) out.args.note = *note;
  out.args.extra = extract_proto_any(extra);
  describe_children(children_begin, out.args.children_begin);
  describe_children(children_end, out.args.children_end);
  bind::ExclusiveHold payload_hold =
      bind::is_instance<S>(payload) ? bind::ExclusiveHold::try_take(payload) : bind::ExclusiveHold();
  if (payload_hold) {
    out.payload = take_selector(bind::instance_of<S>(payload)->value());
  } else {
    out.args.payload = extract_proto_any(payload);
    // None packs to nothing: refuse it as the conversion of a message without a serialiser would.
    if (!out.args.payload) bind::raise(PyExc_AttributeError, "'NoneType' object has no attribute 'SerializeToString'");
  }
  return out;
}

// ---- insertion producers -----------------------------------------------------------------------

template <auto Build>
P at_sentinel(const char* kind, PyObject* domain_object, PyObject* payload, const std::optional<std::string>& note,
              PyObject* extra, S* children_begin, S* children_end) {
  const hv::Domain domain = extract_domain(domain_object);
  Insertion made = insertion(payload, note, extra, children_begin, children_end);
  std::string repr = std::string(kind) + "(" + domain.name + ")";
  return producer_handle(Build(domain, std::move(made.payload), std::move(made.args)), std::move(repr));
}

P train_appender(PyObject* domain, PyObject* payload, std::optional<std::string> note, PyObject* extra,
                 S* children_begin, S* children_end) {
  return at_sentinel<&train::train_appender>("TrainAppender", domain, payload, note, extra, children_begin,
                                             children_end);
}
P train_prepender(PyObject* domain, PyObject* payload, std::optional<std::string> note, PyObject* extra,
                  S* children_begin, S* children_end) {
  return at_sentinel<&train::train_prepender>("TrainPrepender", domain, payload, note, extra, children_begin,
                                              children_end);
}

template <bool kBefore>
P insert_next_to(S& reference, PyObject* payload, const std::optional<std::string>& note, PyObject* extra,
                 S* children_begin, S* children_end) {
  ChunkSelectorPtr taken = take_selector(reference);
  Insertion made = insertion(payload, note, extra, children_begin, children_end);
  return producer_handle(
      train::TrainInserter::make(std::move(made.args), std::move(taken), std::move(made.payload), kBefore),
      kBefore ? "TrainInsertBefore" : "TrainInsertAfter");
}
P train_insert_after(S& reference, PyObject* payload, std::optional<std::string> note, PyObject* extra,
                     S* children_begin, S* children_end) {
  return insert_next_to<false>(reference, payload, note, extra, children_begin, children_end);
}
P train_insert_before(S& reference, PyObject* payload, std::optional<std::string> note, PyObject* extra,
                      S* children_begin, S* children_end) {
  return insert_next_to<true>(reference, payload, note, extra, children_begin, children_end);
}

// ---- walking and picking selectors -------------------------------------------------------------

S train_children(S& parent) {
  return selector_handle(train::TrainChildren::make(take_selector(parent)), "TrainChildren");
}
S train_next(S& start) { return selector_handle(train::TrainStep::make(take_selector(start), true), "TrainNext"); }
S train_prev(S& start) { return selector_handle(train::TrainStep::make(take_selector(start), false), "TrainPrev"); }

template <typename Walk>
S walk(S& start, S* stop, const char* repr) {
  ChunkSelectorPtr start_taken = take_selector(start);
  ChunkSelectorPtr stop_taken = stop != nullptr ? take_selector(*stop) : nullptr;
  return selector_handle(Walk::make(std::move(start_taken), std::move(stop_taken)), repr);
}
S train_forward(S& start, S* stop) { return walk<train::TrainForward>(start, stop, "TrainForward"); }
S train_backward(S& start, S* stop) { return walk<train::TrainBackward>(start, stop, "TrainBackward"); }

S train_carriage(PyObject* domain_object, PyObject* pod_object) {
  hv::Domain domain = extract_domain(domain_object);
  hv::Pod pod = pod_object == Py_None ? hv::Pod() : extract_pod(pod_object);
  std::string repr = "TrainEntry(" + domain.name + ", " + pod.word + ")";
  return selector_handle(std::make_unique<train::TrainCarriage>(std::move(domain), std::move(pod)), std::move(repr));
}

// Whether the train has no carriage. A sentinel that cannot be read for another reason than its
// absence is raised rather than answered: a failed read is no evidence of carriages.
bool train_is_empty(PyObject* view_object, PyObject* domain_object) {
  const hv::Domain domain = extract_domain(domain_object);
  HeldView view = HeldView::of(view_object);
  auto sentinel = memory::helpers::chunk_if_item_exists(view.view(), domain.id, 0);
  if (!sentinel.ok() && sentinel.error().code != hv::Code::NotFound) bind::raise_hv_error(sentinel.error());
  return train::train_is_empty(view.view(), domain);
}

const bind::CatalogEntry kTrainFunctions{
    memory_catalog(),
    {
        bind::function<&train_is_empty>(
            "train_is_empty(view, domain)\n--\n\n"
            "Whether the train of the domain has no carriage (also when it was never written).\n"
            "HvError when its sentinel cannot be read."),
        bind::function<&train_appender>(
            "train_appender(domain, payload, note=None, extra=None, children_begin=None, children_end=None)\n--\n\n"
            "A Producer appending a carriage to the train of the domain. `payload` is a Selector (the\n"
            "carriage links its pick; consumed) or a protobuf message carried inline. The children\n"
            "selectors are consumed and kept as descriptions."),
        bind::function<&train_prepender>(
            "train_prepender(domain, payload, note=None, extra=None, children_begin=None, children_end=None)\n--\n\n"
            "A Producer prepending a carriage to the train of the domain; arguments as train_appender."),
        bind::function<&train_insert_after>(
            "train_insert_after(reference, payload, note=None, extra=None, children_begin=None, "
            "children_end=None)\n--\n\n"
            "A Producer inserting a carriage right after the carriage that `reference` picks.\n"
            "Consumes `reference`; other arguments as train_appender."),
        bind::function<&train_insert_before>(
            "train_insert_before(reference, payload, note=None, extra=None, children_begin=None, "
            "children_end=None)\n--\n\n"
            "A Producer inserting a carriage right before the carriage that `reference` picks.\n"
            "Consumes `reference`; other arguments as train_appender."),
        bind::function<&train_children>(
            "train_children(parent)\n--\n\n"
            "A Selector picking the payloads of the children of the carriage `parent` picks. Consumes\n"
            "`parent`."),
        bind::function<&train_next>(
            "train_next(start)\n--\n\n"
            "A Selector picking the payload of the carriage after the one `start` picks. Consumes `start`."),
        bind::function<&train_prev>(
            "train_prev(start)\n--\n\n"
            "A Selector picking the payload of the carriage before the one `start` picks. Consumes `start`."),
        bind::function<&train_forward>(
            "train_forward(start, stop=None)\n--\n\n"
            "A Selector walking the train rightwards from the carriage `start` picks, up to `stop`\n"
            "(excluded). Consumes both."),
        bind::function<&train_backward>(
            "train_backward(start, stop=None)\n--\n\n"
            "A Selector walking the train leftwards from the carriage `start` picks, up to `stop`\n"
            "(excluded). Consumes both."),
        bind::function<&train_carriage>(
            "train_carriage(domain, pod=None)\n--\n\n"
            "A Selector picking the carriage at (domain, pod), or the train's sentinel without a pod."),
    },
};

}  // namespace
}  // namespace morvenal::py
