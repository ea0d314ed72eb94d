/*
 * Checks two lazy-composition helpers. finish_compose raises a core to an exponent, and
 * composite_power_exponent multiplies a composite's exponent by a power or refuses it. Each test
 * walks a table of cases and tags every failure with its case, so one run reports every mismatch.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hv/lazy_composition.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

TEST(LazyComposition, FinishCompose) {
  const Model m = Model::Model1m10bit;
  const Domain d = Domain::from_name("d");
  const Pod p = Pod::from_word("p");
  auto bytes = sparse_op::random_offsets(m, RngHint::Philox4x64, 3, 4);
  const HvCore x = HvCore::make(m, d, p, 1, PackedOffsets::copy_of(std::span<const uint8_t>(bytes)));
  const HvCore ident = HvCore::make(m, d, p, 1);
  // Each case holds a reference to its core, so the table must not outlive x and ident. Identity
  // results are checked only by flag and metadata, never by offsets.
  const struct {
    const char* what;
    const HvCore& core;
    int32_t exponent;
    bool identity;
    int32_t result_exponent;
  } cases[] = {
      {"exponent 1", x, 1, false, 1},
      {"exponent -1", x, -1, false, -1},
      {"exponent S", x, 1024, true, 1},
      {"identity core, exponent 5", ident, 5, true, 1},
  };
  for (const auto& c : cases) {
    // For "exponent -1" the result keeps exponent -1 and has the offsets of x.power(-1). For
    // "exponent S" and for the identity core raised to 5, the result is the identity with exponent
    // 1.
    const HvCore r = finish_compose(c.core, c.exponent);
    EXPECT_EQ(r.is_identity(), c.identity) << c.what;
    EXPECT_EQ(r.exponent(), c.result_exponent) << c.what;
    EXPECT_EQ(r.domain(), d) << c.what;
    EXPECT_EQ(r.pod(), p) << c.what;
    if (!c.identity) {
      EXPECT_EQ(r.offsets(), c.core.power(c.exponent).offsets()) << c.what;
    }
  }
  // The input's own exponent and hash are ignored.
  const HvCore powered = x.power(3);
  // powered already has exponent 3, yet the result reports exponent 1. The requested exponent
  // replaces the input's exponent rather than multiplying it.
  EXPECT_EQ(finish_compose(powered, 1).exponent(), 1);
  EXPECT_EQ(finish_compose(powered, 1).stable_hash(), powered.stable_hash());
}

TEST(LazyComposition, CompositePowerExponent) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // The cases fit a product taken modulo 2^32 that is refused when it comes to zero. 2*((1<<32)+3)
  // wraps to 6, 65536*65536 wraps to 0, and kMin*-1 wraps back to kMin.
  const struct {
    int32_t exponent;
    int64_t p;
    bool refused;
    int32_t product;
  } cases[] = {
      {1, 0, true, 0},
      {1, int64_t{1} << 32, true, 0},
      {65536, 65536, true, 0},
      {-3, 0, true, 0},
      {1, 1, false, 1},
      {-3, 2, false, -6},
      {-1, -1, false, 1},
      {kMin, -1, false, kMin},
      {2, (int64_t{1} << 32) + 3, false, 6},
      {3, std::numeric_limits<int64_t>::min(), true, 0},
  };
  for (const auto& c : cases) {
    // "Knot" is only the type name quoted in the refusal message.
    const auto r = composite_power_exponent("Knot", c.exponent, c.p);
    ASSERT_EQ(!r.ok(), c.refused) << c.exponent << " * " << c.p;
    if (c.refused) {
      EXPECT_EQ(r.error(), HvError(Code::InvalidArgument, "Knot has no identity-vector concept: Power(0) unsupported"));
    } else {
      EXPECT_EQ(*r, c.product) << c.exponent << " * " << c.p;
    }
  }
}

}  // namespace
}  // namespace morvenal::hv
