// The selector factories (key and literal selectors, combinators, the near-neighbour searches and
// the attractors), `first_picked` and `load_learner_pool`.
//
// Every factory runs its steps in a fixed order, which decides the handles a failure leaves
// empty: argument parsing checks the class of every selector parameter (and reads integers and
// key strings) before the body runs; the body converts domains, pods and vectors and takes the
// handles in the order the factory's contract states. A selector taken before a later failure is
// dropped with the call, its handle staying empty. Building reads no storage.
#include <string>
#include <vector>

#include "bind/callable.h"
#include "hv/hv_convert.h"
#include "memory/handle_args.h"
#include "memory/memory_module.h"
#include "memory/py_chunk.h"
#include "produce/learner_pool_loading.h"
#include "select/attractors.h"
#include "select/by_item_key.h"
#include "select/joiner.h"
#include "select/learner_sampler.h"
#include "select/literal.h"
#include "select/near_neighbor_search.h"
#include "select/only_domain.h"
#include "select/range_selector.h"
#include "select/with_sparkle.h"

namespace morvenal::py {
namespace {

using S = SelectorHandle;
using select::ChunkSelectorPtr;

// For example, kind TentacleAttractor with key colour gives TentacleAttractor(key="colour"); the
// key is inserted as given.
std::string quoted_key(const char* kind, const std::string& key) { return std::string(kind) + "(key=\"" + key + "\")"; }

// ---- key and literal selectors -------------------------------------------------------------

S by_item_key(PyObject* domain_object, PyObject* pod_object) {
  // The domain is converted, then the pod; no handle is involved, so a failure leaves every
  // argument unchanged.
  hv::Domain domain = extract_domain(domain_object);
  hv::Pod pod = extract_pod(pod_object);
  // The repr is built before domain and pod are moved into the selector, because reading them
  // after the move would see moved-from strings.
  std::string repr = "ByItemKey(" + domain.name + ", " + pod.word + ")";
  return selector_handle(std::make_unique<select::ByItemKey>(std::move(domain), std::move(pod)), std::move(repr));
}

S by_item_domain(PyObject* domain_object) {
  hv::Domain domain = extract_domain(domain_object);
  std::string repr = "ByItemDomain(" + domain.name + ")";
  // The same ByItemKey type, given no pod, serves the whole-domain case.
  return selector_handle(std::make_unique<select::ByItemKey>(std::move(domain), std::nullopt), std::move(repr));
}

S with_sparkle(PyObject* domain_object, PyObject* pod_object) {
  hv::Domain domain = extract_domain(domain_object);
  hv::Pod pod = extract_pod(pod_object);
  // Same order as by_item_key, with the repr built before the moves.
  std::string repr = "WithSparkle(" + domain.name + ", " + pod.word + ")";
  return selector_handle(std::make_unique<select::WithSparkle>(std::move(domain), std::move(pod)), std::move(repr));
}

// The hypervector is converted at build time, so a bad object fails here rather than when the
// selector runs; every selector made here has the fixed repr Literal.
S with_code(PyObject* hv_object) { return selector_handle(select::with_code(extract_hb(hv_object)), "Literal"); }

// The chunk a `Chunk` argument stands for: its code, note and extra; no payload, both flags off.
memory::Chunk literal_chunk(PyObject* object) {
  // A non-Chunk raises a wrong-type error that names the chunks parameter.
  if (!bind::is_instance<PyChunk>(object)) bind::raise_wrong_type(object, "chunks", "Chunk");
  // A shared hold is enough because the Chunk is only read. Its code is converted back to a core
  // vector, and its payload is left out.
  bind::SharedHold hold(object);
  const PyChunk& chunk = bind::instance_of<PyChunk>(object)->value();
  memory::Chunk core(extract_hb(chunk.code.get()));
  core.note = chunk.note;
  core.extra = extra_any(chunk);
  return core;
}

S with_chunks(bind::VarArgs chunks) {
  std::vector<memory::Chunk> core;
  core.reserve(chunks.size());
  // The chunks are converted one by one. A non-Chunk or a bad code anywhere fails the whole call,
  // and because nothing is taken, no argument changes. With no chunks the result is an empty
  // Literal whose repr is WithChunks(0 chunks).
  for (PyObject* object : chunks) core.push_back(literal_chunk(object));
  std::string repr = "WithChunks(" + std::to_string(chunks.size()) + " chunks)";
  return selector_handle(std::make_unique<select::Literal>(std::move(core)), std::move(repr));
}

// ---- combinators -----------------------------------------------------------------------------

S joiner(bind::VarArgs selectors) {
  std::vector<ChunkSelectorPtr> inner;
  inner.reserve(selectors.size());
  for (PyObject* object : selectors) {
    // Each argument is class-checked, held exclusively while it is taken, and emptied in order; a
    // failure at one leaves every earlier selector emptied and the later ones intact.
    bind::expect_instance<S>(object, "selectors");
    bind::ExclusiveHold hold(object);
    inner.push_back(take_selector(bind::instance_of<S>(object)->value()));
  }
  // The count includes every argument, e.g. joiner(a, b, c) gives Joiner(3 selectors).
  std::string repr = "Joiner(" + std::to_string(selectors.size()) + " selectors)";
  return selector_handle(select::Joiner::make(std::move(inner)), std::move(repr));
}

S range_sel(S& inner, int64_t start, int64_t limit) {
  // inner is emptied first. start and limit were read during argument parsing and reach
  // RangeSelector::make unchanged, e.g. Range(start=2, limit=5).
  ChunkSelectorPtr taken = take_selector(inner);
  std::string repr = "Range(start=" + std::to_string(start) + ", limit=" + std::to_string(limit) + ")";
  return selector_handle(select::RangeSelector::make(std::move(taken), start, limit), std::move(repr));
}

S only_domain(PyObject* domain_object, S& inner) {
  // The domain is converted before inner is taken, so a bad domain leaves inner intact.
  hv::Domain domain = extract_domain(domain_object);
  ChunkSelectorPtr taken = take_selector(inner);
  std::string repr = "OnlyDomain(" + domain.name + ")";
  return selector_handle(select::OnlyDomain::make(std::move(domain), std::move(taken)), std::move(repr));
}

// ---- searches and attractors ---------------------------------------------------------------

S nns(S& attractor) {
  // No value is given for the first parameter of NearNeighborSearch::make; the attractor is taken
  // straight into the call.
  return selector_handle(select::NearNeighborSearch::make(std::nullopt, take_selector(attractor)), "NNS");
}

S similar(S& attractor) { return selector_handle(select::Similar::make(take_selector(attractor)), "SimilarComposite"); }

S tentacle(S& octopus_selector, std::string key) {
  // The selector is taken before the key check, so an empty key raises ValueError after
  // octopus_selector has already been emptied.
  ChunkSelectorPtr taken = take_selector(octopus_selector);
  if (key.empty()) bind::raise_value_error("tentacle key must not be empty");
  std::string repr = quoted_key("TentacleAttractor", key);
  return selector_handle(select::TentacleAttractor::make(std::move(taken), std::move(key)), std::move(repr));
}

S set_attractor(S& member, PyObject* candidate_domain) {
  // Unlike only_domain, member is taken before the domain is converted, so a bad candidate_domain
  // leaves member emptied.
  ChunkSelectorPtr taken = take_selector(member);
  hv::Domain domain = extract_domain(candidate_domain);
  std::string repr = "SetAttractor(domain=" + domain.name + ")";
  return selector_handle(select::SetAttractor::make(std::move(domain), std::move(taken)), std::move(repr));
}

S sequence_attractor(S& member, int32_t pos, PyObject* candidate_domain) {
  // Same order as set_attractor; pos is passed on as read, e.g. SequenceAttractor(pos=1,
  // domain=<name>).
  ChunkSelectorPtr taken = take_selector(member);
  hv::Domain domain = extract_domain(candidate_domain);
  std::string repr = "SequenceAttractor(pos=" + std::to_string(pos) + ", domain=" + domain.name + ")";
  return selector_handle(select::SequenceAttractor::make(std::move(domain), std::move(taken), pos), std::move(repr));
}

S octopus_attractor(std::string key, S& value) {
  // The repr is made before key is moved into make; the value selector is taken inside the make
  // call itself.
  std::string repr = quoted_key("OctopusAttractor", key);
  return selector_handle(select::OctopusAttractor::make(std::move(key), take_selector(value)), std::move(repr));
}

S sequence_shift_attractor(int64_t shift, S& sequence) {
  // shift is an int64 passed on unchanged, and the repr is built first, e.g.
  // SequenceShiftAttractor(shift=-2).
  std::string repr = "SequenceShiftAttractor(shift=" + std::to_string(shift) + ")";
  return selector_handle(select::SequenceShiftAttractor::make(take_selector(sequence), shift), std::move(repr));
}

S set_members(S& set_selector) {
  return selector_handle(select::SetMembersAttractor::make(take_selector(set_selector)), "SetMembersAttractor");
}

S sequence_member(S& seq_selector, int32_t pos) {
  // pos is an int32 read during argument parsing, e.g. SequenceMemberAttractor(pos=0).
  std::string repr = "SequenceMemberAttractor(pos=" + std::to_string(pos) + ")";
  return selector_handle(select::SequenceMemberAttractor::make(take_selector(seq_selector), pos), std::move(repr));
}

template <typename Kind>
S with_modifier(S& inner, PyObject* modifier, const char* repr) {
  // inner is taken before the modifier is converted, so a modifier that is no hypervector leaves
  // inner emptied.
  ChunkSelectorPtr taken = take_selector(inner);
  return selector_handle(Kind::make(extract_hb(modifier), std::move(taken)), repr);
}
// The two modifiers share every step and differ only in the selector type Kind and the fixed repr.
S with_code_modifier(S& inner, PyObject* modifier) {
  return with_modifier<select::WithCodeModifier>(inner, modifier, "WithCodeModifier");
}
S with_id_modifier(S& inner, PyObject* modifier) {
  return with_modifier<select::WithIDModifier>(inner, modifier, "WithIDModifier");
}

S analogical_reasoner(S& dst, PyObject* src_object, PyObject* feature_object) {
  // dst is taken first, then src and feature are converted, so a bad src or feature leaves dst
  // emptied.
  ChunkSelectorPtr taken = take_selector(dst);
  hv::HyperBinaryKind src = extract_hb(src_object);
  hv::HyperBinaryKind feature = extract_hb(feature_object);
  return selector_handle(select::AnalogicalReasoner::make(std::move(src), std::move(feature), std::move(taken)),
                         "AnalogicalReasoner");
}

S learner_sampler(S& learner) {
  return selector_handle(select::LearnerSampler::make(take_selector(learner)), "LearnerSampler");
}

// ---- running selectors and loading pools ---------------------------------------------------

bind::Ref first_picked(PyObject* view_object, const S& selector) {
  // The selector is only borrowed, so the handle keeps its selector after the call; it is resolved
  // before the view is held.
  const select::ChunkSelector& inner = borrowed_selector(selector);
  HeldView view = HeldView::of(view_object);
  // Only the chunk of the first pick is kept, and the rest of the Picked result is dropped; the
  // core result goes through bind::mem_value first.
  select::Picked picked = bind::mem_value(select::first_picked(view.view(), inner));
  return bind::wrap(pychunk_from_core(std::move(picked.chunk)));
}

bind::Ref load_learner_pool(PyObject* view_object, PyObject* member_domain) {
  // The domain is converted before the view is held, and bind::wrap turns the loaded pool into a
  // Python object.
  const hv::Domain domain = extract_domain(member_domain);
  HeldView view = HeldView::of(view_object);
  return bind::wrap(bind::mem_value(produce::learner_pool::load_learner_pool(view.view(), domain)));
}

// Registers the selector factories and the two runners in the memory catalog; the line of each
// docstring before the -- gives the Python signature.
const bind::CatalogEntry kSelectorFunctions{
    memory_catalog(),
    {
        bind::function<&by_item_key>(
            "by_item_key(domain, pod)\n--\n\nA Selector picking the chunk stored at (domain, pod)."),
        bind::function<&by_item_domain>(
            "by_item_domain(domain)\n--\n\nA Selector picking every chunk stored in the domain, in key order."),
        bind::function<&with_sparkle>(
            "with_sparkle(domain, pod)\n--\n\n"
            "A Selector picking one chunk whose code is the Sparkle of (domain, pod), made at the\n"
            "view's model; nothing is read."),
        bind::function<&with_code>(
            "with_code(hv)\n--\n\nA Selector picking one chunk whose code is the given hypervector; nothing is read."),
        bind::function<&range_sel>(
            "range_sel(inner, start, limit)\n--\n\n"
            "A Selector passing on the picks of `inner` from index `start`, at most `limit` of them.\n"
            "Consumes `inner`."),
        bind::function<&only_domain>(
            "only_domain(domain, inner)\n--\n\nA Selector passing on the picks of `inner` in the domain. Consumes `inner`."),
        bind::function<&set_members>(
            "set_members(set_selector)\n--\n\n"
            "An attractor exposing the superposed members of the Set chunks picked. Consumes its argument."),
        bind::function<&sequence_member>(
            "sequence_member(seq_selector, pos)\n--\n\n"
            "An attractor exposing the member at `pos` of the Sequence chunks picked. Consumes its selector."),
        bind::function<&with_code_modifier>(
            "with_code_modifier(inner, modifier)\n--\n\n"
            "A Selector binding the code of every pick of `inner` with `modifier`. Consumes `inner`."),
        bind::function<&with_id_modifier>(
            "with_id_modifier(inner, modifier)\n--\n\n"
            "A Selector binding the identity of every pick of `inner` with `modifier`. Consumes `inner`."),
        bind::function<&tentacle>(
            "tentacle(octopus_selector, key)\n--\n\n"
            "An attractor exposing the value under `key` of the Octopus chunks picked. Consumes its selector."),
        bind::function<&set_attractor>(
            "set_attractor(member, candidate_domain)\n--\n\n"
            "An attractor for the Sets of `candidate_domain` that hold the picked member. Consumes `member`."),
        bind::function<&sequence_attractor>(
            "sequence_attractor(member, pos, candidate_domain)\n--\n\n"
            "An attractor for the Sequences of `candidate_domain` that hold the picked member at `pos`.\n"
            "Consumes `member`."),
        bind::function<&octopus_attractor>(
            "octopus_attractor(key, value)\n--\n\n"
            "An attractor for the Octopuses that hold the picked value under `key`. Consumes `value`."),
        bind::function<&sequence_shift_attractor>(
            "sequence_shift_attractor(shift, sequence)\n--\n\n"
            "An attractor for the picked Sequences shifted by `shift`. Consumes `sequence`."),
        bind::function<&analogical_reasoner>(
            "analogical_reasoner(dst, src, feature)\n--\n\n"
            "An attractor rewriting the picks of `dst` by the analogy src : feature. Consumes `dst`."),
        bind::function<&learner_sampler>(
            "learner_sampler(learner)\n--\n\n"
            "A Selector handing over, for each Learner chunk `learner` picks, the first stored item that\n"
            "overlaps it, found by sampling its ON bits. Consumes `learner`."),
        bind::function<&nns>(
            "nns(attractor)\n--\n\n"
            "A near-neighbour search of the id band around the codes that `attractor` picks.\n"
            "Consumes `attractor`."),
        bind::function<&similar>(
            "similar(attractor)\n--\n\n"
            "A search of the semantic band for chunks similar to the codes that `attractor` picks.\n"
            "Consumes `attractor`."),
        bind::function<&joiner>(
            "joiner(*selectors)\n--\n\n"
            "A Selector passing on the first pick of each selector in turn; HvError NotFound when one\n"
            "picks nothing. Consumes them."),
        bind::function<&with_chunks>(
            "with_chunks(*chunks)\n--\n\n"
            "A Selector picking the given Chunk objects in order (code, note and extra; no payload);\n"
            "nothing is read."),
        bind::function<&first_picked>(
            "first_picked(view, selector)\n--\n\n"
            "The first Chunk the selector picks in the view; HvError NotFound when it picks nothing.\n"
            "The selector is only borrowed."),
        bind::function<&load_learner_pool>(
            "load_learner_pool(view, member_domain)\n--\n\n"
            "The LearnerPool saved in the view under `member_domain`, with its trained members."),
    },
};

}  // namespace
}  // namespace morvenal::py
