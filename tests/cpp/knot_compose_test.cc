// A Knot's composed core beside the same binding done from copies of its parts' cores: the
// composition reads the parts in place, so every kind of part, the few-part and many-part paths,
// exponents and the identity result are compared here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv/bind.h"
#include "hv/composite_operators.h"
#include "hv/hyper_binary_kind.h"
#include "hv/lazy_composition.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

HyperBinaryKind raw(Model m, uint64_t seed) {
  // Random offsets from the seed, named by a pod that includes the seed, so each part differs.
  auto bytes = sparse_op::random_offsets(m, RngHint::Philox4x64, seed, 7);
  return SparseSegmented(HvCore::make(m, Domain::from_name("d"), Pod::from_word("p" + std::to_string(seed)), 1,
                                      PackedOffsets::copy_of(std::span<const uint8_t>(bytes))));
}

// The binding of copies of the parts' cores, named by the seed and raised to the exponent.
HvCore expected_core(Model m, const Seed128& seed, const std::vector<HyperBinaryKind>& parts, int32_t exponent) {
  // The parts' cores are copied and then bound, so the expectation never reads the parts in place.
  std::vector<HvCore> cores;
  for (const HyperBinaryKind& p : parts) cores.push_back(p.core());
  std::vector<std::span<const uint8_t>> operands;
  for (const HvCore& c : cores) operands.push_back(c.offsets().bytes());
  std::vector<uint8_t> bytes = operators::bind_raw(m, operands).value();
  const HvCore bound = HvCore::make(m, seed.domain, seed.pod, 1, PackedOffsets::copy_of(std::span<const uint8_t>(bytes)));
  // finish_compose applies the exponent that the Knot reports.
  return finish_compose(bound, exponent);
}

TEST(KnotCompose, ComposedCoreEqualsTheBindingOfCopiedPartCores) {
  // Every model from 1 to 5.
  for (int mi = 1; mi <= 5; ++mi) {
    const Model m = static_cast<Model>(mi);
    const HyperBinaryKind x = raw(m, 1), y = raw(m, 2);
    const HyperBinaryKind sparkle = Sparkle::make(m, Domain::from_name("s"), Pod::from_word("w"));
    const HyperBinaryKind knot = Knot::make(Seed128::zero(), {x, y}).value();
    const HyperBinaryKind parcel = Parcel::make(Seed128::zero(), {x, y, sparkle}).value();
    const HyperBinaryKind learner = Learner::make(m, Seed128::zero(), &y).value();
    const HyperBinaryKind x_inverse = x.power(-1).value();
    std::vector<HyperBinaryKind> many;
    for (uint64_t s = 3; s < 10; ++s) many.push_back(raw(m, s));
    const Seed128 named{Domain::from_name("knots"), Pod::from_word("k")};
    // Raising to the segment size gives the identity, as the last case expects.
    const uint32_t segment = segment_size(m);
    const struct {
      std::string what;
      Seed128 seed;
      std::vector<HyperBinaryKind> parts;
      int64_t power;
    } cases[] = {
        {"two raw parts", Seed128::zero(), {x, y}, 1},
        {"one part", named, {x}, 1},
        {"a part and its inverse", Seed128::zero(), {x, x_inverse}, 1},
        {"many parts", named, many, 1},
        {"composite and learner parts", named, {sparkle, knot, parcel, learner, x}, 1},
        {"powered", named, {x, y}, -3},
        {"powered to the identity", Seed128::zero(), {x, y}, segment},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE("model " + std::to_string(mi) + ": " + c.what);
      // made.exponent(), not c.power, feeds the expectation, so the test does not assume how the
      // exponent is stored.
      const Knot made = Knot::make(c.seed, c.parts).value().power(c.power).value();
      const HvCore got = made.core();
      const HvCore want = expected_core(m, c.seed, c.parts, made.exponent());
      EXPECT_EQ(got.stable_hash(), want.stable_hash());
      EXPECT_EQ(got.offsets(), want.offsets());
      EXPECT_EQ(got.is_identity(), want.is_identity());
      EXPECT_EQ(got.exponent(), want.exponent());
      EXPECT_EQ(got.domain(), c.seed.domain);
      EXPECT_EQ(got.pod(), c.seed.pod);
      // The Knot's own hash must equal that of its composed core.
      EXPECT_EQ(made.stable_hash(), want.stable_hash());
    }
  }
}

}  // namespace
}  // namespace morvenal::hv
