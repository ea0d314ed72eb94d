/*
 * Checks the binary hypervector measures and the bind operator against vectors whose segment
 * offsets are written out by hand. Because raw and offsets_with set one offset per segment,
 * overlap, Hamming distance and the Jaccard pair can be checked against exact counts. Sparkle and
 * Cyclone inputs cover model mismatches, inverse and identity. The bind tests check that operand
 * order, domain and pod leave the bound offsets unchanged, that an inverse cancels its operand,
 * and that each refusal has its fixed error text. The last test checks the mean overlap of
 * unrelated Sparkles statistically for every model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "hv/cyclone.h"
#include "hv/measures.h"
#include "hv/operators.h"

namespace morvenal::hv {
namespace {

// The five models that the loops below run over, so each rule is checked in every model.
const Model kModels[] = {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit, Model::Model256m14bit,
                         Model::Model4g16bit};

// Dereferences the result of from_offsets without checking it, so the offsets passed in must be
// accepted for model m.
SparseSegmented raw(Model m, const std::vector<uint32_t>& offsets) { return *SparseSegmented::from_offsets(m, offsets); }

// Builds one offset per segment by calling f with the segment index. cardinality(m) is the segment
// count, which is 256 for Model64k8bit in the cases below.
std::vector<uint32_t> offsets_with(Model m, uint32_t (*f)(uint64_t)) {
  std::vector<uint32_t> out(cardinality(m));
  for (uint64_t s = 0; s < out.size(); ++s) out[s] = f(s);
  return out;
}

TEST(Measures, EdgeCases) {
  const Model m = Model::Model64k8bit;
  // The ramp puts offset s in segment s. The shifted vector moves every offset up by one, so it
  // agrees with the ramp in no segment.
  const SparseSegmented ramp = raw(m, offsets_with(m, [](uint64_t s) { return uint32_t(s); }));
  const SparseSegmented shifted = raw(m, offsets_with(m, [](uint64_t s) { return uint32_t(s + 1); }));
  // Shares the first 128 offsets with the ramp.
  const SparseSegmented half = raw(m, offsets_with(m, [](uint64_t s) { return uint32_t(s < 128 ? s : s + 1); }));
  const SparseSegmented ident = SparseSegmented::identity(m);
  const double inf = std::numeric_limits<double>::infinity();
  // The expected values follow from the overlap. Hamming is 2 * (256 - overlap), distance is
  // hamming / overlap, and index is 1 - distance. For half shared, overlap 128 gives hamming 256,
  // distance 256 / 128 = 2 and index -1. Overlap 0 divides by zero, so the distance is infinity
  // and the index is minus infinity.
  struct Case {
    const char* what;
    const SparseSegmented& x;
    const SparseSegmented& y;
    uint32_t overlap;
    uint32_t hamming;
    double distance;
    double index;
  } cases[] = {
      {"self", ramp, ramp, 256, 0, 0.0, 1.0},
      {"identity with ramp (segment 0 has offset 0)", ident, ramp, 1, 510, 510.0, -509.0},
      {"disjoint", ramp, shifted, 0, 512, inf, -inf},
      {"half shared", ramp, half, 128, 256, 2.0, -1.0},
      {"identity with itself", ident, ident, 256, 0, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*hyper_binary::overlap(c.x, c.y), c.overlap) << c.what;
    EXPECT_EQ(*hyper_binary::hamming(c.x, c.y), c.hamming) << c.what;
    // Exact equality works here because every expected distance is a whole quotient or infinity.
    EXPECT_EQ(*hyper_binary::jaccard_distance(c.x, c.y), c.distance) << c.what;
    EXPECT_EQ(*hyper_binary::jaccard_index(c.x, c.y), c.index) << c.what;
  }
  // The same two rules must hold in every model: a vector fully overlaps itself, and its Hamming
  // distance to the identity is twice the segment count minus twice their overlap.
  for (Model big : kModels) {
    // Offsets 7 * s give an overlap with the identity that is not set by hand, so the Hamming
    // check is stated against the measured overlap.
    const SparseSegmented r = raw(big, offsets_with(big, [](uint64_t s) { return uint32_t(s * 7); }));
    EXPECT_EQ(*hyper_binary::overlap(r, r), cardinality(big));
    EXPECT_EQ(*hyper_binary::hamming(r, SparseSegmented::identity(big)),
              2 * cardinality(big) - 2 * *hyper_binary::overlap(r, SparseSegmented::identity(big)));
  }
}

// Two Sparkles of the same word in different models. Every measure must return the same
// invalid-argument error, and both hash caches must still be zero, so the refusal happens before
// any hash is filled in.
TEST(Measures, ModelMismatchIsRefusedBeforeComposing) {
  const HyperBinaryKind a(Sparkle::from_word(Model::Model64k8bit, Domain{}, "a"));
  const HyperBinaryKind b(Sparkle::from_word(Model::Model1m10bit, Domain{}, "a"));
  const HvError mismatch(Code::InvalidArgument, "model mismatch");
  EXPECT_EQ(hyper_binary::overlap(a, b).error(), mismatch);
  EXPECT_EQ(hyper_binary::hamming(a, b).error(), mismatch);
  EXPECT_EQ(hyper_binary::jaccard_distance(a, b).error(), mismatch);
  EXPECT_EQ(hyper_binary::jaccard_index(a, b).error(), mismatch);
  EXPECT_EQ(a.cached_hash(), 0u);
  EXPECT_EQ(b.cached_hash(), 0u);
  // Equality does not compare models: different content, different hash.
  EXPECT_FALSE(hyper_binary::equal(a, b));
}

// A Sparkle's core wrapped as SparseSegmented still equals the Sparkle. inverse keeps the kind tag
// of its input, and for a Sparkle it sets the exponent to -1.
TEST(Measures, EqualInverseIdentity) {
  const Sparkle s = Sparkle::from_word(Model::Model1m10bit, Domain::from_name("d"), "w");
  const HyperBinaryKind k(s);
  const SparseSegmented core(s.core());
  EXPECT_TRUE(hyper_binary::equal(k, core));
  const HyperBinaryKind inv = hyper_binary::inverse(k);
  EXPECT_EQ(inv.kind(), KindTag::Sparkle);
  EXPECT_EQ(inv.exponent(), -1);
  EXPECT_EQ(hyper_binary::inverse(core).kind(), KindTag::SparseSegmented);
  EXPECT_FALSE(hyper_binary::is_identity(k));
  EXPECT_TRUE(hyper_binary::is_identity(HyperBinaryKind(Sparkle::identity(Model::Model1m10bit))));
  // A Cyclone made with last argument 1 counts as the identity, and one made with 4 stays a
  // Cyclone under inverse.
  EXPECT_TRUE(hyper_binary::is_identity(HyperBinaryKind(*Cyclone::make(Model::Model1m10bit, Seed128::zero(), 1))));
  const HyperBinaryKind cyc(*Cyclone::make(Model::Model1m10bit, Seed128::zero(), 4));
  EXPECT_EQ(hyper_binary::inverse(cyc).kind(), KindTag::Cyclone);
}

TEST(BindCores, Rules) {
  const Domain d = Domain::from_name("bound");
  const Pod p = Pod::from_word("here");
  for (Model m : kModels) {
    const HvCore x = Sparkle::from_word(m, Domain{}, "x").core();
    // y is raised to the third power so the single-operand case can show that bind keeps the
    // exponent.
    const HvCore y = Sparkle::from_word(m, Domain{}, "y").power(3).core();
    const HvCore z = Sparkle::from_word(m, Domain::from_name("z"), "z").core();

    // With one operand, bind keeps the operand's exponent and stable hash but takes d and p as the
    // domain and pod.
    const HvCore one = *operators::bind(d, p, std::vector<HvCore>{y});
    EXPECT_EQ(one.exponent(), 3);
    EXPECT_EQ(one.stable_hash(), y.stable_hash());
    EXPECT_EQ(one.domain(), d);
    EXPECT_EQ(one.pod(), p);

    // x bound with its own inverse cancels to the identity, which still carries the requested
    // domain.
    const HvCore with_inverse = *operators::bind(d, p, std::vector<HvCore>{x, x.power(-1)});
    EXPECT_TRUE(with_inverse.is_identity());
    EXPECT_EQ(with_inverse.domain(), d);

    const HvCore xyz = *operators::bind(d, p, std::vector<HvCore>{x, y, z});
    EXPECT_EQ(xyz.exponent(), 1);
    // Other orders, bound under the default domain and pod, must give the same hash and offsets.
    // This shows that neither operand order nor the labels enter the offsets or the stable hash.
    for (const auto& order : {std::vector<HvCore>{z, x, y}, std::vector<HvCore>{y, z, x}}) {
      const HvCore other = *operators::bind(Domain{}, Pod{}, order);
      EXPECT_EQ(other.stable_hash(), xyz.stable_hash());
      EXPECT_EQ(other.offsets(), xyz.offsets());
    }
    // The identity vector is neutral.
    EXPECT_EQ(operators::bind(d, p, std::vector<HvCore>{x, HvCore::make(m, d, p, 1)})->offsets(), x.offsets());
    // Binding preserves overlap exactly.
    const SparseSegmented xz(*operators::bind(d, p, std::vector<HvCore>{x, z}));
    // Both sides share z, so this checks that binding with a common operand leaves the number of
    // agreeing segments unchanged.
    const SparseSegmented yz(*operators::bind(d, p, std::vector<HvCore>{y, z}));
    EXPECT_EQ(*hyper_binary::overlap(xz, yz), *hyper_binary::overlap(SparseSegmented(x), SparseSegmented(y)));
  }
}

// Each refusal is an invalid-argument error: an empty operand list, operands of different models,
// and a core whose packed offsets are only two bytes long for its model.
TEST(BindCores, Refusals) {
  const HvCore a = Sparkle::from_word(Model::Model64k8bit, Domain{}, "a").core();
  const HvCore b = Sparkle::from_word(Model::Model1m10bit, Domain{}, "b").core();
  EXPECT_EQ(operators::bind(Domain{}, Pod{}, {}).error(), HvError(Code::InvalidArgument, "bind: no operands"));
  EXPECT_EQ(operators::bind(Domain{}, Pod{}, std::vector<HvCore>{a, b}).error(),
            HvError(Code::InvalidArgument, "model mismatch"));
  const HvCore short_offsets =
      HvCore::make(Model::Model64k8bit, Domain{}, Pod{}, 1, PackedOffsets::copy_of(std::string_view("\x01\x02")));
  EXPECT_EQ(operators::bind(Domain{}, Pod{}, std::vector<HvCore>{a, short_offsets}).error(),
            HvError(Code::InvalidArgument, "offsets size mismatch"));
}

// Binds a vector of the first model and then a small vector on the same thread, with the large
// model first in one pass and the small one first in the other. The small result must be exact:
// offset 1 in every segment bound with itself gives offset 2 in all 256 segments, so offsets add
// per segment.
TEST(BindCores, LargeThenSmallModelOnOneThread) {
  for (Model first : {Model::Model4g16bit, Model::Model64k8bit}) {
    const HvCore big = Sparkle::from_word(first, Domain{}, "big").core();
    ASSERT_TRUE(operators::bind(Domain{}, Pod{}, std::vector<HvCore>{big, big}).ok());
    const Model m = Model::Model64k8bit;
    const SparseSegmented one = raw(m, offsets_with(m, [](uint64_t) { return 1u; }));
    const SparseSegmented two(*operators::bind(Domain{}, Pod{}, std::vector<HvCore>{one.core(), one.core()}));
    EXPECT_EQ(two.offsets_vec(), std::vector<uint32_t>(256, 2));
  }
}

// Two unrelated Sparkles share one segment on average (Poisson(1)), whatever the model.
TEST(Measures, UnrelatedSparklesOverlapOnceOnAverage) {
  // Model4g16bit stops once i == 100, so its mean is over 101 pairs. The divisor below must match
  // that count or the tolerance is off.
  constexpr int kPairs = 400;
  for (Model m : kModels) {
    uint64_t total = 0;
    for (int i = 0; i < kPairs; ++i) {
      const HyperBinaryKind a(Sparkle::from_seed(m, Domain::from_name("a"), i));
      const HyperBinaryKind b(Sparkle::from_seed(m, Domain::from_name("b"), i));
      total += *hyper_binary::overlap(a, b);
      if (m == Model::Model4g16bit && i == 100) break;  // large vectors: fewer pairs suffice
    }
    // The tolerance 5 / sqrt(n) is 0.25 for 400 pairs and about 0.50 for 101 pairs.
    const double pairs = m == Model::Model4g16bit ? 101.0 : kPairs;
    // Mean of n Poisson(1) draws: standard deviation 1/sqrt(n); allow five of them.
    EXPECT_NEAR(double(total) / pairs, 1.0, 5.0 / std::sqrt(pairs)) << static_cast<int>(m);
  }
}

}  // namespace
}  // namespace morvenal::hv
