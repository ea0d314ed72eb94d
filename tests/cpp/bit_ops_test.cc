/*
 * Tests the per-model layout parameters and the bit-level helpers that pack segment offsets into
 * byte strings. Batch helpers write and read groups of four offsets at a field index, and
 * single-offset helpers write one field. The results are checked against fixed byte prefixes, a
 * bit-by-bit reference and the error texts raised for model 0.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hv/bit_ops.h"

namespace morvenal::hv {
namespace {

TEST(Model, Parameters) {
  // Expected byte sizes of the offsets buffer for models 1 to 5, in that order.
  const size_t total[] = {256, 1280, 6144, 28672, 131072};
  for (int m = 1; m <= 5; ++m) EXPECT_EQ(offsets_total_byte(static_cast<Model>(m)), total[m - 1]);
  EXPECT_EQ(width(Model::Model4g16bit), uint64_t{1} << 32);
  EXPECT_THROW(sparsity_bits(Model::Unknown), InternalError);
  // Only 1 to 5 map to a model: 0, 6 and -1 give no value.
  for (int n : {0, 6, -1}) EXPECT_FALSE(model_from_i32_valid(n).has_value());
}

TEST(BitOps, GroupBytesPerModel) {
  const std::vector<std::vector<uint8_t>> expected = {
      {0x01, 0x02, 0x03, 0xff},
      {0x00, 0x40, 0x20, 0x0f, 0xff},
      {0x00, 0x10, 0x02, 0x00, 0x3f, 0xff},
      {0x00, 0x04, 0x00, 0x20, 0x00, 0xff, 0xff},
      {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xff, 0xff},
  };
  // Each model gets a fresh zeroed buffer, so the expected prefix shows only what the first group
  // wrote.
  for (int m = 1; m <= 5; ++m) {
    Model model = static_cast<Model>(m);
    std::vector<uint8_t> bytes(offsets_total_byte(model));
    uint32_t top = segment_mask(model);
    bit_ops::raw_batch_set(model, bytes, 0, 1, 2, 3, top);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected[m - 1].size()), expected[m - 1]);
    EXPECT_EQ(bit_ops::raw_batch_get(model, bytes, 0), (bit_ops::Group{1, 2, 3, top}));
    // Values are cut to the segment mask on write: segment_size + 5 reads back as 5, and
    // 0xffffffff reads back as the mask itself.
    bit_ops::raw_batch_set(model, bytes, 4, segment_size(model) + 5, 0xffffffffu, 0, 0);
    EXPECT_EQ(bit_ops::raw_batch_get(model, bytes, 4), (bit_ops::Group{5, top, 0, 0}));
    // An empty byte string reads as four zero offsets and does not raise.
    EXPECT_EQ(bit_ops::raw_batch_get(model, {}, 8), (bit_ops::Group{0, 0, 0, 0}));
  }
}

// Model 0 has no layout: the batch helpers stop, except on the empty string, whose model is never
// examined.
TEST(BitOps, ModelZero) {
  // With empty bytes the Unknown model reads as zeros; with 256 bytes the same call raises.
  EXPECT_EQ(bit_ops::raw_batch_get(Model::Unknown, {}, 4), (bit_ops::Group{0, 0, 0, 0}));
  std::vector<uint8_t> bytes(256);
  const auto stop_text = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const InternalError& e) {
      return e.what();
    }
    return "no stop";
  };
  EXPECT_EQ(stop_text([&] { (void)bit_ops::raw_batch_get(Model::Unknown, bytes, 0); }), "invalid model");
  EXPECT_EQ(stop_text([&] { bit_ops::raw_batch_set(Model::Unknown, bytes, 0, 1, 2, 3, 4); }), "invalid model");
}

// Single-offset setters keep the bits of neighbouring fields: compare with a bit-by-bit reference.
TEST(BitOps, SingleOffsetSettersKeepNeighbours) {
  std::mt19937_64 rng(7);
  for (int m = 2; m <= 5; ++m) {
    Model model = static_cast<Model>(m);
    unsigned b = sparsity_bits(model);
    std::vector<uint8_t> bytes(offsets_total_byte(model));
    for (auto& x : bytes) x = static_cast<uint8_t>(rng());
    for (int trial = 0; trial < 200; ++trial) {
      uint64_t s = rng() % cardinality(model);
      uint32_t v = static_cast<uint32_t>(rng());
      std::vector<uint8_t> ref = bytes;
      // The reference writes the b bits of v most significant first, from bit s * b, counting bits
      // from the high end of each byte. For b = 10 and s = 3 this covers bits 30 to 39, that is
      // bytes 3 and 4.
      for (unsigned i = 0; i < b; ++i) {
        uint64_t bit = s * b + i;
        uint8_t on = (v >> (b - 1 - i)) & 1;
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        ref[bit / 8] = static_cast<uint8_t>(on ? (ref[bit / 8] | mask) : (ref[bit / 8] & ~mask));
      }
      bit_ops::set_offset(model, bytes, s, v);
      ASSERT_EQ(bytes, ref);
      // The getter returns only the low sparsity bits of v.
      ASSERT_EQ(bit_ops::get_offset(model, bytes, s), v & segment_mask(model));
    }
  }
  std::vector<uint8_t> small(3);
  // Offset 4 of a 10-bit layout starts at bit 40, past the 24 bits of a 3-byte buffer, so the
  // setter raises.
  EXPECT_THROW(bit_ops::set_offset_10(small, 4, 1), InternalError);
}

}  // namespace
}  // namespace morvenal::hv
