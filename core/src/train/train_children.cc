/*
 * Selects a parent chunk and reads the links in its CHILDREN_BEGIN and CHILDREN_END slots. It
 * turns those links into a start carriage and an optional stop carriage, then hands the range to
 * `iterate_train`. The parent comes from `pick_or_nothing`, so an empty parent selection is not an
 * error. The walk itself runs in `children_of`.
 */
#include "train/train_children.h"

#include "train/train_carriage.h"
#include "train/train_layout.h"
#include "train/train_walk.h"

namespace morvenal::train {

namespace {

// The link a CHILDREN slot holds, or nothing.
const hv::Sparkle* children_link(const hv::Octopus& parent, Slot slot) {
  const hv::HyperBinaryKind* value = slot_value(parent, slot);
  // A slot that is present but does not hold a link counts as unset, just like an absent slot.
  return value == nullptr ? nullptr : as_link(*value);
}

// The walk over the children of the parent chunk; out of line, so that the frame kept on the stack
// while a nested parent selector runs stays small.
[[gnu::noinline]] hv::Status children_of(const memory::Chunk& parent, memory::SubstrateView& view,
                                         const select::Visitor& visitor);

}  // namespace

hv::Result<std::unique_ptr<TrainChildren>> TrainChildren::make(select::ChunkSelectorPtr parent) {
  HV_ASSIGN_OR_RETURN(select::Depth depth, select::nesting_depth_over({parent->nesting_depth()}));
  return std::make_unique<TrainChildren>(depth, std::move(parent));
}

std::string TrainChildren::fmt() const { return "TrainChildren(" + inner_->fmt() + ")"; }

hv::Status TrainChildren::select(memory::SubstrateView& view, const select::Visitor& visitor) const {
  // An error from the parent selector itself is returned.
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::Chunk> parent, pick_or_nothing(view, *inner_));
  // When no parent is picked, the selection ends with Ok and nothing is visited.
  if (!parent) return hv::Status::Ok();
  return children_of(*parent, view, visitor);
}

namespace {

hv::Status children_of(const memory::Chunk& parent, memory::SubstrateView& view, const select::Visitor& visitor) {
  const auto* octopus = parent.code.get_if<hv::Octopus>();
  if (octopus == nullptr) return hv::HvError(hv::Code::FailedPrecondition, "TrainChildren parent is not an Octopus");
  const hv::Sparkle* begin = children_link(*octopus, Slot::ChildrenBegin);
  const hv::Sparkle* end = children_link(*octopus, Slot::ChildrenEnd);
  if (begin == nullptr && end == nullptr) return hv::Status::Ok();
  // Without a begin, the start is the end train's sentinel (default pod), from which the walk
  // reaches that train's leftmost carriage. Example: with only CHILDREN_END set to carriage E of
  // train T, the walk goes from T's first carriage up to, but not including, E.
  const TrainCarriage start = begin != nullptr ? TrainCarriage(begin->domain(), begin->pod())
                                               : TrainCarriage(end->domain(), hv::Pod{});
  // The stop is passed as a pointer, and null means the walk has no stop.
  if (end == nullptr) return iterate_train(start, nullptr, true, view, visitor);
  const TrainCarriage stop(end->domain(), end->pod());
  // `stop` is a local that stays alive until `iterate_train` returns.
  return iterate_train(start, &stop, true, view, visitor);
}

}  // namespace

hv::Result<describe::ChunkSelectorProto> TrainChildren::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription parent, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kTrainChildren;
  record.train_children = describe::chunk_selector_proto::TrainChildren{std::move(parent)};
  return record;
}

}  // namespace morvenal::train
