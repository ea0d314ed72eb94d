/*
 * Walks and steps along a train by following its stored links. A chunk's shape is checked first;
 * then the chunk's pod seed (0 marks the sentinel) and the direction decide whether LEFT or RIGHT
 * is followed, and the link is resolved through the view. The walk loop records every place it
 * passes, so links that loop fail instead of running forever. It hands each carriage's payload,
 * but never the sentinel, to the visitor with a running position. `TrainWalk` and `TrainStep` are
 * selectors that pick their start (and stop) and run the loop or a single step.
 */
#include "train/train_walk.h"

#include <unordered_set>

#include "train/train_layout.h"

namespace morvenal::train {

namespace {

hv::HvError failed(std::string message) { return hv::HvError(hv::Code::FailedPrecondition, std::move(message)); }

std::string place_of(const memory::Chunk& chunk) { return place_text(chunk.code.domain().id, chunk.code.pod().seed); }

// What a train chunk holds: its octopus, its PAYLOAD link (if any) and whether it has an inline
// payload.
struct TrainChunk {
  const hv::Octopus* octopus;
  // Null when PAYLOAD holds no link, either the identity value or a value that is not a Sparkle.
  const hv::Sparkle* pointer;
  bool inline_payload;
};

// Checks only the chunk's kind and that PAYLOAD exists; the payload-mode rules differ for the
// sentinel and carriages and are checked in `next_link`.
hv::Result<TrainChunk> read_train_chunk(const memory::Chunk& chunk) {
  const auto* octopus = chunk.code.get_if<hv::Octopus>();
  if (octopus == nullptr) return failed("train chunk is not an Octopus");
  const hv::HyperBinaryKind* payload = slot_value(*octopus, Slot::Payload);
  if (payload == nullptr) return failed("missing PAYLOAD");
  return TrainChunk{octopus, as_link(*payload), chunk.payload.has_value()};
}

hv::HvError neither_payload(const memory::Chunk& chunk) {
  return failed("train: member at " + place_of(chunk) + " has neither PAYLOAD pointer nor inline payload");
}

// The link `train_advance` follows from the chunk, after its checks; nothing at the end.
hv::Result<const hv::Sparkle*> next_link(const memory::Chunk& chunk, bool forward) {
  HV_ASSIGN_OR_RETURN(TrainChunk train_chunk, read_train_chunk(chunk));
  const bool has_pointer = train_chunk.pointer != nullptr;
  Slot slot;
  // The sentinel's LEFT names the leftmost carriage, so going forward from it follows LEFT and
  // going backward follows RIGHT. From a carriage the slots face the other way: forward goes
  // sentinel → LEFT → first carriage → its RIGHT → second carriage.
  if (chunk.code.pod().seed == 0) {
    // The sentinel must hold neither a PAYLOAD link nor an inline payload.
    if (has_pointer || train_chunk.inline_payload) {
      return failed("train: sentinel at " + place_of(chunk) + " carries a payload");
    }
    slot = forward ? Slot::Left : Slot::Right;
  } else {
    if (has_pointer && train_chunk.inline_payload) {
      return failed("train: member at " + place_of(chunk) + " has both PAYLOAD pointer and inline payload");
    }
    if (!has_pointer && !train_chunk.inline_payload) return neither_payload(chunk);
    slot = forward ? Slot::Right : Slot::Left;
  }
  const hv::HyperBinaryKind* value = slot_value(*train_chunk.octopus, slot);
  // A missing slot and a value that is not a link both mean the end of the train.
  return value == nullptr ? nullptr : as_link(*value);
}

// Where a chunk sits: its domain id and pod seed.
struct Place {
  uint64_t domain_id;
  uint64_t pod_seed;
  bool operator==(const Place&) const = default;
};

// The places a walk has passed, to notice links that loop.
class Passed {
 public:
  // `insert(...).second` is true only when the place was not in the set yet.
  bool first_visit(uint64_t domain_id, uint64_t pod_seed) { return seen_.insert(Place{domain_id, pod_seed}).second; }

 private:
  struct PlaceHash {
    // Equal places always hash equally, as `unordered_set` requires; a collision only slows the
    // lookup, because equality compares both fields.
    size_t operator()(const Place& p) const { return p.domain_id * 0x9E3779B97F4A7C15ull ^ p.pod_seed; }
  };
  std::unordered_set<Place, PlaceHash> seen_;
};

}  // namespace

hv::Result<std::unique_ptr<memory::Chunk>> pick_or_nothing(memory::SubstrateView& view,
                                                           const select::ChunkSelector& selector) {
  auto picked = select::first_picked(view, selector);
  if (picked.ok()) return std::make_unique<memory::Chunk>(std::move(picked->chunk));
  if (picked.error().code == hv::Code::NotFound) return std::unique_ptr<memory::Chunk>();
  return std::move(picked).error();
}

hv::Status yield_carriage_payload(memory::SubstrateView& view, const memory::Chunk& carriage, int32_t position,
                                  const select::Visitor& visitor) {
  HV_ASSIGN_OR_RETURN(TrainChunk train_chunk, read_train_chunk(carriage));
  const select::SelectorExtra extra{position, 0};
  // The linked chunk is tried before the inline payload, so a carriage holding both would hand
  // over the linked chunk here.
  if (train_chunk.pointer != nullptr) {
    HV_ASSIGN_OR_RETURN(memory::Chunk payload, follow_link(view, *train_chunk.pointer));
    return visitor(payload, &extra);
  }
  // In inline mode the carriage chunk itself is handed over, since its payload field holds the
  // message.
  if (train_chunk.inline_payload) return visitor(carriage, &extra);
  return neither_payload(carriage);
}

hv::Result<std::optional<memory::Chunk>> train_advance(memory::SubstrateView& view, const memory::Chunk& chunk,
                                                       bool forward) {
  HV_ASSIGN_OR_RETURN(const hv::Sparkle* link, next_link(chunk, forward));
  // The end of the train is a success with nothing, not an error.
  if (link == nullptr) return std::optional<memory::Chunk>();
  HV_ASSIGN_OR_RETURN(memory::Chunk next, follow_link(view, *link));
  return std::optional<memory::Chunk>(std::move(next));
}

namespace {

// The loop of a walk from its start chunk. Kept out of `iterate_train`, so that the frames that stay
// on the stack while nested start and stop selectors run are small.
[[gnu::noinline]] hv::Status walk_from(memory::Chunk start, std::optional<Place> stop, bool forward,
                                       memory::SubstrateView& view, const select::Visitor& visitor) {
  Passed passed;
  // The start is recorded too, so a link that leads back to it counts as a loop.
  passed.first_visit(start.code.domain().id, start.code.pod().seed);
  memory::Chunk current = std::move(start);
  int32_t position = 0;
  while (true) {
    const Place place{current.code.domain().id, current.code.pod().seed};
    // The sentinel is neither handed over nor counted. Starting forward at the sentinel, the
    // leftmost carriage gets position 0 and the next one position 1.
    if (place.pod_seed != 0) {
      // The stop is checked before the carriage is handed over, so the stop carriage is excluded;
      // if the start itself is the stop, nothing is handed over.
      if (stop && *stop == place) return hv::Status::Ok();
      HV_TRY(yield_carriage_payload(view, current, position, visitor));
      ++position;
    }
    HV_ASSIGN_OR_RETURN(const hv::Sparkle* link, next_link(current, forward));
    if (link == nullptr) return hv::Status::Ok();
    // The loop check uses the link's place before any read, so a repeated chunk is never fetched
    // twice. Payloads handed over before the loop was found stay delivered.
    if (!passed.first_visit(link->domain().id, link->pod().seed)) {
      return failed("train: link loop at " + place_text(link->domain().id, link->pod().seed) +
                    ": the walk came back to a chunk it had already passed");
    }
    // A link to a missing chunk ends the walk with NotFound after the earlier payloads have
    // already gone to the visitor.
    HV_ASSIGN_OR_RETURN(memory::Chunk next, follow_link(view, *link));
    current = std::move(next);
  }
}

// Where the stop selector's first pick sits; nothing when it picks nothing or picks a sentinel.
[[gnu::noinline]] hv::Result<std::optional<Place>> stop_place(memory::SubstrateView& view,
                                                              const select::ChunkSelector& stop) {
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::Chunk> chunk, pick_or_nothing(view, stop));
  // The walk compares the stop only with carriages, so a sentinel stop could never match; it is
  // dropped, and the walk runs to the end of the train.
  if (!chunk || chunk->code.pod().seed == 0) return std::optional<Place>();
  return std::optional<Place>(Place{chunk->code.domain().id, chunk->code.pod().seed});
}

// The step from its start chunk, out of line for the same reason as `walk_from`.
[[gnu::noinline]] hv::Status step_from(const memory::Chunk& start, bool forward, memory::SubstrateView& view,
                                       const select::Visitor& visitor) {
  // `train_advance` checks the start chunk's shape before following its link; the carriage it
  // reaches is handed over at position 0.
  HV_ASSIGN_OR_RETURN(std::optional<memory::Chunk> next, train_advance(view, start, forward));
  if (!next) return hv::Status::Ok();
  return yield_carriage_payload(view, *next, 0, visitor);
}

}  // namespace

hv::Status iterate_train(const select::ChunkSelector& start, const select::ChunkSelector* stop, bool forward,
                         memory::SubstrateView& view, const select::Visitor& visitor) {
  // The start is picked before the stop, so when the start picks nothing the stop selector never
  // runs.
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::Chunk> first, pick_or_nothing(view, start));
  if (!first) return hv::Status::Ok();
  std::optional<Place> stop_at;
  if (stop != nullptr) {
    HV_ASSIGN_OR_RETURN(stop_at, stop_place(view, *stop));
  }
  return walk_from(std::move(*first), stop_at, forward, view, visitor);
}

template <bool kForward>
hv::Result<std::unique_ptr<TrainWalk<kForward>>> TrainWalk<kForward>::make(select::ChunkSelectorPtr start,
                                                                           select::ChunkSelectorPtr stop) {
  // A missing stop counts as depth 0, so a walk's depth is taken over the start alone.
  HV_ASSIGN_OR_RETURN(select::Depth depth,
                      select::nesting_depth_over({start->nesting_depth(), stop ? stop->nesting_depth() : 0}));
  return std::make_unique<TrainWalk>(depth, std::move(start), std::move(stop));
}

template <bool kForward>
std::string TrainWalk<kForward>::fmt() const {
  return std::string(kForward ? "TrainForward(" : "TrainBackward(") + start_->fmt() + ", " +
         (stop_ ? stop_->fmt() : std::string("_")) + ")";
}

template <bool kForward>
hv::Status TrainWalk<kForward>::select(memory::SubstrateView& view, const select::Visitor& visitor) const {
  return iterate_train(*start_, stop_.get(), kForward, view, visitor);
}

template <bool kForward>
hv::Result<describe::ChunkSelectorProto> TrainWalk<kForward>::to_proto() const {
  describe::chunk_selector_proto::TrainWalk walk;
  // The stop is described before the start, so a stop that fails to describe produces the error
  // even if the start would fail as well.
  if (stop_) {
    HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto stop, stop_->to_proto());
    walk.stop = std::move(stop);
  }
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto start, start_->to_proto());
  walk.start = std::move(start);
  describe::ChunkSelectorProto record;
  if (kForward) {
    record.hint = describe::selector_hint::kTrainForward;
    record.train_forward = std::move(walk);
  } else {
    record.hint = describe::selector_hint::kTrainBackward;
    record.train_backward = std::move(walk);
  }
  return record;
}

// Both directions are compiled here once, matching the `extern template` declarations that keep
// other files from instantiating them.
template class TrainWalk<true>;
template class TrainWalk<false>;

hv::Result<std::unique_ptr<TrainStep>> TrainStep::make(select::ChunkSelectorPtr start, bool forward) {
  HV_ASSIGN_OR_RETURN(select::Depth depth, select::nesting_depth_over({start->nesting_depth()}));
  return std::make_unique<TrainStep>(depth, std::move(start), forward);
}

std::string TrainStep::fmt() const { return std::string(forward_ ? "TrainNext(" : "TrainPrev(") + inner_->fmt() + ")"; }

hv::Status TrainStep::select(memory::SubstrateView& view, const select::Visitor& visitor) const {
  // Only the inner selector's first pick is used; a pick that finds nothing yields no payload and
  // succeeds.
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::Chunk> start, pick_or_nothing(view, *inner_));
  if (!start) return hv::Status::Ok();
  return step_from(*start, forward_, view, visitor);
}

hv::Result<describe::ChunkSelectorProto> TrainStep::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription start, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = forward_ ? describe::selector_hint::kTrainNext : describe::selector_hint::kTrainPrev;
  (forward_ ? record.train_next : record.train_prev) = describe::chunk_selector_proto::TrainStep{std::move(start)};
  return record;
}

}  // namespace morvenal::train
