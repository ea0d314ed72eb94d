// Capacity anchors of the majority, on fixed seeds: what a bundle of many random members still
// recognises, and how weight shows in overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hv/frame_measures.h"
#include "hv/hyper_binary_kind.h"
#include "hv/overlap.h"

namespace morvenal::hv {
namespace {

uint32_t overlap_of(const HvCore& a, const HvCore& b) {
  return *hyper_binary::overlap_raw(a.model(), a.offsets().bytes(), b.offsets().bytes());
}

// A bundle of S/16 random members: at least 95 % of them overlap the bundle more than the best of
// 10,000 random distractors.
TEST(Capacity, BundleOfOneSixteenthOfTheSegments) {
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit}) {
    const uint64_t n = cardinality(model) / 16;
    std::vector<HyperBinaryKind> members;
    for (uint64_t i = 0; i < n; ++i) members.push_back(Sparkle::from_seed(model, Domain::from_name("members"), i + 1));
    const HvCore bundle = Parcel::make(Seed128{Domain::from_name("bundle"), Pod{}}, members)->core();
    uint32_t best_distractor = 0;
    for (uint64_t i = 0; i < 10000; ++i) {
      const HvCore d = Sparkle::from_seed(model, Domain::from_name("distractors"), i + 1).core();
      best_distractor = std::max(best_distractor, overlap_of(bundle, d));
    }
    uint64_t recognised = 0;
    for (const HyperBinaryKind& m : members) recognised += overlap_of(bundle, m.core()) > best_distractor;
    EXPECT_GE(recognised * 100, n * 95) << "model " << static_cast<int>(model) << ": " << recognised << " of " << n
                                        << " above " << best_distractor;
  }
}

// A member of weight w overlaps a weighted bundle in about 1 + w (S - 1) segments, and
// `frame_coefficient` of the bundle against the member gives w back.
TEST(Capacity, WeightShowsInOverlap) {
  const Model model = Model::Model16m12bit;
  const double s = static_cast<double>(cardinality(model));
  const std::vector<double> weights = {0.5, 0.3, 0.15, 0.05};
  std::vector<HyperBinaryKind> members;
  for (uint64_t i = 0; i < weights.size(); ++i) members.push_back(Sparkle::from_seed(model, Domain::from_name("w"), i + 1));
  const HyperBinaryKind bundle = *Parcel::weighted(Seed128{Domain::from_name("wb"), Pod{}}, weights, members);
  const UniformSet as_set = *UniformSet::make({bundle});
  for (size_t i = 0; i < weights.size(); ++i) {
    const double expected = 1.0 + weights[i] * (s - 1.0);
    const double got = static_cast<double>(overlap_of(bundle.core(), members[i].core()));
    EXPECT_NEAR(got, expected, 0.02 * s) << i;
    EXPECT_NEAR(*hyper_binary_set::frame_coefficient(as_set, members[i]), weights[i], 0.02) << i;
  }
}

}  // namespace
}  // namespace morvenal::hv
