/*
 * Implements the set, sequence, octopus and dart producers over one path. Chunks picked by the
 * selectors give their identity hypervectors, and the composite is built seeded by the record's
 * target. Library refusals become FailedPrecondition, and the chunk is written with semantic
 * postings only when the record asks. Each `to_proto` describes its selectors before building the
 * record, so a failing description returns before any record exists. The constructor functions
 * replace the record's target and check the nesting depth before a producer exists.
 */
#include "produce/structure_producers.h"

#include <utility>

#include "hv/dart.h"
#include "hv/octopus.h"
#include "hv/seed128.h"
#include "hv/sequence.h"
#include "hv/set.h"
#include "produce/write_chunk.h"
#include "select/domain_pod_description.h"
#include "select/nesting.h"

namespace morvenal::produce {

namespace {

using hv::Code;
using hv::HvError;
using hv::HyperBinaryKind;

// The composite's seed: the record's target.
hv::Seed128 seed_of(const Args& args) {
  auto [domain, pod] = target_of(args);
  return hv::Seed128{std::move(domain), std::move(pod)};
}

// The identity Sparkles of every chunk the selector picks, in pick order.
hv::Result<std::vector<HyperBinaryKind>> member_ids(memory::SubstrateView& view, const select::ChunkSelector& selector) {
  // A selection error ends the production before any member is converted; an empty pick gives an
  // empty list, left to the composite's own check.
  HV_ASSIGN_OR_RETURN(std::vector<memory::Chunk> chunks, select::select_all(view, selector));
  std::vector<HyperBinaryKind> ids;
  ids.reserve(chunks.size());
  // Only ids are taken, so the composite is built from the picked chunks' identities and their
  // codes are never read.
  for (const memory::Chunk& chunk : chunks) ids.emplace_back(chunk.id());
  return ids;
}

// The identity Sparkle of the selector's first pick.
hv::Result<HyperBinaryKind> first_id(memory::SubstrateView& view, const select::ChunkSelector& selector) {
  // Only the first pick is used; an empty or failing selection returns `first_picked`'s error
  // unchanged.
  HV_ASSIGN_OR_RETURN(select::Picked picked, select::first_picked(view, selector));
  return HyperBinaryKind(picked.chunk.id());
}

// A composite as the hypervector library builds it; its refusals (no members, members of
// different models) keep their texts and become FailedPrecondition: the members come from the
// store, not from the caller.
template <typename T>
hv::Result<HyperBinaryKind> checked(hv::Result<T> composite) {
  // The library's error code is dropped and only its message kept, so every refusal reaches the
  // caller as FailedPrecondition.
  if (!composite.ok()) return HvError(Code::FailedPrecondition, std::move(composite).error().message);
  return HyperBinaryKind(std::move(composite).value());
}

// The chunk of the composite as the record describes it, indexed and written.
hv::Result<memory::Chunk> write_composite(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                          HyperBinaryKind code, const Args& args) {
  memory::Chunk chunk = chunk_from(std::move(code), args);
  // WhenAsked: semantic postings are added only if the record's flag requests them.
  HV_TRY(index_and_write(view, index, chunk, SemanticIndexing::WhenAsked));
  return chunk;
}

// "[" + the pods' record texts joined by ", " + "]".
std::string pod_list_text(const std::vector<hv::Pod>& pods) {
  std::string out = "[";
  for (size_t i = 0; i < pods.size(); ++i) {
    // Separator before every pod but the first: two pods a and b give "[a, b]", no pods give "[]".
    if (i != 0) out += ", ";
    out += pods[i].debug_string();
  }
  return out + "]";
}

// Builds a producer over selectors after checking the depth of the composition.
template <typename P, typename... Rest>
hv::Result<std::unique_ptr<P>> build(std::initializer_list<int> part_depths, Args args, Rest&&... rest) {
  // The depth is checked before `make_unique`, so a composition that is too deep never yields a
  // producer.
  HV_ASSIGN_OR_RETURN(select::Depth depth, select::nesting_depth_over(part_depths));
  return std::make_unique<P>(depth, std::move(args), std::forward<Rest>(rest)...);
}

}  // namespace

// ---- SetProducer ----------------------------------------------------------------------------

std::string SetProducer::fmt() const { return "SetProducer(" + members_->fmt() + ")"; }

hv::Result<memory::Chunk> SetProducer::produce(memory::SubstrateMutableView& view,
                                               memory::AssociativeIndex* index) const {
  HV_ASSIGN_OR_RETURN(std::vector<HyperBinaryKind> members, member_ids(view, *members_));
  // Member errors end the production before the set is built; nothing is staged until
  // `write_composite`.
  HV_ASSIGN_OR_RETURN(HyperBinaryKind code, checked(hv::Set::make(seed_of(args_), std::move(members))));
  return write_composite(view, index, std::move(code), args_);
}

hv::Result<describe::ChunkProducerProto> SetProducer::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto members, members_->to_proto());
  describe::ChunkProducerProto record = describe_args(describe::producer_hint::kSet);
  record.set.emplace().members = std::move(members);
  return record;
}

// ---- SequenceProducer -----------------------------------------------------------------------

std::string SequenceProducer::fmt() const {
  return "SequenceProducer(" + members_->fmt() + ", start=" + std::to_string(start_) + ")";
}

hv::Result<memory::Chunk> SequenceProducer::produce(memory::SubstrateMutableView& view,
                                                    memory::AssociativeIndex* index) const {
  HV_ASSIGN_OR_RETURN(std::vector<HyperBinaryKind> members, member_ids(view, *members_));
  // The same `start_` goes to the library here and into the description in `to_proto`, so the
  // stored code and the record agree.
  HV_ASSIGN_OR_RETURN(HyperBinaryKind code, checked(hv::Sequence::make(seed_of(args_), start_, std::move(members))));
  return write_composite(view, index, std::move(code), args_);
}

hv::Result<describe::ChunkProducerProto> SequenceProducer::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto members, members_->to_proto());
  describe::ChunkProducerProto record = describe_args(describe::producer_hint::kSequence);
  auto& sequence = record.sequence.emplace();
  sequence.members = std::move(members);
  sequence.start = start_;
  return record;
}

// ---- OctopusProducer ------------------------------------------------------------------------

std::string OctopusProducer::fmt() const {
  return "OctopusProducer(" + pod_list_text(keys_) + ", " + values_->fmt() + ")";
}

hv::Result<memory::Chunk> OctopusProducer::produce(memory::SubstrateMutableView& view,
                                                   memory::AssociativeIndex* index) const {
  // The values selector runs in full before the counts are compared, so its errors take precedence
  // over a count mismatch.
  HV_ASSIGN_OR_RETURN(std::vector<HyperBinaryKind> values, member_ids(view, *values_));
  // Keys and values pair by position: three keys need exactly three picked values, otherwise
  // FailedPrecondition before the library is called.
  if (values.size() != keys_.size()) return HvError(Code::FailedPrecondition, "keys/values not matched");
  HV_ASSIGN_OR_RETURN(HyperBinaryKind code, checked(hv::Octopus::make(seed_of(args_), keys_, std::move(values))));
  return write_composite(view, index, std::move(code), args_);
}

hv::Result<describe::ChunkProducerProto> OctopusProducer::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto values, values_->to_proto());
  describe::ChunkProducerProto record = describe_args(describe::producer_hint::kOctopus);
  auto& octopus = record.octopus.emplace();
  octopus.keys.reserve(keys_.size());
  // Keys are described in their stored order, the same order in which they are paired with the
  // values.
  for (const hv::Pod& key : keys_) octopus.keys.push_back(select::describe_listed_pod(key));
  octopus.values = std::move(values);
  return record;
}

// ---- DartProducer ---------------------------------------------------------------------------

std::string DartProducer::fmt() const { return "DartProducer(" + tail_->fmt() + " → " + head_->fmt() + ")"; }

hv::Result<memory::Chunk> DartProducer::produce(memory::SubstrateMutableView& view,
                                                memory::AssociativeIndex* index) const {
  // Tail is picked before head; a failing tail selection returns before the head selector runs.
  HV_ASSIGN_OR_RETURN(HyperBinaryKind tail, first_id(view, *tail_));
  HV_ASSIGN_OR_RETURN(HyperBinaryKind head, first_id(view, *head_));
  HV_ASSIGN_OR_RETURN(HyperBinaryKind code, checked(hv::Dart::make(seed_of(args_), std::move(tail), std::move(head))));
  return write_composite(view, index, std::move(code), args_);
}

hv::Result<describe::ChunkProducerProto> DartProducer::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto tail, tail_->to_proto());
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto head, head_->to_proto());
  describe::ChunkProducerProto record = describe_args(describe::producer_hint::kDart);
  auto& dart = record.dart.emplace();
  dart.tail = std::move(tail);
  dart.head = std::move(head);
  return record;
}

// ---- constructors ---------------------------------------------------------------------------

hv::Result<std::unique_ptr<SetProducer>> from_set_members(const hv::Domain& domain, const hv::Pod& pod,
                                                          select::ChunkSelectorPtr members, Args args) {
  // The depth is read into a local before the call that moves the selector, so the read does not
  // depend on the order in which that call's arguments are evaluated.
  const int depth = members->nesting_depth();
  return build<SetProducer>({depth}, with_target(domain, pod, std::move(args)), std::move(members));
}

hv::Result<std::unique_ptr<SequenceProducer>> from_sequence_members(const hv::Domain& domain, const hv::Pod& pod,
                                                                    select::ChunkSelectorPtr members, int32_t start,
                                                                    Args args) {
  const int depth = members->nesting_depth();
  return build<SequenceProducer>({depth}, with_target(domain, pod, std::move(args)), std::move(members), start);
}

hv::Result<std::unique_ptr<OctopusProducer>> from_key_values(const hv::Domain& domain, const hv::Pod& pod,
                                                             std::vector<hv::Pod> keys,
                                                             select::ChunkSelectorPtr values, Args args) {
  // As for sets: the values' depth is read before the selector is moved into the producer.
  const int depth = values->nesting_depth();
  return build<OctopusProducer>({depth}, with_target(domain, pod, std::move(args)), std::move(keys),
                                std::move(values));
}

hv::Result<std::unique_ptr<DartProducer>> new_dart(const hv::Domain& domain, const hv::Pod& pod,
                                                   select::ChunkSelectorPtr tail, select::ChunkSelectorPtr head,
                                                   Args args) {
  // Both depths are read before either selector is moved, and they are passed in tail, head order
  // to the depth check.
  const int tail_depth = tail->nesting_depth();
  const int head_depth = head->nesting_depth();
  return build<DartProducer>({tail_depth, head_depth}, with_target(domain, pod, std::move(args)), std::move(tail),
                             std::move(head));
}

}  // namespace morvenal::produce
