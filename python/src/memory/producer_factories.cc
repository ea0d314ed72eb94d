// The `Producer` handle class with `produce`, and the producer factories.
//
// Step order of every factory, which decides the handles a failure leaves empty: argument parsing
// checks the class of each handle parameter (holding it exclusively for the call), reads the
// note, integers and flags; then the domain and pod are converted (and the keys of an Octopus);
// then the handles are taken in parameter order; then the extra message is converted. A handle
// taken before a later failure is dropped with the call and stays empty.
#include <string>
#include <vector>

#include "bind/callable.h"
#include "hv/hv_convert.h"
#include "memory/handle_args.h"
#include "memory/memory_module.h"
#include "memory/py_chunk.h"
#include "memory/views.h"
#include "produce/learner_producer.h"
#include "produce/learner_updater.h"
#include "produce/producers.h"
#include "produce/structure_producers.h"
#include "produce/terminal_producer.h"

namespace morvenal::py {
namespace {

using P = ProducerHandle;
using S = SelectorHandle;
using produce::Args;
using select::ChunkSelectorPtr;

// ---- the handle --------------------------------------------------------------------------------

std::string producer_repr(const P& self) { return self.repr; }

// Runs the wrapped producer without taking it, so the handle stays usable. The discarded-view
// check comes first, so a call on a dead view reports that even when the producer is also empty.
// The view's index pointer is passed as is, and the core result goes through bind::mem_value
// before it becomes a new Python Chunk.
bind::Ref produce_chunk(const P& self, MutableViewValue& view) {
  if (!view.view) bind::raise_value_error("view already discarded");
  if (!self.inner) bind::raise_value_error(kProducerEmpty);
  memory::Chunk chunk = bind::mem_value(self.inner->produce(*view.view, view.index.get()));
  return bind::wrap(pychunk_from_core(std::move(chunk)));
}

// Instances come only from the factories below, since the class has no constructor; the repr slot
// returns the text each factory stored on the handle.
bind::Class<P> kProducerClass{
    "Producer",
    "A chunk producer creates or updates items in storage. Producers come from factory functions\n"
    "such as new_terminal(), new_learner(), from_set_members() and cluster_updater(), and are\n"
    "passed to mem_set() (or run by produce(view)) to execute the write. Running a producer never\n"
    "consumes it; composite_producers() does.",
    bind::kNoConstructor,
    {
        bind::method<&produce_chunk>(
            "produce($self, view)\n--\n\n"
            "Run the producer in a MutableSubstrateView: its writes are staged in the view (commit the\n"
            "view to keep them) and the produced Chunk is returned. The producer stays usable."),
    },
    {bind::repr_slot<&producer_repr>()},
    bind::kThreadBound,
};
// Registers the Producer type in the memory module's catalog under that name.
const bind::CatalogEntry kProducerEntry{memory_catalog(), "Producer", &bind::type_object<P>};

// ---- argument records --------------------------------------------------------------------------

// The record of the note and the extra (converted last: a failure drops what was taken before).
Args note_extra(const std::optional<std::string>& note, PyObject* extra) {
  Args args;
  // An absent note leaves the default note of Args in place.
  if (note) args.note = *note;
  // extract_proto_any gives nothing for None or an omitted argument, so args.extra stays empty in
  // those cases.
  args.extra = extract_proto_any(extra);
  return args;
}
Args structure_args(const std::optional<std::string>& note, PyObject* extra, bool semantic, bool no_id) {
  // semantic feeds enable_semantic_indexing and no_id feeds disable_id_indexing; both come from
  // the keyword flags of the structure factories.
  Args args = note_extra(note, extra);
  args.enable_semantic_indexing = semantic;
  args.disable_id_indexing = no_id;
  return args;
}

// Builds an unquoted repr from the raw name and word, e.g. kind SetProducer gives
// SetProducer(<domain name>, <pod word>).
std::string named_repr(const char* kind, const hv::Domain& domain, const hv::Pod& pod) {
  return std::string(kind) + "(" + domain.name + ", " + pod.word + ")";
}
// Builds a quoted repr from the to_string forms; the terminal and learner factories use it, e.g.
// Terminal("<domain>", "<pod>").
std::string quoted_repr(const char* kind, const hv::Domain& domain, const hv::Pod& pod) {
  return std::string(kind) + "(\"" + domain.to_string() + "\", \"" + pod.to_string() + "\")";
}

// ---- terminal and learner ------------------------------------------------------------------

template <auto Make>
P plain(const char* kind, PyObject* domain_object, PyObject* pod_object, const std::optional<std::string>& note,
        PyObject* extra) {
  // Make is the core factory, chosen at compile time. The domain is converted, then the pod, then
  // the note and extra; no handle is involved, so a failure here leaves every argument unchanged.
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  Args args = note_extra(note, extra);
  return producer_handle(Make(domain, pod, std::move(args)), quoted_repr(kind, domain, pod));
}

// Terminal and NewLearner differ only in the core factory and the repr kind they pass to plain.
P new_terminal(PyObject* domain, PyObject* pod, std::optional<std::string> note, PyObject* extra) {
  return plain<&produce::new_terminal>("Terminal", domain, pod, note, extra);
}
P new_learner(PyObject* domain, PyObject* pod, std::optional<std::string> note, PyObject* extra) {
  return plain<&produce::new_learner>("NewLearner", domain, pod, note, extra);
}

// ---- structures ----------------------------------------------------------------------------

P from_set_members(PyObject* domain_object, PyObject* pod_object, S& members, std::optional<std::string> note,
                   PyObject* extra, bool semantic, bool no_id) {
  // The domain and pod are converted before members is taken, so a bad domain or pod leaves
  // members intact; a bad extra comes after the take and leaves it empty.
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  ChunkSelectorPtr taken = take_selector(members);
  Args args = structure_args(note, extra, semantic, no_id);
  return producer_handle(produce::from_set_members(domain, pod, std::move(taken), std::move(args)),
                         named_repr("SetProducer", domain, pod));
}

P from_sequence_members(PyObject* domain_object, PyObject* pod_object, S& members, int32_t start,
                        std::optional<std::string> note, PyObject* extra, bool semantic, bool no_id) {
  // Same order as from_set_members; start goes to the core factory as given.
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  ChunkSelectorPtr taken = take_selector(members);
  Args args = structure_args(note, extra, semantic, no_id);
  return producer_handle(produce::from_sequence_members(domain, pod, std::move(taken), start, std::move(args)),
                         named_repr("SequenceProducer", domain, pod));
}

// Every item of an iterable as a pod, in order.
std::vector<hv::Pod> key_pods(PyObject* keys) {
  // An argument that is not iterable fails here through bind::check.
  bind::Ref iterator = bind::check(PyObject_GetIter(keys));
  std::vector<hv::Pod> pods;
  while (bind::Ref item = bind::Ref::steal(PyIter_Next(iterator.get()))) pods.push_back(extract_pod(item.get()));
  // The loop above ends on a null from PyIter_Next, which means either exhaustion or an error; a
  // pending error is re-raised here rather than a short list being returned. An empty iterable
  // gives an empty vector, and an item that is no pod raises from extract_pod in the middle of the
  // loop.
  if (PyErr_Occurred() != nullptr) bind::throw_error_set();
  return pods;
}

P from_key_values(PyObject* domain_object, PyObject* pod_object, PyObject* keys, S& values,
                  std::optional<std::string> note, PyObject* extra, bool semantic, bool no_id) {
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  // The keys are read before values is taken, so a bad key or a failing iterator leaves values
  // intact.
  std::vector<hv::Pod> pods = key_pods(keys);
  ChunkSelectorPtr taken = take_selector(values);
  Args args = structure_args(note, extra, semantic, no_id);
  return producer_handle(produce::from_key_values(domain, pod, std::move(pods), std::move(taken), std::move(args)),
                         named_repr("OctopusProducer", domain, pod));
}

P new_dart(PyObject* domain_object, PyObject* pod_object, S& tail, S& head, std::optional<std::string> note,
           PyObject* extra, bool semantic, bool no_id) {
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  // tail is taken before head; if taking head fails, tail is already emptied and is dropped with
  // the call.
  ChunkSelectorPtr tail_taken = take_selector(tail);
  ChunkSelectorPtr head_taken = take_selector(head);
  Args args = structure_args(note, extra, semantic, no_id);
  return producer_handle(
      produce::new_dart(domain, pod, std::move(tail_taken), std::move(head_taken), std::move(args)),
      named_repr("DartProducer", domain, pod));
}

// ---- updaters and the composite ------------------------------------------------------------

template <typename Updater>
P updater(const char* kind, S& learner, S& observed, uint32_t multiple) {
  // learner is taken before observed, so a failure on observed leaves learner emptied. These
  // factories take no note or extra.
  ChunkSelectorPtr learner_taken = take_selector(learner);
  ChunkSelectorPtr observed_taken = take_selector(observed);
  Args args;
  // A multiple is written only when it differs from 1, so 1 leaves the default of Args; the repr
  // always shows the number, e.g. multiple=3 gives ClusterUpdater(multiple=3).
  if (multiple != 1) args.multiple = multiple;
  return producer_handle(Updater::make(std::move(args), std::move(learner_taken), std::move(observed_taken)),
                         std::string(kind) + "(multiple=" + std::to_string(multiple) + ")");
}
// The two updaters share every step and differ only in the core type whose make builds them.
P cluster_updater(S& learner, S& observed, uint32_t multiple) {
  return updater<produce::ClusterUpdater>("ClusterUpdater", learner, observed, multiple);
}
P semantic_updater(S& learner, S& observed, uint32_t multiple) {
  return updater<produce::SemanticUpdater>("SemanticUpdater", learner, observed, multiple);
}

P composite_producers(P& primary, bind::VarArgs others) {
  // The primary is taken first, with kPrimaryEmpty rather than kProducerEmpty so that the error
  // for an empty primary handle names it; a later failure among the others leaves it emptied.
  produce::ChunkProducerPtr first = take_producer(primary, kPrimaryEmpty);
  std::vector<produce::ChunkProducerPtr> rest;
  rest.reserve(others.size());
  for (PyObject* object : others) {
    // Each variadic argument is class-checked, then held exclusively only while it is taken, one
    // at a time in order; a non-Producer at some position fails after all earlier handles are
    // emptied.
    bind::expect_instance<P>(object, "others");
    bind::ExclusiveHold hold(object);
    rest.push_back(take_producer(bind::instance_of<P>(object)->value(), kProducerEmpty));
  }
  // The count covers only the others, e.g. composite_producers(p, a, b) gives Producers(primary, 2
  // others).
  std::string repr = "Producers(primary, " + std::to_string(others.size()) + " others)";
  return producer_handle(produce::Producers::make(std::move(first), std::move(rest)), std::move(repr));
}

// Registers the factories in the memory catalog; the first line of each docstring, before the --,
// gives the Python signature and its defaults.
const bind::CatalogEntry kProducerFunctions{
    memory_catalog(),
    {
        bind::function<&new_terminal>(
            "new_terminal(domain, pod, note=None, extra=None)\n--\n\n"
            "A Producer writing the chunk at (domain, pod) whose code is the Sparkle of (domain, pod)."),
        bind::function<&new_learner>(
            "new_learner(domain, pod, note=None, extra=None)\n--\n\nA Producer writing a new Learner chunk at (domain, pod)."),
        bind::function<&from_set_members>(
            "from_set_members(domain, pod, members, note=None, extra=None, enable_semantic_indexing=False, "
            "disable_id_indexing=False)\n--\n\n"
            "A Producer writing a Set chunk of the chunks that `members` picks. Consumes `members`."),
        bind::function<&from_sequence_members>(
            "from_sequence_members(domain, pod, members, start=0, note=None, extra=None, "
            "enable_semantic_indexing=False, disable_id_indexing=False)\n--\n\n"
            "A Producer writing a Sequence chunk of the chunks that `members` picks. Consumes `members`."),
        bind::function<&from_key_values>(
            "from_key_values(domain, pod, keys, values, note=None, extra=None, enable_semantic_indexing=False, "
            "disable_id_indexing=False)\n--\n\n"
            "A Producer writing an Octopus chunk of the keys (any iterable of pods) and the chunks that\n"
            "`values` picks. Consumes `values`."),
        bind::function<&new_dart>(
            "new_dart(domain, pod, tail, head, note=None, extra=None, enable_semantic_indexing=False, "
            "disable_id_indexing=False)\n--\n\n"
            "A Producer writing a Dart chunk from the picks of `tail` and `head`. Consumes both."),
        bind::function<&cluster_updater>(
            "cluster_updater(learner, observed, multiple=1)\n--\n\n"
            "A Producer training the picked Learner on the identity of the observed pick. Consumes both\n"
            "selectors."),
        bind::function<&semantic_updater>(
            "semantic_updater(learner, observed, multiple=1)\n--\n\n"
            "A Producer training the picked Learner on the code of the observed pick. Consumes both\n"
            "selectors."),
        bind::function<&composite_producers>(
            "composite_producers(primary, *others)\n--\n\n"
            "A Producer running `primary` and then each of `others`; returns the primary's chunk.\n"
            "Consumes all of them."),
    },
};

}  // namespace
}  // namespace morvenal::py
