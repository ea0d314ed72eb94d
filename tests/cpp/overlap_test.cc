/*
 * Tests the overlap count of two packed offset vectors. Every available kernel path must match the
 * reference path on random, perturbed, empty and self pairs, and must notice a single flipped bit
 * near block edges. Fixed anchor counts must hold, unrelated random vectors must average about one
 * shared offset, and byte spans of the wrong length must be rejected. Anchors shows that an empty
 * span is counted as if each of its offsets were zero; count_zero_offsets gives the expected value
 * for that case.
 */
#include "hv/overlap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "packed_test_util.h"

namespace morvenal::hv {
namespace {

using hyper_binary::overlap_raw;
using hyper_binary::overlap_raw_on;
using testing::kAllModels;
using testing::perturbed;
using testing::random_packed;

// Walks each segment of the model and counts offsets equal to 0; Anchors uses it as the expected
// overlap of x with an empty span.
uint32_t count_zero_offsets(Model model, const std::vector<uint8_t>& x) {
  uint32_t n = 0;
  for (uint64_t s = 0; s < cardinality(model); ++s) n += bit_ops::get_offset(model, x, s) == 0;
  return n;
}

TEST(Overlap, EveryPathEqualsReference) {
  std::mt19937_64 rng(7);
  for (Model model : kAllModels) {
    for (double keep : {0.0, 0.3, 0.9, 1.0}) {
      const std::vector<uint8_t> x = random_packed(model, rng);
      const std::vector<uint8_t> y = perturbed(model, x, keep, rng);
      // Offsets near zero make the identity comparisons count something.
      const std::vector<uint8_t> z = perturbed(model, std::vector<uint8_t>(x.size()), keep, rng);
      // Covers both argument orders, an empty span on either side or both, and a vector against
      // itself. z starts from an all-zero vector, so with a high keep its overlap with the empty
      // span is large rather than near zero.
      const std::vector<std::pair<std::span<const uint8_t>, std::span<const uint8_t>>> cases = {
          {x, y}, {y, x}, {x, {}}, {{}, z}, {z, {}}, {{}, {}}, {x, x}};
      for (auto [a, b] : cases) {
        // The Reference path sets the expected value, and every other available path must
        // reproduce it exactly.
        const uint32_t expected = overlap_raw_on(KernelPath::Reference, model, a, b);
        for (KernelPath path : available_kernel_paths()) {
          EXPECT_EQ(overlap_raw_on(path, model, a, b), expected)
              << model_debug(model) << " " << kernel_path_name(path) << " keep " << keep;
        }
      }
    }
  }
}

// One field differing in a single bit (its lowest or its highest), anywhere: in the first and
// last windows, and around the ends of the vector blocks.
TEST(Overlap, EveryPathSeesASingleBitDifference) {
  std::mt19937_64 rng(8);
  for (Model model : kAllModels) {
    const std::vector<uint8_t> x = random_packed(model, rng);
    const uint64_t s = cardinality(model);
    const uint32_t top = segment_size(model) / 2;
    // The segments around 32 and 64, and s - 33, s - 5 and s - 1, put the changed field at the
    // start, middle and tail of the vector.
    for (uint64_t segment : {uint64_t{0}, uint64_t{3}, uint64_t{31}, uint64_t{32}, uint64_t{33}, uint64_t{41},
                             uint64_t{63}, uint64_t{64}, s / 2 + 1, s - 33, s - 5, s - 1}) {
      for (uint32_t bit : {1u, top}) {
        std::vector<uint8_t> y = x;
        bit_ops::set_offset(model, y, segment, bit_ops::get_offset(model, x, segment) ^ bit);
        for (KernelPath path : available_kernel_paths()) {
          // Exactly one segment differs, so the overlap must be the segment count minus one on
          // every path.
          EXPECT_EQ(overlap_raw_on(path, model, x, y), s - 1)
              << model_debug(model) << " " << kernel_path_name(path) << " segment " << segment << " bit " << bit;
        }
      }
    }
  }
}

TEST(Overlap, Anchors) {
  std::mt19937_64 rng(11);
  for (Model model : kAllModels) {
    const std::vector<uint8_t> x = random_packed(model, rng);
    EXPECT_EQ(*overlap_raw(model, x, x), cardinality(model));
    EXPECT_EQ(*overlap_raw(model, {}, {}), cardinality(model));
    EXPECT_EQ(*overlap_raw(model, x, {}), count_zero_offsets(model, x));
    std::vector<uint8_t> y = x;
    // Each even segment gets its offset plus one, so with an even cardinality exactly half the
    // segments still match.
    for (uint64_t s = 0; s < cardinality(model); s += 2) {
      bit_ops::set_offset(model, y, s, bit_ops::get_offset(model, x, s) + 1);
    }
    EXPECT_EQ(*overlap_raw(model, x, y), cardinality(model) / 2) << model_debug(model);
  }
}

// Two unrelated random vectors share Binomial(2^b, 2^-b) offsets: about Poisson(1), mean 1.
TEST(Overlap, UnrelatedVectorsAverageOne) {
  for (Model model : kAllModels) {
    std::mt19937_64 rng(1000 + static_cast<int>(model));
    const int pairs = 400;
    uint64_t total = 0;
    for (int i = 0; i < pairs; ++i) {
      total += *overlap_raw(model, random_packed(model, rng), random_packed(model, rng));
    }
    // The mean of 400 draws has a standard deviation of 0.05; allow six of them.
    EXPECT_NEAR(static_cast<double>(total) / pairs, 1.0, 0.3) << model_debug(model);
  }
}

TEST(Overlap, RefusesOffsetsOfAnotherLength) {
  std::mt19937_64 rng(3);
  const std::vector<uint8_t> x = random_packed(Model::Model1m10bit, rng);
  // short_x is one byte short, and of_model_1 has the byte length of another model; either must
  // fail the size check on either side, even when the other side is empty.
  const std::vector<uint8_t> short_x(x.begin(), x.end() - 1);
  const std::vector<uint8_t> of_model_1(offsets_total_byte(Model::Model64k8bit));
  for (auto [a, b] : std::vector<std::pair<std::span<const uint8_t>, std::span<const uint8_t>>>{
           {short_x, x}, {x, short_x}, {of_model_1, {}}, {{}, of_model_1}}) {
    Result<uint32_t> r = overlap_raw(Model::Model1m10bit, a, b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), HvError(Code::InvalidArgument, "offsets size mismatch"));
  }
  // An unknown model does not return an error Result but throws InternalError.
  EXPECT_THROW((void)overlap_raw(Model::Unknown, {}, {}), InternalError);
}

}  // namespace
}  // namespace morvenal::hv
