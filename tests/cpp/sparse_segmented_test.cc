/*
 * Tests SparseSegmented: building it from packed bytes or from per-segment offsets, collapsing
 * zero offsets into the identity, refusing wrong counts and sizes, and reading single offsets, set
 * bits and groups of four. Offsets given to from_offsets come back reduced modulo the segment
 * size, so both constructors agree on the vector they build.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "hv/hyper_binary_kind.h"
#include "hv/sparse_segmented.h"

namespace morvenal::hv {
namespace {

// 256 segments of 256 bits each, one byte per packed offset.
const Model kM1 = Model::Model64k8bit;

// Zero offsets collapse to the identity, whether packed as 256 zero bytes or given as multiples of
// 256. The result has exponent 1, the identity format string, and equals
// SparseSegmented::identity.
TEST(SparseSegmented, IdentityCollapse) {
  std::vector<uint8_t> zeros(256, 0);
  const SparseSegmented from_zeros =
      *SparseSegmented::make(kM1, Domain{}, Pod{}, PackedOffsets::copy_of(std::span<const uint8_t>(zeros)));
  std::vector<uint32_t> multiples(256);
  for (size_t i = 0; i < multiples.size(); ++i) multiples[i] = 256 * uint32_t(i);
  // 256*i is 0 modulo 256 for every i.
  const SparseSegmented from_multiples = *SparseSegmented::from_offsets(kM1, multiples);
  for (const SparseSegmented* v : {&from_zeros, &from_multiples}) {
    EXPECT_TRUE(v->raw_core().is_identity());
    EXPECT_EQ(v->exponent(), 1);
    EXPECT_EQ(v->fmt(), "\xF0\x9F\x8D\xA1IDENT");
    EXPECT_TRUE(HyperBinaryKind::equal(HyperBinaryKind(*v), HyperBinaryKind(SparseSegmented::identity(kM1))));
  }
}

// Each result is built when the table is built, and each must fail with InvalidArgument and the
// exact message. 1279 bytes is one short of the 1280 that 1024 ten-bit offsets of Model1m10bit
// take.
TEST(SparseSegmented, Refusals) {
  const struct {
    const char* what;
    Result<SparseSegmented> result;
    const char* message;
  } cases[] = {
      {"255 offsets", SparseSegmented::from_offsets(kM1, std::vector<uint32_t>(255)), "expected 256 offsets, got 255"},
      {"257 offsets", SparseSegmented::from_offsets(kM1, std::vector<uint32_t>(257)), "expected 256 offsets, got 257"},
      {"short bytes",
       SparseSegmented::make(Model::Model1m10bit, Domain{}, Pod{}, PackedOffsets::copy_of(std::string(1279, '\x01'))),
       "offsets size mismatch"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.what;
    EXPECT_EQ(c.result.error(), HvError(Code::InvalidArgument, c.message)) << c.what;
  }
}

TEST(SparseSegmented, OffsetsAndBits) {
  std::vector<uint32_t> offsets(256);
  // i*37+5 passes 255 from i=7 on (264), so the reduction modulo 256 is exercised.
  for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = uint32_t(i * 37 + 5);
  const SparseSegmented v = *SparseSegmented::from_offsets(kM1, offsets);
  std::vector<uint32_t> expected(256);
  for (size_t i = 0; i < 256; ++i) expected[i] = offsets[i] % 256;
  EXPECT_EQ(v.offsets_vec(), expected);
  for (uint64_t s : {0, 1, 100, 255}) {
    EXPECT_EQ(*v.offset(s), expected[s]);
    // The set bit of segment s is at s*256 + offset. The next bit of the same segment, wrapping at
    // 256, must be clear.
    EXPECT_TRUE(*v.on(s * 256 + expected[s]));
    EXPECT_FALSE(*v.on(s * 256 + (expected[s] + 1) % 256));
  }
  EXPECT_EQ(v.batch_offsets(4), (bit_ops::Group{expected[4], expected[5], expected[6], expected[7]}));
  // Out-of-range indices give InvalidArgument results rather than throwing.
  EXPECT_EQ(v.offset(256).error(), HvError(Code::InvalidArgument, "index (256) out of range, expects (0, 256)"));
  EXPECT_EQ(v.on(65536).error(), HvError(Code::InvalidArgument, "index (65536) out of range, expects (0, 65536)"));
  const SparseSegmented ident = SparseSegmented::identity(kM1);
  EXPECT_TRUE(*ident.on(0));
  EXPECT_FALSE(*ident.on(1));
  EXPECT_EQ(ident.offsets_vec(), std::vector<uint32_t>(256, 0));
  char hex[8];
  // The format ends with the low 16 bits of stable_hash as four lowercase hex digits.
  std::snprintf(hex, sizeof hex, "%04x", unsigned(v.stable_hash() & 0xffff));
  EXPECT_EQ(v.fmt(), std::string("🍡H0x..") + hex);
  // The large models read through the single-offset helpers.
  std::vector<uint32_t> wide(65536);
  // Offsets i*3 mod 65536: segment 65535 gives 196605 mod 65536 = 65533, at bit 65535*65536 +
  // 65533 = 2^32 - 65536 + 65533.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint32_t(i * 3);
  const SparseSegmented big = *SparseSegmented::from_offsets(Model::Model4g16bit, wide);
  EXPECT_EQ(*big.offset(65535), (65535u * 3) % 65536);
  EXPECT_TRUE(*big.on((uint64_t{1} << 32) - 65536 + (65535u * 3) % 65536));
}

}  // namespace
}  // namespace morvenal::hv
