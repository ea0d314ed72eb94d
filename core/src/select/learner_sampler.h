// `LearnerSampler`: the sampling attractor. For every chunk its inner selector picks (normally one
// whose code is a Learner) it draws pseudo-random ON bits of the code, seeded by the picked chunk's
// identity, looks up which stored items have a posting at those bits (id band, then semantic band)
// and hands over the first stored chunk, in posting order and then key order, whose code overlaps
// the picked code by at least 8 bits. At most one chunk per pick; the draw is the same every time
// for the same chunk, so the sampler is deterministic.
#pragma once

#include <cstdint>

#include "select/nested_selector.h"

namespace morvenal::select {

namespace learner_sampler {
// Samples per picked chunk.
inline constexpr int kSamples = 1002;
// The least overlap of a handed-over chunk.
inline constexpr uint32_t kOverlapFloor = 8;
// The state step: state × kMultiplier + kIncrement, modulo 2^64.
inline constexpr uint64_t kMultiplier = 6364136223846793005ull;
inline constexpr uint64_t kIncrement = 1442695040888963407ull;

// The segment index of sample i (0-based) for offset width b; `state` is advanced in place when i
// is a multiple of 4 and must start at the picked chunk's id hash.
uint32_t segment_of_sample(uint64_t& state, int i, uint32_t b);
}  // namespace learner_sampler

class LearnerSampler final : public WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<LearnerSampler>> make(ChunkSelectorPtr learner);
  LearnerSampler(Depth depth, ChunkSelectorPtr learner) : WrappingSelector(depth, std::move(learner)) {}

  // "LearnerSampler({inner})".
  std::string fmt() const override;
  // Fails first with FailedPrecondition "no index" on a view without index. Per pick: a view model
  // without item keys fails ("ItemMemoryKey: unsupported model {}"); a picked code of a larger model
  // than the view's is refused with InvalidArgument "model mismatch"; a smaller one fails at the
  // first segment it does not have (the offset lookup's refusal). A visitor's Aborted (and the
  // sampler's own stop after a hand-over) ends only the current pick's sampling; other errors end
  // the selection. Handed-over chunks carry no extra. Items already rejected for a pick are not
  // read again for it.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 25: the inner description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;
};

}  // namespace morvenal::select
