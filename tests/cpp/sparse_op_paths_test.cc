/*
 * Checks that every kernel path the build makes available gives, byte for byte, the reference
 * path's result, both for powering packed offsets and for filling them from a seeded generator.
 * Each test loops over every model in kAllModels and computes the reference result once per input
 * and parameter. It then runs each path from available_kernel_paths() on a fresh copy of the same
 * input and compares, so one path's in-place write never becomes another path's input.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "hv/sparse_operation.h"
#include "packed_test_util.h"

namespace morvenal::hv {
namespace {

using testing::kAllModels;
using testing::random_packed;

// Every path multiplies every offset exactly like the plain per-group version.
TEST(SparseOpPaths, PowerOnEveryPathEqualsReference) {
  // Fixed seed, so the random inputs and the last exponent are the same on every run.
  std::mt19937_64 rng(29);
  // The exponents cover both signs, values past 32 bits and both ends of int64_t. The expected
  // result depends only on n modulo 2^b, so the extremes check that every path reduces n the same
  // way.
  const int64_t exponents[] = {1, -1, 2, 3, -12345, 0x7fffffff, int64_t{1} << 33, (int64_t{1} << 16) + 1,
                               std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                               static_cast<int64_t>(rng())};
  for (Model model : kAllModels) {
    // All-ones offsets: the largest products, every field boundary in use.
    const std::vector<std::vector<uint8_t>> inputs = {random_packed(model, rng),
                                                      std::vector<uint8_t>(offsets_total_byte(model), 0xff)};
    // `original` is never modified, so each exponent is applied to the same starting bytes, not to
    // the previous exponent's result.
    for (const auto& original : inputs) {
      for (int64_t n : exponents) {
        // The reference result gets its own copy, because power_in_place_on rewrites the buffer it
        // is given.
        auto expected = original;
        sparse_op::power_in_place_on(KernelPath::Reference, model, n, expected);
        for (KernelPath path : available_kernel_paths()) {
          // A fresh copy per path, so every path starts from the unmodified input.
          auto bytes = original;
          sparse_op::power_in_place_on(path, model, n, bytes);
          // ASSERT ends the test at the first mismatch; the message names the model, the path and
          // the exponent.
          ASSERT_EQ(bytes, expected) << model_debug(model) << " " << kernel_path_name(path) << " n=" << n;
        }
      }
    }
    // An empty buffer is accepted and left empty for a nonzero exponent, while exponent 0 throws
    // InternalError even on the empty buffer, so the zero check does not depend on the buffer.
    for (KernelPath path : available_kernel_paths()) {
      std::vector<uint8_t> empty;
      sparse_op::power_in_place_on(path, model, 7, empty);
      EXPECT_TRUE(empty.empty());
      EXPECT_THROW(sparse_op::power_in_place_on(path, model, 0, empty), InternalError);
    }
  }
}

// Every path packs the same words into the same offsets, for every model and generator kind.
TEST(SparseOpPaths, RandomOffsetsOnEveryPathEqualReference) {
  for (Model model : kAllModels) {
    // All four generator kinds named by RngHint.
    for (RngHint hint : {RngHint::Xoshiro256pp, RngHint::PcgDxsm, RngHint::Philox4x64, RngHint::Xoroshiro128pp}) {
      // Seeds 0 and 1 and one with high bits set; the second seed word is always the complement of
      // the first.
      for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{0x9e3779b97f4a7c15}}) {
        std::vector<uint8_t> expected(offsets_total_byte(model));
        sparse_op::random_offsets_into_on(KernelPath::Reference, model, hint, seed, ~seed, expected);
        for (KernelPath path : available_kernel_paths()) {
          // Prefilled with 0xa5, so any byte a path leaves unwritten differs from the
          // zero-initialised reference buffer.
          std::vector<uint8_t> out(expected.size(), 0xa5);
          sparse_op::random_offsets_into_on(path, model, hint, seed, ~seed, out);
          ASSERT_EQ(out, expected) << model_debug(model) << " " << kernel_path_name(path) << " hint "
                                   << static_cast<int>(hint) << " seed " << seed;
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvenal::hv
