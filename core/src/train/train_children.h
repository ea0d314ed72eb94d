// `TrainChildren`: the children of a carriage, the range of carriages that its CHILDREN_BEGIN
// (included) and CHILDREN_END (excluded) slots delimit, handed over as their payloads in a forward
// walk.
//
// Only the end set: from the leftmost carriage of the end's train. Only the begin set: to the end of
// the begin's train. A begin that links a train's sentinel starts at that train's leftmost carriage.
// Neither set: nothing. A begin whose chunk is missing gives nothing, an end whose chunk is missing
// no stop.
#pragma once

#include "select/nested_selector.h"

namespace morvenal::train {

class TrainChildren final : public select::WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<TrainChildren>> make(select::ChunkSelectorPtr parent);
  TrainChildren(select::Depth depth, select::ChunkSelectorPtr parent) : WrappingSelector(depth, std::move(parent)) {}

  // "TrainChildren({parent})".
  std::string fmt() const override;
  // The parent's first pick (nothing picked: nothing handed over); a parent whose code is not an
  // Octopus fails with FailedPrecondition "TrainChildren parent is not an Octopus". Then the walk.
  hv::Status select(memory::SubstrateView& view, const select::Visitor& visitor) const override;
  // Hint 30: the parent's description. Such a description cannot be rebuilt.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;
};

}  // namespace morvenal::train
