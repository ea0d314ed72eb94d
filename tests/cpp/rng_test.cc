// The four generators against their authors' reference algorithms and published outputs, and the
// seeding, counter and state-byte rules this library adds on top of them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/hv_error.h"
#include "hv/rng.h"

namespace morvenal::hv {
namespace {

using Words4 = std::array<uint64_t, 4>;

// Concatenates the words, each most significant byte first; {5} gives seven zero bytes then 05.
// This is the layout marshal produces and unmarshal reads.
std::vector<uint8_t> be_bytes(std::initializer_list<uint64_t> words) {
  std::vector<uint8_t> out;
  for (uint64_t w : words)
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

// Called here only with k from 17 to 49; k of 0 would shift right by 64, which C++ leaves
// undefined.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Reference xoshiro256++ step, transcribed from the authors' C code.
uint64_t xoshiro256pp_next(uint64_t s[4]) {
  // The output comes from the state before the step.
  const uint64_t result = rotl(s[0] + s[3], 23) + s[0];
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

// Reference xoroshiro128++ step, transcribed from the authors' C code.
uint64_t xoroshiro128pp_next(uint64_t s[2]) {
  const uint64_t s0 = s[0];
  uint64_t s1 = s[1];
  const uint64_t result = rotl(s0 + s1, 17) + s0;
  s1 ^= s0;
  s[0] = rotl(s0, 49) ^ s1 ^ (s1 << 21);
  s[1] = rotl(s1, 28);
  return result;
}

// Reference SplitMix64 output function.
uint64_t splitmix64_next(uint64_t& state) {
  // The state advances by the constant before mixing, so state 0 yields the mix of
  // 0x9E3779B97F4A7C15, the published first output used below.
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// 64x64 -> 128 multiplication from 32-bit halves (no compiler 128-bit type), for the PCG oracle.
void mul64(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  // Each half is below 2^32, so each partial product fits in 64 bits.
  const uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // mid is at most three 32-bit values, so it cannot overflow; its top bits are the carry into hi.
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  lo = (mid << 32) | (p00 & 0xFFFFFFFF);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

// The PCG reference 128-bit LCG step followed by the DXSM output of the new state.
struct PcgDxsmOracle {
  // The 128-bit LCG state, high and low words.
  uint64_t hi, lo;
  uint64_t next() {
    const uint64_t mul_hi = 0x2360ed051fc65da4ULL, mul_lo = 0x4385df649fccf645ULL;
    const uint64_t inc_hi = 0x5851f42d4c957f2dULL, inc_lo = 0x14057b7ef767814fULL;
    uint64_t p_hi, p_lo;
    mul64(lo, mul_lo, p_hi, p_lo);
    // Only the low 128 bits of the product are kept: the cross terms reach only the high word and
    // hi times mul_hi falls off entirely.
    p_hi += hi * mul_lo + lo * mul_hi;
    lo = p_lo + inc_lo;
    // The low-word addition wrapped exactly when the sum is below p_lo, which carries 1 into hi.
    hi = p_hi + inc_hi + (lo < p_lo ? 1 : 0);
    uint64_t h = hi;
    h ^= h >> 32;
    h *= 0xda942042e4dd58b5ULL;
    h ^= h >> 48;
    // The output uses the new state, and the low word forced odd keeps the multiplier odd.
    h *= (lo | 1);
    return h;
  }
};

// Zero, a single set bit in each half, mixed bits and all ones.
const std::array<std::pair<uint64_t, uint64_t>, 5> kSeeds = {{
    {0, 0},
    {1, 0},
    {0, 1},
    {0xDEADBEEFCAFEF00DULL, 0x0123456789ABCDEFULL},
    {~0ULL, ~0ULL},
}};

TEST(Philox4x64, KnownAnswerVectors) {
  struct Case {
    Words4 counter;
    std::array<uint64_t, 2> key;
    Words4 expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0x16554d9eca36314cULL, 0xdb20fe9d672d0fdcULL, 0xd7e772cee186176bULL, 0x7e68b68aec7ba23bULL}},
      {{~0ULL, ~0ULL, ~0ULL, ~0ULL},
       {~0ULL, ~0ULL},
       {0x87b092c3013fe90bULL, 0x438c3c67be8d0224ULL, 0x9cc7d7c69cd777b6ULL, 0xa09caebf594f0ba0ULL}},
      {{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL},
       {0x452821e638d01377ULL, 0xbe5466cf34e90c6cULL},
       {0xa528f45403e61d95ULL, 0x38c72dbd566e9788ULL, 0xa5a1610e72fd18b5ULL, 0x57bd43b5e52b7fe6ULL}},
  };
  for (const auto& c : cases) EXPECT_EQ(philox4x64_10(c.counter, c.key), c.expected);
}

TEST(Philox4x64, DrawsWalkTheCounterBlocks) {
  // Draw n is word n % 4 of block {n / 4, 0, 0, 0} keyed by the seed; 13 draws cross three block
  // boundaries, ending on word 0 of block 3.
  for (auto [hi, lo] : kSeeds) {
    Rng rng = Rng::new_with_hint(RngHint::Philox4x64, hi, lo);
    for (uint64_t n = 0; n < 13; ++n) {
      EXPECT_EQ(rng.uint64(), philox4x64_10({n / 4, 0, 0, 0}, {hi, lo})[n % 4]) << n;
    }
  }
}

TEST(Philox4x64, RestoredAfterFiveDrawsContinues) {
  Rng rng = Rng::new_with_hint(RngHint::Philox4x64, 7, 9);
  for (int i = 0; i < 5; ++i) (void)rng.uint64();
  // The state is the two key words and the count of words drawn, not a block index: 5 draws used
  // all of block 0 and word 0 of block 1.
  const auto bytes = rng.marshal();
  EXPECT_EQ(bytes, be_bytes({7, 9, 5}));
  auto restored = Rng::unmarshal_with_hint(RngHint::Philox4x64, bytes);
  ASSERT_TRUE(restored.has_value());
  // The sixth draw is word 1 of block 1.
  const uint64_t sixth = philox4x64_10({1, 0, 0, 0}, {7, 9})[1];
  // The restored generator must rebuild block 1 from the count alone and still hand out word 1
  // first.
  EXPECT_EQ(restored->uint64(), sixth);
  EXPECT_EQ(rng.uint64(), sixth);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(restored->uint64(), rng.uint64());
}

// Published outputs of the reference generators from the states (1, 2, 3, 4) and (1, 2).
TEST(Xoshiro, PublishedReferenceOutputs) {
  // unmarshal takes the big-endian words as raw state with no seeding, so the reference states are
  // loaded directly.
  auto x = Rng::unmarshal_with_hint(RngHint::Xoshiro256pp, be_bytes({1, 2, 3, 4}));
  ASSERT_TRUE(x.has_value());
  const uint64_t xoshiro_expected[] = {41943041ULL,           58720359ULL,           3588806011781223ULL,
                                       3591011842654386ULL,   9228616714210784205ULL, 9973669472204895162ULL,
                                       14011001112246962877ULL, 12406186145184390807ULL,
                                       15849039046786891736ULL, 10450023813501588000ULL};
  for (uint64_t e : xoshiro_expected) EXPECT_EQ(x->uint64(), e);

  auto y = Rng::unmarshal_with_hint(RngHint::Xoroshiro128pp, be_bytes({1, 2}));
  ASSERT_TRUE(y.has_value());
  const uint64_t xoroshiro_expected[] = {393217ULL,
                                         669327710093319ULL,
                                         1732421326133921491ULL,
                                         11394790081659126983ULL,
                                         9555452776773192676ULL,
                                         3586421180005889563ULL,
                                         1691397964866707553ULL,
                                         10735626796753111697ULL,
                                         15216282715349408991ULL,
                                         14247243556711267923ULL};
  for (uint64_t e : xoroshiro_expected) EXPECT_EQ(y->uint64(), e);
}

TEST(Xoshiro, SeededThroughSplitMix64) {
  // SplitMix64 from state 0 (published first outputs).
  EXPECT_EQ(Rng::new_with_hint(RngHint::Xoshiro256pp, 0, 0).marshal(),
            be_bytes({0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL}));
  // Seeding sets the SplitMix64 state to hi XOR (lo times the constant) and takes four outputs;
  // xoroshiro keeps the first two. For (0, 0) that state is 0, matching the published outputs
  // above.
  for (auto [hi, lo] : kSeeds) {
    uint64_t state = hi ^ (lo * 0x9E3779B97F4A7C15ULL);
    uint64_t s4[4], s2[2];
    for (auto& w : s4) w = splitmix64_next(state);
    s2[0] = s4[0];
    s2[1] = s4[1];
    Rng x = Rng::new_with_hint(RngHint::Xoshiro256pp, hi, lo);
    Rng y = Rng::new_with_hint(RngHint::Xoroshiro128pp, hi, lo);
    EXPECT_EQ(x.marshal(), be_bytes({s4[0], s4[1], s4[2], s4[3]}));
    EXPECT_EQ(y.marshal(), be_bytes({s2[0], s2[1]}));
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(x.uint64(), xoshiro256pp_next(s4));
      ASSERT_EQ(y.uint64(), xoroshiro128pp_next(s2));
    }
    // After 100 draws marshal still equals the raw current state words, not the seed.
    EXPECT_EQ(x.marshal(), be_bytes({s4[0], s4[1], s4[2], s4[3]}));
    EXPECT_EQ(y.marshal(), be_bytes({s2[0], s2[1]}));
  }
}

TEST(PcgDxsm, MatchesReferenceStepAndKeepsRawState) {
  for (auto [hi, lo] : kSeeds) {
    // PCG seeds by taking (hi, lo) as the 128-bit state unchanged, as the first marshal shows.
    Rng rng = Rng::new_with_hint(RngHint::PcgDxsm, hi, lo);
    EXPECT_EQ(rng.marshal(), be_bytes({hi, lo}));
    PcgDxsmOracle oracle{hi, lo};
    for (int i = 0; i < 200; ++i) ASSERT_EQ(rng.uint64(), oracle.next());
    EXPECT_EQ(rng.marshal(), be_bytes({oracle.hi, oracle.lo}));
  }
}

TEST(PcgDxsm, FirstDrawFromZeroState) {
  // From state 0 the new state is the increment; DXSM of it by hand.
  uint64_t h = 0x5851f42d4c957f2dULL;
  h ^= h >> 32;
  h *= 0xda942042e4dd58b5ULL;
  h ^= h >> 48;
  // From state 0 the product is 0, so the new state is the increment; its low word already ends in
  // F, so OR-ing 1 leaves it alone.
  h *= 0x14057b7ef767814fULL;
  EXPECT_EQ(Rng::new_with_hint(RngHint::PcgDxsm, 0, 0).uint64(), h);
}

TEST(Rng, NewWithHintZeroStops) {
  // new_with_hint throws for 0 and out-of-range hints, while unmarshal_with_hint below infers the
  // kind from the length for them.
  for (int32_t hint : {0, 5, -1}) {
    try {
      (void)Rng::new_with_hint(static_cast<RngHint>(hint), 1, 2);
      ADD_FAILURE() << hint;
    } catch (const InternalError& e) {
      EXPECT_STREQ(e.what(), "unknown RNG hint");
    }
  }
}

TEST(Rng, MarshalRoundTripsEveryKind) {
  // Hints 1 to 4 cover the four kinds; three draws first so the restored state is not the seeding
  // state.
  for (int32_t h = 1; h <= 4; ++h) {
    const auto hint = static_cast<RngHint>(h);
    Rng rng = Rng::new_with_hint(hint, 0x1111, 0x2222);
    for (int i = 0; i < 3; ++i) (void)rng.uint64();
    auto restored = Rng::unmarshal_with_hint(hint, rng.marshal());
    ASSERT_TRUE(restored.has_value()) << h;
    EXPECT_EQ(restored->hint(), hint);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(restored->uint64(), rng.uint64()) << h;
  }
}

TEST(Rng, UnmarshalKindsAndLengths) {
  const std::vector<uint8_t> b16 = be_bytes({0xA, 0xB});
  const std::vector<uint8_t> b24 = be_bytes({1, 2, 3});
  const std::vector<uint8_t> b32 = be_bytes({1, 2, 3, 4});
  std::vector<uint8_t> tagged = {'p', 'c', 'g', ':'};
  for (uint8_t b : b16) tagged.push_back(b);
  std::vector<uint8_t> untagged = tagged;
  untagged[3] = ';';
  const std::vector<uint8_t> empty;

  struct Case {
    int32_t hint;
    const std::vector<uint8_t>* bytes;
    std::optional<RngHint> kind;
  };
  // A given hint needs its length: 1 takes 32 bytes, 2 takes 16 or "pcg:" plus 16, 3 takes 24 and
  // 4 only 16 untagged. Hint 0, and out-of-range 9 and -3, infer the kind: 16 or tagged 16 gives
  // PCG, 24 Philox, 32 xoshiro. Empty bytes and a ';' in place of the tag's ':' are refused.
  const Case cases[] = {
      {1, &b32, RngHint::Xoshiro256pp},  {1, &b16, std::nullopt},         {1, &b24, std::nullopt},
      {2, &b16, RngHint::PcgDxsm},       {2, &tagged, RngHint::PcgDxsm},  {2, &untagged, std::nullopt},
      {2, &b24, std::nullopt},           {3, &b24, RngHint::Philox4x64},  {3, &b32, std::nullopt},
      {4, &b16, RngHint::Xoroshiro128pp}, {4, &tagged, std::nullopt},     {4, &b32, std::nullopt},
      {0, &b16, RngHint::PcgDxsm},       {0, &tagged, RngHint::PcgDxsm},  {0, &untagged, std::nullopt},
      {0, &b24, RngHint::Philox4x64},    {0, &b32, RngHint::Xoshiro256pp}, {0, &empty, std::nullopt},
      {9, &b32, RngHint::Xoshiro256pp},  {-3, &b16, RngHint::PcgDxsm},    {1, &empty, std::nullopt},
  };
  for (const auto& c : cases) {
    auto rng = Rng::unmarshal_with_hint(static_cast<RngHint>(c.hint), *c.bytes);
    ASSERT_EQ(rng.has_value(), c.kind.has_value()) << c.hint << " " << c.bytes->size();
    if (rng) {
      EXPECT_EQ(rng->hint(), *c.kind) << c.hint << " " << c.bytes->size();
    }
  }
}

TEST(Rng, TaggedPcgStateEqualsPlainState) {
  Rng source = Rng::new_with_hint(RngHint::PcgDxsm, 0x0102030405060708ULL, 0x1112131415161718ULL);
  const auto plain = source.marshal();
  std::string tagged = "pcg:";
  tagged.append(plain.begin(), plain.end());
  // The "pcg:" prefix is only a marker: both readings give the same state and the same draws.
  auto a = Rng::unmarshal_with_hint(RngHint::RngUnknown, tagged);
  auto b = Rng::unmarshal_with_hint(RngHint::PcgDxsm, plain);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->marshal(), b->marshal());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a->uint64(), b->uint64());
}

TEST(Rng, SixteenBytesWithoutHintAreReadAsPcg) {
  Rng xoro = Rng::new_with_hint(RngHint::Xoroshiro128pp, 3, 4);
  // Without a hint 16 bytes always read as PCG, so a xoroshiro state can be restored only by
  // passing its hint.
  auto read = Rng::unmarshal_with_hint(RngHint::RngUnknown, xoro.marshal());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->hint(), RngHint::PcgDxsm);
}

TEST(Rng, PhiloxSeedingMarshalsKeyAndZeroCounter) {
  // Philox seeding stores the seed words as the key and a zero draw count.
  EXPECT_EQ(Rng::new_with_hint(RngHint::Philox4x64, 0xAB, 0xCD).marshal(), be_bytes({0xAB, 0xCD, 0}));
}

TEST(Rng, FillEqualsSingleDraws) {
  // Start points off and on block boundaries, lengths across the bulk paths' widths.
  for (int32_t h = 1; h <= 4; ++h) {
    for (int skip : {0, 1, 3, 4, 7}) {
      for (size_t length : {0, 1, 5, 16, 19, 20, 37, 100}) {
        Rng bulk = Rng::new_with_hint(static_cast<RngHint>(h), 0x51, 0x52);
        // single starts from the same state as bulk, so the two can be compared draw by draw.
        Rng single = bulk;
        // Start points 4 and 7 reach Philox block boundaries and positions past them before the
        // fill begins.
        for (int i = 0; i < skip; ++i) (void)bulk.uint64(), (void)single.uint64();
        std::vector<uint64_t> words(length);
        bulk.fill(words);
        for (size_t i = 0; i < length; ++i) ASSERT_EQ(words[i], single.uint64()) << h << " " << skip << " " << i;
        // fill must leave the same state as the single draws, so the next draw also agrees.
        EXPECT_EQ(bulk.marshal(), single.marshal());
        EXPECT_EQ(bulk.uint64(), single.uint64());
      }
    }
  }
}

TEST(Rng, HintNames) {
  EXPECT_EQ(rng_hint_name(RngHint::Philox4x64), "Philox4x64");
  EXPECT_EQ(rng_hint_name(RngHint::RngUnknown), "RngUnknown");
  // A value outside the enum is named by its decimal number.
  EXPECT_EQ(rng_hint_name(static_cast<RngHint>(-7)), "-7");
  // 0 and 5 are rejected as hints, while 4 maps to Xoroshiro128pp.
  EXPECT_FALSE(rng_hint_from_i32_valid(0));
  EXPECT_FALSE(rng_hint_from_i32_valid(5));
  EXPECT_EQ(rng_hint_from_i32_valid(4), RngHint::Xoroshiro128pp);
}

}  // namespace
}  // namespace morvenal::hv
