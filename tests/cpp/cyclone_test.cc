/*
 * Checks the Cyclone kind under one model: which periods make accepts or refuses and with what
 * error, and the offsets it draws for period 1, a full period, a zero seed and a seeded period. It
 * also covers how power treats exponents, the wire reader's refusal order and fmt's text forms.
 * offset_of reads a single segment's offset back out of a core's packed offsets, and every offset
 * check goes through it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hv/bit_ops.h"
#include "hv/cyclone.h"
#include "hv/sparkle.h"

namespace morvenal::hv {
namespace {

const Model kModel = Model::Model64k8bit;

// A seed with a named domain and pod; Seed128::zero() gives the sawtooth cases instead.
Seed128 named_seed() { return Seed128{Domain::from_name("circle"), Pod::from_word("hours")}; }

uint32_t offset_of(const HvCore& core, uint64_t segment) {
  // raw_batch_get reads four offsets starting from a multiple of 4: segment 6 reads the batch at 4
  // and takes its entry 2.
  return bit_ops::raw_batch_get(core.model(), core.offsets().bytes(), segment & ~uint64_t{3})[segment & 3];
}

TEST(Cyclone, PeriodChecks) {
  // Powers of two from 1 up to 256, the segment size S of this model, as the ramp below shows.
  for (uint64_t period = 1; period <= 256; period *= 2) {
    EXPECT_TRUE(Cyclone::make(kModel, named_seed(), period).ok()) << period;
  }
  struct Case {
    uint64_t period;
    const char* message;
  } refused[] = {{0, "period==0"},
                 {3, "impossible periodic vector"},
                 {100, "impossible periodic vector"},
                 {512, "impossible periodic vector"},
                 {uint64_t(int64_t{-1}), "impossible periodic vector"}};
  // 0 has its own text; 3 and 100 are not powers of two, and 512 and the largest uint64_t exceed
  // S.
  for (const auto& c : refused) {
    auto r = Cyclone::make(kModel, named_seed(), c.period);
    ASSERT_FALSE(r.ok()) << c.period;
    EXPECT_EQ(r.error(), HvError(Code::InvalidArgument, c.message));
  }
}

TEST(Cyclone, Offsets) {
  // Period 1: every offset is 0.
  EXPECT_TRUE(Cyclone::make(kModel, named_seed(), 1)->is_identity());
  // Period S with a seed: the same draw as the Sparkle of the same name.
  for (Model m : {Model::Model64k8bit, Model::Model1m10bit, Model::Model4g16bit}) {
    const Seed128 seed = named_seed();
    Cyclone c = *Cyclone::make(m, seed, segment_size(m));
    EXPECT_EQ(c.core().offsets(), Sparkle::make(m, seed.domain, seed.pod).core().offsets());
  }
  // The sawtooth: segment i has offset i * S / period.
  const HvCore ramp = Cyclone::make(kModel, Seed128::zero(), 256)->core();
  const HvCore alternating = Cyclone::make(kModel, Seed128::zero(), 2)->core();
  for (uint64_t i = 0; i < 256; ++i) {
    EXPECT_EQ(offset_of(ramp, i), i);
    EXPECT_EQ(offset_of(alternating, i), i % 2 == 0 ? 0u : 128u);
  }
  // Random multiples of the step.
  const HvCore step4 = Cyclone::make(kModel, named_seed(), 4)->core();
  // A seeded period 4 may shift the offsets, but every offset stays a multiple of 256 / 4 = 64.
  for (uint64_t i = 0; i < 256; ++i) EXPECT_EQ(offset_of(step4, i) % 64, 0u);
}

TEST(Cyclone, PowerRules) {
  const Cyclone c = *Cyclone::make(kModel, named_seed(), 8);
  auto to_period = c.power(8);
  ASSERT_TRUE(to_period.ok());
  EXPECT_EQ(to_period->exponent(), 8);
  // Raising to the period gives the identity even though the exponent stays 8, and 9 = 8 + 1 draws
  // c's offsets again.
  EXPECT_TRUE(to_period->is_identity());
  EXPECT_EQ(c.power(9)->core().offsets(), c.core().offsets());
  // Exponents multiply: -3 × 2 = -6.
  EXPECT_EQ(c.power(-3)->power(2)->exponent(), -6);
  // Raising by 1 gives an equal Cyclone with a fresh lazy core, composed only when used.
  const Cyclone same = *c.power(1);
  EXPECT_FALSE(same.lazy().shares_with(c.lazy()));
  EXPECT_FALSE(same.lazy().is_filled());
  EXPECT_EQ(same.exponent(), 1);
  EXPECT_EQ(same.period(), c.period());
  EXPECT_EQ(same.stable_hash(), c.stable_hash());
  const HvError refusal(Code::InvalidArgument, "Cyclone has no identity-vector concept: Power(0) unsupported");
  // Each of these exponents has all 32 low bits zero: 0, 2^32 and -2^32.
  for (int64_t p : {int64_t{0}, int64_t{1} << 32, -(int64_t{1} << 32)}) {
    auto r = c.power(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), refusal);
  }
  // A product that wraps to 0 in 32 bits is refused as well.
  EXPECT_FALSE(c.power(65536)->power(65536).ok());
}

// The reader checks in its fixed order: model, exponent, payload, period; the first failure wins.
TEST(Cyclone, WireReaderRefusalOrder) {
  // Builds a bare message with the given model and exponent, adding a cyclone payload only when a
  // period is given.
  const auto message = [](int32_t model, std::optional<int32_t> exponent, std::optional<int32_t> period) {
    proto::HyperBinaryProto m;
    m.hint = 8;
    m.model = model;
    m.exponent = exponent;
    if (period) m.cyclone = proto::CyclonePayload{*period};
    return m;
  };
  const struct {
    proto::HyperBinaryProto m;
    HvError error;
  } cases[] = {
      {message(0, 0, std::nullopt), {Code::FailedPrecondition, "unknown model"}},
      {message(1, 0, std::nullopt), {Code::FailedPrecondition, "exponent=0 (identity sentinel) is unsupported"}},
      {message(1, 0, 3), {Code::FailedPrecondition, "exponent=0 (identity sentinel) is unsupported"}},
      {message(1, 2, std::nullopt), {Code::FailedPrecondition, "missing cyclone payload"}},
      {message(1, 2, 0), {Code::InvalidArgument, "period==0"}},
      {message(1, 2, 3), {Code::InvalidArgument, "impossible periodic vector"}},
      {message(1, 2, -1), {Code::InvalidArgument, "impossible periodic vector"}},
  };
  // Structural refusals come with FailedPrecondition, while period refusals keep make's
  // InvalidArgument; message(1, 0, 3) fails on its exponent even though its period is bad too.
  for (const auto& c : cases) {
    const auto r = Cyclone::from_proto(c.m);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // A period that fits with an exponent: the Cyclone raised to it.
  const auto read = Cyclone::from_proto(message(1, -3, 256));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->exponent(), -3);
  // The message sets no seed, and the text reports sawtooth, as Seed128::zero() does below.
  EXPECT_EQ(read->fmt(), "🌀(p=256, sawtooth, exp=-3)");
}

TEST(Cyclone, TextForms) {
  struct Case {
    Cyclone c;
    std::string text;
  } cases[] = {
      {*Cyclone::make(kModel, named_seed(), 16), "\xF0\x9F\x8C\x80(p=16)"},
      {*Cyclone::make(kModel, named_seed(), 16)->power(3), "🌀(p=16, exp=3)"},
      {*Cyclone::make(kModel, Seed128::zero(), 256), "🌀(p=256, sawtooth)"},
      {*Cyclone::make(kModel, Seed128::zero(), 2)->power(-1), "🌀(p=2, sawtooth, exp=-1)"},
  };
  // A named seed leaves sawtooth out of the text, and an exponent of 1 leaves exp out.
  for (auto& c : cases) EXPECT_EQ(c.c.fmt(), c.text);
}

}  // namespace
}  // namespace morvenal::hv
