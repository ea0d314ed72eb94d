// Walking a train: `TrainForward` and `TrainBackward` hand over the payload of every carriage from
// a start carriage up to (not including) a stop carriage or the end of the train; `TrainStep`
// hands over the payload of the one carriage next to a start carriage.
//
// Forward is rightwards: from a carriage it follows RIGHT, from the sentinel LEFT (the leftmost
// carriage); backward follows LEFT from a carriage and RIGHT (the rightmost) from the sentinel. The
// sentinel itself is never handed over. A payload comes with the extra {its position in the walk, 0}
// (always 0 for a step): in reference mode the linked payload chunk, in inline mode the carriage
// chunk itself, whose payload field holds the message.
//
// Stored links could loop (a torn or hand-written store): a walk that comes back to a chunk it has
// already passed fails with FailedPrecondition "train: link loop at {place}" instead of running on.
#pragma once

#include <memory>
#include <optional>

#include "select/nested_selector.h"

namespace morvenal::train {

// The first pick of a selector, or nothing (null) when it picks nothing; other failures are
// returned unchanged. The chunk is held on the heap: walks nest, and the frame of every level stays
// on the stack while the levels below it run.
[[gnu::noinline]] hv::Result<std::unique_ptr<memory::Chunk>> pick_or_nothing(memory::SubstrateView& view,
                                                                             const select::ChunkSelector& selector);

// The payload of one carriage, handed to the visitor at `position`; the visitor's result.
// Failures: "train chunk is not an Octopus", "missing PAYLOAD", "train: member at {place} has
// neither PAYLOAD pointer nor inline payload" (FailedPrecondition), and NotFound "item not found"
// for a missing payload chunk.
hv::Status yield_carriage_payload(memory::SubstrateView& view, const memory::Chunk& carriage, int32_t position,
                                  const select::Visitor& visitor);

// The chunk next to `chunk` in the direction, or nothing at the end of the train. Checks the chunk
// first (FailedPrecondition): "train chunk is not an Octopus", "missing PAYLOAD", for the sentinel
// "train: sentinel at {place} carries a payload", for a carriage "train: member at {place} has both
// PAYLOAD pointer and inline payload" or "... has neither PAYLOAD pointer nor inline payload". A
// link to a missing chunk fails with NotFound "item not found".
hv::Result<std::optional<memory::Chunk>> train_advance(memory::SubstrateView& view, const memory::Chunk& chunk,
                                                       bool forward);

// The walk of `TrainForward` / `TrainBackward`: the start's first pick (nothing picked: nothing
// handed over, success), the stop's first pick (nothing picked, or the sentinel: no stop), then the
// payloads in order. Errors of the picks, the checks and the visitor are returned unchanged.
hv::Status iterate_train(const select::ChunkSelector& start, const select::ChunkSelector* stop, bool forward,
                         memory::SubstrateView& view, const select::Visitor& visitor);

template <bool kForward>
class TrainWalk final : public select::NestedSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<TrainWalk>> make(select::ChunkSelectorPtr start, select::ChunkSelectorPtr stop);
  TrainWalk(select::Depth depth, select::ChunkSelectorPtr start, select::ChunkSelectorPtr stop)
      : NestedSelector(depth), start_(std::move(start)), stop_(std::move(stop)) {}

  // "TrainForward({start}, {stop})" / "TrainBackward(...)"; "_" for a missing stop.
  std::string fmt() const override;
  hv::Status select(memory::SubstrateView& view, const select::Visitor& visitor) const override;
  // Hint 27 / 28: the stop's description (asked first, absent without a stop) and the start's.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

 private:
  select::ChunkSelectorPtr start_;
  select::ChunkSelectorPtr stop_;  // may be null
};

using TrainForward = TrainWalk<true>;
using TrainBackward = TrainWalk<false>;
extern template class TrainWalk<true>;
extern template class TrainWalk<false>;

class TrainStep final : public select::WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<TrainStep>> make(select::ChunkSelectorPtr start, bool forward);
  TrainStep(select::Depth depth, select::ChunkSelectorPtr start, bool forward)
      : WrappingSelector(depth, std::move(start)), forward_(forward) {}

  // "TrainNext({start})" moving right, "TrainPrev({start})" moving left.
  std::string fmt() const override;
  // The payload of the carriage next to the start's first pick, at position 0; nothing when the
  // start picks nothing or the train ends there.
  hv::Status select(memory::SubstrateView& view, const select::Visitor& visitor) const override;
  // Hint 40 (`train_next`) or 41 (`train_prev`): the start's description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  bool forward() const { return forward_; }

 private:
  bool forward_;
};

}  // namespace morvenal::train
