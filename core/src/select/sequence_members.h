// `SequenceMembers`: picks a Sequence, then finds, position by position, the stored member at each
// position with a near-neighbour search (no threshold) whose attractor strips the sequence marker
// and the position binding from the Sequence (`SequenceMemberAttractor` over a literal copy); of
// members tied at the search's top count, the one whose identity overlaps that attractor's code
// most (`best_picked`).
// Each found member is handed over with the extra {position, overlap}; positions where nothing is
// found are skipped.
#pragma once

#include "select/nested_selector.h"

namespace morvenal::select {

class SequenceMembers final : public WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<SequenceMembers>> make(ChunkSelectorPtr inner);
  SequenceMembers(Depth depth, ChunkSelectorPtr inner) : WrappingSelector(depth, std::move(inner)) {}

  // "SequenceMembers({inner})".
  std::string fmt() const override;
  // The inner selector's first pick (its error, NotFound "nothing picked" included); a pick that
  // is no Sequence fails with FailedPrecondition "not a Sequence". For p from the start up to
  // start + count - 1 (32-bit; nothing when start + count wraps to or below the start): the best
  // pick of the search, or nothing on NotFound; other errors are returned.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 26: the inner description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;
};

}  // namespace morvenal::select
