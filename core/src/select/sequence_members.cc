/*
 * Expands a picked Sequence into its stored members. For each position it builds a one-off
 * near-neighbour search over a member attractor and forwards the best match, tagged with that
 * position.
 */
#include "select/sequence_members.h"

#include "select/attractors.h"
#include "select/literal.h"
#include "select/near_neighbor_search.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<SequenceMembers>> SequenceMembers::make(ChunkSelectorPtr inner) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({inner->nesting_depth()}));
  return std::make_unique<SequenceMembers>(depth, std::move(inner));
}

std::string SequenceMembers::fmt() const { return "SequenceMembers(" + inner().fmt() + ")"; }

hv::Status SequenceMembers::select(memory::SubstrateView& view, const Visitor& visitor) const {
  // Only the inner selector's first pick is used; any later picks are ignored.
  HV_ASSIGN_OR_RETURN(const Picked picked, first_picked(view, inner()));
  const hv::Sequence* sequence = picked.chunk.code.get_if<hv::Sequence>();
  if (sequence == nullptr) return hv::HvError(hv::Code::FailedPrecondition, "not a Sequence");
  // Start and count as signed 32-bit numbers; an end that wraps past the start gives no position.
  const int32_t start = sequence->start();
  // The addition is done unsigned so it wraps instead of overflowing. Example: start 3 and count 4
  // give end 7 and positions 3 to 6. Start 2147483646 with count 5 wraps the end to a negative
  // value, so the loop runs zero times.
  const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(sequence->count()));
  for (int32_t pos = start; pos < end; ++pos) {
    // The search is built from plain parts: its depth is fixed and far below the limit.
    auto attractor = std::make_unique<SequenceMemberAttractor>(*nesting_depth_over({1}), with_chunk(picked.chunk), pos);
    const Depth depth = *nesting_depth_over({attractor->nesting_depth()});
    const NearNeighborSearch search(depth, std::nullopt, std::move(attractor));
    // A fresh attractor and search are built for each position, so nothing carries over from one
    // position to the next.
    auto found = best_picked(view, search);
    if (!found.ok()) {
      // A position with no match is skipped, so the handed-over positions can have gaps.
      if (found.error().code == hv::Code::NotFound) continue;
      return std::move(found).error();
    }
    // The overlap is the search's weight, or 0 when the search gave no extra. A visitor error
    // stops the walk at that position.
    const SelectorExtra extra{pos, found->extra ? found->extra->weight : 0};
    HV_TRY(visitor(found->chunk, &extra));
  }
  return hv::Status::Ok();
}

hv::Result<describe::ChunkSelectorProto> SequenceMembers::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription inner_record, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kSequenceMembers;
  record.sequence_members = describe::chunk_selector_proto::SequenceMembers{std::move(inner_record)};
  return record;
}

}  // namespace morvenal::select
