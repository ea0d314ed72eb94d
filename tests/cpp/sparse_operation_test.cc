// Random offsets and powering over packed offsets, and the sparse operation that bundles a
// model with a seeded generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "hv/bit_ops.h"
#include "base/hv_error.h"
#include "hv/model.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

// The five valid models; Model::Unknown is used only where a refusal is expected.
const Model kModels[] = {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit, Model::Model256m14bit,
                         Model::Model4g16bit};
const RngHint kHints[] = {RngHint::Xoshiro256pp, RngHint::PcgDxsm, RngHint::Philox4x64, RngHint::Xoroshiro128pp};

// Runs f and passes only if it throws InternalError whose what() equals text exactly. A normal
// return is reported as a failure, and an exception of any other type escapes to gtest.
template <typename F>
void expect_stop(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no stop, expected " << text;
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

// Unpacks one offset per segment, cardinality(model) of them, through bit_ops::get_offset, so
// tests can compare numbers instead of packed bytes.
std::vector<uint32_t> offsets_of(Model model, const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> out(cardinality(model));
  for (uint64_t s = 0; s < out.size(); ++s) out[s] = bit_ops::get_offset(model, bytes, s);
  return out;
}

// For Model64k8bit each 64-bit draw fills one group of four segments, taking its 16-bit quarters
// from the top down. Each segment keeps one byte, so 64 draws give the 256 bytes.
TEST(RandomOffsets, ModelOneTakesOneWordPerGroupInOrder) {
  for (RngHint hint : kHints) {
    const auto bytes = sparse_op::random_offsets(Model::Model64k8bit, hint, 11, 22);
    // 256 segments of one byte each.
    ASSERT_EQ(bytes.size(), 256u);
    Rng rng = Rng::new_with_hint(hint, 11, 22);
    for (size_t g = 0; g < 64; ++g) {
      const uint64_t w = rng.uint64();
      // Quarter k supplies byte 4g+k, and only the low 8 bits of each 16-bit quarter survive.
      EXPECT_EQ(bytes[4 * g + 0], static_cast<uint8_t>(w >> 48));
      EXPECT_EQ(bytes[4 * g + 1], static_cast<uint8_t>(w >> 32));
      EXPECT_EQ(bytes[4 * g + 2], static_cast<uint8_t>(w >> 16));
      EXPECT_EQ(bytes[4 * g + 3], static_cast<uint8_t>(w));
    }
    // Exactly 64 words: for Philox the draw counter stands at 64 afterwards.
    if (hint == RngHint::Philox4x64) {
      EXPECT_EQ(rng.marshal()[23], 64);
    }
  }
}

// Every model draws one word per four segments. Segment s+k takes quarter k of that word, masked
// by segment_mask(model).
TEST(RandomOffsets, EveryModelCutsTheQuartersToWidth) {
  for (Model model : kModels) {
    const uint32_t mask = segment_mask(model);
    for (RngHint hint : kHints) {
      const auto bytes = sparse_op::random_offsets(model, hint, 0xFEED, 0xF00D);
      ASSERT_EQ(bytes.size(), offsets_total_byte(model));
      // The same seed gives the same bytes, and changing only the second seed word by one changes
      // them.
      EXPECT_EQ(bytes, sparse_op::random_offsets(model, hint, 0xFEED, 0xF00D));
      EXPECT_NE(bytes, sparse_op::random_offsets(model, hint, 0xFEED, 0xF00E));
      const auto offsets = offsets_of(model, bytes);
      Rng rng = Rng::new_with_hint(hint, 0xFEED, 0xF00D);
      // s walks the segments one group of four at a time, with one draw per group, in the same
      // order as random_offsets.
      for (uint64_t s = 0; s < offsets.size(); s += 4) {
        const uint64_t w = rng.uint64();
        for (int k = 0; k < 4; ++k) {
          // Shift 48 - 16k picks quarter k from the top: k=0 gives bits 63..48 and k=3 gives bits
          // 15..0.
          ASSERT_EQ(offsets[s + k], static_cast<uint32_t>(w >> (48 - 16 * k)) & mask) << model_debug(model);
        }
      }
    }
  }
}

// random_offsets_into fills a caller buffer whose length must equal offsets_total_byte(model)
// exactly; a buffer one byte short is refused.
TEST(RandomOffsets, IntoBufferAndStops) {
  std::vector<uint8_t> out(offsets_total_byte(Model::Model1m10bit));
  sparse_op::random_offsets_into(Model::Model1m10bit, RngHint::PcgDxsm, 1, 2, out);
  EXPECT_EQ(out, sparse_op::random_offsets(Model::Model1m10bit, RngHint::PcgDxsm, 1, 2));
  std::vector<uint8_t> short_out(out.size() - 1);
  expect_stop([&] { sparse_op::random_offsets_into(Model::Model1m10bit, RngHint::PcgDxsm, 1, 2, short_out); },
              "packed offsets: wrong length for the model");
  expect_stop([] { (void)sparse_op::random_offsets(Model::Unknown, RngHint::PcgDxsm, 1, 2); }, "invalid model");
  expect_stop([] { (void)sparse_op::random_offsets(Model::Model64k8bit, RngHint::RngUnknown, 1, 2); },
              "unknown RNG hint");
  // The hint is checked first, as the generator is seeded before the buffer is made.
  expect_stop([] { (void)sparse_op::random_offsets(Model::Unknown, RngHint::RngUnknown, 1, 2); }, "unknown RNG hint");
}

// Checks powering against an independent formula: each offset o becomes o*n mod 2^b, with 2^b =
// cardinality(model).
TEST(PowerInPlace, MultipliesEveryOffsetModuloWidth) {
  const int64_t kExponents[] = {1, -1, 2, 3, -7, 1 << 20, std::numeric_limits<int64_t>::max(),
                                std::numeric_limits<int64_t>::min(), (int64_t{1} << 32) + 3, -((int64_t{1} << 40) + 5)};
  for (Model model : kModels) {
    const auto original = sparse_op::random_offsets(model, RngHint::Xoshiro256pp, 5, 6);
    const auto before = offsets_of(model, original);
    const uint64_t modulus = cardinality(model);
    for (int64_t n : kExponents) {
      auto bytes = original;
      sparse_op::power_in_place(model, n, bytes);
      const auto after = offsets_of(model, bytes);
      // n mod 2^b as a non-negative residue, computed in 128-bit arithmetic.
      const __int128 r = ((static_cast<__int128>(n) % modulus) + modulus) % modulus;
      // Example for Model64k8bit (modulus 256) and n = -7: r = ((-7 % 256) + 256) % 256 = 249, so
      // an offset of 3 becomes 747 % 256 = 235.
      for (uint64_t s = 0; s < modulus; ++s) {
        // before[s] * r is an __int128 product, so it cannot overflow for any model or exponent
        // here.
        ASSERT_EQ(after[s], static_cast<uint32_t>((before[s] * r) % modulus)) << model_debug(model) << " n=" << (long long)n;
      }
    }
  }
}

// n = 2^b + 1 is congruent to 1, so it must leave every offset unchanged. Applying -1 negates each
// offset mod 2^b, and applying it twice restores the original.
TEST(PowerInPlace, FixedPointsAndInvolution) {
  for (Model model : kModels) {
    const auto original = sparse_op::random_offsets(model, RngHint::Philox4x64, 9, 10);
    auto bytes = original;
    sparse_op::power_in_place(model, static_cast<int64_t>(cardinality(model)) + 1, bytes);
    EXPECT_EQ(bytes, original) << model_debug(model);
    sparse_op::power_in_place(model, -1, bytes);
    // This holds only if the random offsets include some value other than 0 and 2^(b-1), the two
    // values equal to their own negation.
    EXPECT_NE(bytes, original);
    sparse_op::power_in_place(model, -1, bytes);
    EXPECT_EQ(bytes, original) << model_debug(model);
  }
}

TEST(PowerInPlace, EdgesAndStops) {
  std::vector<uint8_t> empty;
  sparse_op::power_in_place(Model::Model16m12bit, 5, empty);  // the identity stays the identity
  EXPECT_TRUE(empty.empty());
  // A correctly sized buffer, so the first refusal below can only come from the zero exponent. The
  // same buffer is then the wrong length for Model1m10bit.
  std::vector<uint8_t> bytes(offsets_total_byte(Model::Model64k8bit), 1);
  expect_stop([&] { sparse_op::power_in_place(Model::Model64k8bit, 0, bytes); }, "0th power?");
  expect_stop([&] { sparse_op::power_in_place(Model::Unknown, 2, bytes); }, "invalid model");
  expect_stop([&] { sparse_op::power_in_place(Model::Model1m10bit, 2, bytes); },
              "packed offsets: wrong length for the model");
}

// The fast paths equal the plain per-group versions for every model, kind and many seeds.
TEST(SparseOp, FastPathsEqualReference) {
  // The default entry points are compared with sparse_op::reference on six seeds per generator
  // kind, and on exponents that include the int64_t minimum.
  for (Model model : kModels) {
    const size_t size = offsets_total_byte(model);
    for (RngHint hint : kHints) {
      for (uint64_t seed = 0; seed < 6; ++seed) {
        std::vector<uint8_t> expected(size);
        // Seed words seed*0x9E37 and ~seed vary both halves of the seed across the six runs.
        sparse_op::reference::random_offsets_into(model, hint, seed * 0x9E37, ~seed, expected);
        const auto fast = sparse_op::random_offsets(model, hint, seed * 0x9E37, ~seed);
        ASSERT_EQ(fast, expected) << model_debug(model) << " " << rng_hint_name(hint) << " " << seed;
      }
    }
    const auto original = sparse_op::random_offsets(model, RngHint::PcgDxsm, 77, 78);
    for (int64_t n : {int64_t{-1}, int64_t{3}, int64_t{-12345}, int64_t{1} << 33, std::numeric_limits<int64_t>::min()}) {
      auto fast = original;
      auto expected = original;
      sparse_op::power_in_place(model, n, fast);
      sparse_op::reference::power_in_place(model, n, expected);
      ASSERT_EQ(fast, expected) << model_debug(model) << " n=" << (long long)n;
    }
  }
}

// SparseOperation draws exactly the sequence of an Rng built from the same hint and seed words.
// Its sizes come from the model: for Model1m10bit, 1024 segments, a width of 1024*1024 = 1048576
// bits and a sparsity of 1/1024 = 0.0009765625.
TEST(SparseOperation, DrawsFromItsSeedAndKeepsIt) {
  SparseOperation op(Model::Model1m10bit, RngHint::Xoroshiro128pp, 0xAA, 0xBB);
  Rng rng = Rng::new_with_hint(RngHint::Xoroshiro128pp, 0xAA, 0xBB);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(op.uint64(), rng.uint64());
  EXPECT_EQ(op.seed(), Seed128::from_words(0xAA, 0xBB));
  // Each seed word is shown as its last four hex digits after '0x..'.
  EXPECT_EQ(op.seed().to_string(), "Seed{\xF0\x9F\x8C\x90" "0x..00aa, \xF0\x9F\xAB\x9B" "0x..00bb}");
  EXPECT_EQ(op.model(), Model::Model1m10bit);
  EXPECT_EQ(op.rng_hint(), RngHint::Xoroshiro128pp);
  EXPECT_EQ(op.cardinality(), 1024u);
  EXPECT_EQ(op.width(), 1048576u);
  EXPECT_EQ(op.sparsity(), 0.0009765625);
  // Building with Model::Unknown succeeds and the model is checked only when a size is asked for,
  // whereas an unknown hint is refused in the constructor.
  SparseOperation no_model(Model::Unknown, RngHint::PcgDxsm, 1, 2);
  expect_stop([&] { (void)no_model.cardinality(); }, "invalid model");
  expect_stop([] { SparseOperation(Model::Model64k8bit, RngHint::RngUnknown, 1, 2); }, "unknown RNG hint");
}

}  // namespace
}  // namespace morvenal::hv
