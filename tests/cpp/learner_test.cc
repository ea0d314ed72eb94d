// Learners: list mode, spilling, buffer mode, member sets, the support measures, the cached replay
// and the wire form with its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/hyper_binary_kind.h"
#include "hv/learner.h"
#include "hv/measures.h"
#include "hv/overlap.h"
#include "hv/sparse_operation.h"
#include "packed_test_util.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {
namespace {

// Default model for most tests; the bare numbers below (256 segments, a list capacity of 8) are
// the ones this model gives.
const Model kModel = Model::Model64k8bit;

// The same word and model always give the same vector, which lets tests repeat an observation by
// calling this again, as the wire test does with "a".
HyperBinaryKind word(const std::string& w, Model model = kModel) { return Sparkle::from_word(model, Domain{}, w); }
Seed128 seed(const char* d, const char* p) { return Seed128{Domain::from_name(d), Pod::from_word(p)}; }
// Every test learner from here carries the domain "learn", which later checks compare against the
// domain of the current core.
Learner fresh(Model model = kModel) { return Learner::untrained(model, seed("learn", "er")); }

// Counts the segments where two cores hold the same offset; the result is dereferenced unchecked,
// so callers pass cores of one model.
uint32_t overlap_of(const HvCore& a, const HvCore& b) {
  return *hyper_binary::overlap_raw(a.model(), a.offsets().bytes(), b.offsets().bytes());
}

// An empty learner: margin at the full 256, estimate 0, an identity core named by the learner's
// own domain, and both measures refused by name.
TEST(Learner, Untrained) {
  const Learner l = fresh();
  EXPECT_EQ(l.fmt(), "💫{,age=0}");
  EXPECT_EQ(l.diversity_margin(), 256u);
  EXPECT_EQ(l.unique_estimated(), 0.0);
  EXPECT_TRUE(l.core().is_identity());
  EXPECT_EQ(l.core().domain(), Domain::from_name("learn"));
  EXPECT_EQ(l.support(word("a")).error().message, "Support() called for untrained Learner");
  EXPECT_EQ(l.weight(word("a")).error().message, "Weight() called for untrained Learner");
  // Lazily equal to the identity raw vector of its model: both known hashes are the identity's.
  EXPECT_TRUE(HyperBinaryKind(l).equal_lazy(HyperBinaryKind(SparseSegmented::identity(kModel))));
  // The list capacity is how many distinct entries a learner keeps before it spills, 8 here as the
  // next test relies on.
  EXPECT_EQ(list_capacity(Model::Model64k8bit), 8u);
  EXPECT_EQ(list_capacity(Model::Model4g16bit), 4096u);
}

TEST(Learner, ListModeCountsEqualObservations) {
  Learner l = fresh();
  const HyperBinaryKind a = word("a");
  ASSERT_TRUE(l.bundle(a).ok());
  // One entry: the current core is the observation's own, with its name.
  EXPECT_EQ(l.core().offsets(), a.core().offsets());
  // While listing, the core takes the observation's empty Domain{}, not "learn"; after a spill the
  // learner's own domain shows instead.
  EXPECT_EQ(l.core().domain(), Domain{});
  EXPECT_EQ(l.stable_hash(), a.stable_hash());
  // Bundling an equal vector raises the weight of the existing entry instead of adding one, and
  // age counts total weight: one entry, weight 2, age 2.
  ASSERT_TRUE(l.bundle(a).ok());
  EXPECT_EQ(l.entries().size(), 1u);
  EXPECT_EQ(l.weights(), std::vector<uint64_t>{2});
  EXPECT_EQ(l.age(), 2u);
  // Weight 0 changes nothing; another model is refused even then, and nothing changes.
  ASSERT_TRUE(l.bundle_multiple(word("b"), 0).ok());
  EXPECT_EQ(l.entries().size(), 1u);
  EXPECT_EQ(l.bundle_multiple(word("b", Model::Model1m10bit), 0).error().message, "mismatched model");
  // Plain bundle reports the refusal with the FailedPrecondition code.
  EXPECT_EQ(l.bundle(word("b", Model::Model1m10bit)).error().code, Code::FailedPrecondition);
  EXPECT_EQ(l.age(), 2u);
  // Learner::make with a first observation of another model fails with its own message, "model
  // mismatch", distinct from bundle's "mismatched model".
  EXPECT_EQ(Learner::make(kModel, Seed128{}, &static_cast<const HyperBinaryKind&>(word("x", Model::Model1m10bit)))
                .error()
                .message,
            "model mismatch");
  // The margin of a listing learner: S / entries rounded.
  ASSERT_TRUE(l.bundle(word("b")).ok());
  ASSERT_TRUE(l.bundle(word("c")).ok());
  // Three entries after b and c: 256 / 3 = 85.3 rounds to 85, while the estimate in list mode is
  // just the entry count.
  EXPECT_EQ(l.diversity_margin(), 85u);
  EXPECT_EQ(l.unique_estimated(), 3.0);
}

TEST(Learner, NinthDistinctObservationSpills) {
  Learner l = fresh();
  std::vector<HyperBinaryKind> seen;
  for (int i = 0; i < 8; ++i) {
    seen.push_back(word("w" + std::to_string(i)));
    ASSERT_TRUE(l.bundle(seen.back()).ok());
  }
  // Eight distinct words exactly fill the capacity of 8, so the learner is still listing.
  EXPECT_EQ(l.entries().size(), 8u);
  EXPECT_FALSE(l.in_buffer_mode());
  // What the spill must give: the list replayed with the learner's generator, then the ninth
  // observation overwriting R(256 * 1 / 9) = 28 segments drawn from the same generator.
  const HvCore before = l.view_core();
  // A copy of the generator, so the expected replay draws the same numbers the learner's own spill
  // will draw, leaving the learner untouched.
  Rng rng = l.rng();
  std::vector<uint8_t> expected = replay_list(kModel, l.entries(), l.weights(), rng);
  EXPECT_EQ(std::vector<uint8_t>(before.offsets().bytes().begin(), before.offsets().bytes().end()), expected);
  const HyperBinaryKind ninth = word("w8");
  // Identity permutation; replace_segments shuffles it in place as it picks segments.
  std::vector<uint32_t> perm(256);
  for (uint32_t i = 0; i < 256; ++i) perm[i] = i;
  EXPECT_EQ(share_of_segments(1, 9, 256), 28u);
  // The ninth observation has weight 1 out of a new total of 9, so from position 0 it takes 28
  // segments, continuing the generator right after the replay's draws.
  replace_segments(expected, rng, kModel, perm, 0, 28, 256, ninth.core().offsets().bytes());
  ASSERT_TRUE(l.bundle(ninth).ok());
  EXPECT_TRUE(l.in_buffer_mode());
  // The spill empties the list, but age keeps the total weight, now 9.
  EXPECT_TRUE(l.entries().empty());
  EXPECT_EQ(l.age(), 9u);
  EXPECT_EQ(*l.buffer(), expected);
  // The hash equals that of a core made with empty Domain{} and Pod{}, yet the domain is "learn"
  // just below, so this hash follows the offsets and not the name.
  EXPECT_EQ(l.core().stable_hash(), HvCore::make(kModel, Domain{}, Pod{}, 1, PackedOffsets::copy_of(std::span<const uint8_t>(expected))).stable_hash());
  // After a spill the stored margin is the overlap of the new buffer with the last observation,
  // minus one.
  EXPECT_EQ(l.stored_diversity_margin(), overlap_of(l.core(), ninth.core()) - 1);
  EXPECT_EQ(l.core().domain(), Domain::from_name("learn"));
}

// The shuffle as written plainly: one draw per four picks, bits 0-15, 16-31, 32-47, 48-63 in turn,
// the grouping restarting at every call.
uint64_t plain_picks(Rng& rng, std::vector<uint32_t>& perm, uint64_t start, uint64_t count, uint64_t limit) {
  const uint64_t end = std::min(limit, start + count);
  uint64_t r = 0;
  for (uint64_t i = start; i < end; ++i) {
    // The group counter is i - start, so each call begins with a fresh draw: start 5 and count 3
    // draw at 5, then use r >> 16 at 6 and r >> 32 at 7.
    r = (i - start) % 4 == 0 ? rng.uint64() : r >> 16;
    // Taking r modulo 65536 keeps only 16 bits; the further modulo limit - i keeps the partner
    // inside [i, limit).
    std::swap(perm[i], perm[i + (r % 65536) % (limit - i)]);
  }
  return end;
}

TEST(Learner, PicksFollowThePlainShuffle) {
  for (RngHint hint : {RngHint::Xoshiro256pp, RngHint::PcgDxsm, RngHint::Philox4x64, RngHint::Xoroshiro128pp}) {
    Rng a = Rng::new_with_hint(hint, 3, 4);
    // A copy, so both generators start from the same state.
    Rng b = a;
    for (uint64_t limit : {256u, 4096u, 65536u}) {
      std::vector<uint32_t> pa(limit), pb(limit);
      for (uint32_t i = 0; i < limit; ++i) pa[i] = pb[i] = i;
      uint64_t sa = 0, sb = 0;
      // Counts 0 and 1 check empty and single runs; the final count of limit overshoots and must
      // clamp at limit.
      for (uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{5}, limit / 3, uint64_t{7}, limit}) {
        sa = pick_segments(a, pa, sa, count, limit);
        sb = plain_picks(b, pb, sb, count, limit);
        ASSERT_EQ(sa, sb);
        ASSERT_EQ(pa, pb);
        // Comparing marshalled states shows both sides made the same number of draws, not just the
        // same swaps.
        ASSERT_EQ(a.marshal(), b.marshal());
      }
      EXPECT_EQ(sa, limit);
    }
  }
}

// replace_segments writes the source's offsets into the picked segments, or offset 0 when the
// source is empty, for every model.
TEST(Learner, ReplacedSegmentsTakeTheSourceOffsets) {
  std::mt19937_64 gen(11);
  for (Model model : testing::kAllModels) {
    const uint64_t s = cardinality(model);
    for (bool empty_source : {false, true}) {
      std::vector<uint8_t> buffer = testing::random_packed(model, gen);
      // An empty source stands for no vector at all; picked segments then get offset 0.
      const std::vector<uint8_t> source = empty_source ? std::vector<uint8_t>{} : testing::random_packed(model, gen);
      std::vector<uint8_t> expected = buffer;
      Rng rng = Rng::new_with_hint(RngHint::Philox4x64, 1, 1);
      std::vector<uint32_t> perm(s);
      for (uint32_t i = 0; i < s; ++i) perm[i] = i;
      // Starts at position 3 and picks s / 3 segments; the returned end bounds which permutation
      // slots were picked.
      const uint64_t end = replace_segments(buffer, rng, model, perm, 3, s / 3, s, source);
      // Only slots picked in this call change; the buffer's other segments keep their old offsets.
      for (uint64_t j = 3; j < end; ++j) {
        bit_ops::set_offset(model, expected, perm[j], empty_source ? 0 : bit_ops::get_offset(model, source, perm[j]));
      }
      EXPECT_EQ(buffer, expected) << static_cast<int>(model);
    }
  }
}

TEST(Learner, ViewCoreEqualsSpillAndIsRecomputedAfterChanges) {
  Learner l = fresh(Model::Model1m10bit);
  for (const char* w : {"a", "b", "c"}) ASSERT_TRUE(l.bundle(word(w, Model::Model1m10bit)).ok());
  const HvCore three = l.view_core();
  EXPECT_EQ(l.core().stable_hash(), three.stable_hash());  // served from the cache
  // A weight change alone changes the replay too.
  Learner heavier = l;
  // Weight 5 on an existing entry keeps three entries but changes the replay, so a cached core has
  // to be recomputed.
  ASSERT_TRUE(heavier.bundle_multiple(word("c", Model::Model1m10bit), 5).ok());
  EXPECT_EQ(heavier.entries().size(), 3u);
  EXPECT_NE(heavier.core().stable_hash(), three.stable_hash());
  // A copy of the generator replays the list exactly as the learner does.
  Rng replay = heavier.rng();
  EXPECT_EQ(heavier.core().offsets().view(),
            PackedOffsets::copy_of(std::span<const uint8_t>(replay_list(Model::Model1m10bit, heavier.entries(),
                                                                         heavier.weights(), replay)))
                .view());
  Learner copy = l;
  ASSERT_TRUE(l.bundle(word("d", Model::Model1m10bit)).ok());
  const HvCore four = l.core();
  EXPECT_NE(four.stable_hash(), three.stable_hash());
  ASSERT_TRUE(copy.bundle(word("d", Model::Model1m10bit)).ok());
  // Copies given the same observation stay lazily equal while both still list.
  EXPECT_TRUE(HyperBinaryKind(copy).equal_lazy(HyperBinaryKind(l)));
  // Spilling turns the cached replay into the buffer, so the core hash does not change.
  l.spill();
  EXPECT_EQ(l.core().stable_hash(), four.stable_hash());
  // Copies fed the same observations stay equal.
  copy.spill();
  EXPECT_EQ(*copy.buffer(), *l.buffer());
  // In buffer mode both copies draw the same segments, so further bundles stay in step.
  ASSERT_TRUE(l.bundle(word("e", Model::Model1m10bit)).ok());
  ASSERT_TRUE(copy.bundle(word("e", Model::Model1m10bit)).ok());
  EXPECT_EQ(l.core().stable_hash(), copy.core().stable_hash());
}

TEST(Learner, LazyEqualityNeverCallsDifferentVectorsEqual) {
  // The two learners differ only in the domain of their seed.
  Learner x = Learner::untrained(kModel, seed("x", ""));
  Learner y = Learner::untrained(kModel, seed("y", ""));
  for (Learner* l : {&x, &y}) {
    ASSERT_TRUE(l->bundle(word("a")).ok());
  }
  // One entry: the current core is the entry itself, whatever the generator.
  EXPECT_TRUE(HyperBinaryKind(x).equal_lazy(HyperBinaryKind(y)));
  for (Learner* l : {&x, &y}) {
    ASSERT_TRUE(l->bundle(word("b")).ok());
  }
  // Two entries are replayed with each learner's own generator.
  EXPECT_NE(x.stable_hash(), y.stable_hash());
  EXPECT_FALSE(HyperBinaryKind(x).equal_lazy(HyperBinaryKind(y)));
  // A copied learner is lazily equal to its source.
  EXPECT_TRUE(HyperBinaryKind(x).equal_lazy(HyperBinaryKind(Learner(x))));
}

TEST(Learner, SharedReadsFromSeveralThreads) {
  Learner l = fresh(Model::Model1m10bit);
  for (const char* w : {"a", "b", "c", "d"}) ASSERT_TRUE(l.bundle(word(w, Model::Model1m10bit)).ok());
  // The expected hash is computed on a copy, so l itself is first read inside the threads.
  const uint64_t expected = Learner(l).view_core().stable_hash();
  std::vector<std::thread> threads;
  // Atomic because four threads may increment it at once.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // Two reads per loop on a learner with four entries: the hash and the support of one of
        // its own observations.
        if (l.stable_hash() != expected || !l.support(word("a", Model::Model1m10bit)).ok()) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Learner, TwoMemberSetSplitsTheSegments) {
  Learner l = fresh();
  const HyperBinaryKind a = word("a"), b = word("b");
  // A two-member set goes straight to buffer mode from a listing learner and counts as one
  // observation, age 1.
  ASSERT_TRUE(l.bundle_set(*UniformSet::make({a, b})).ok());
  EXPECT_TRUE(l.in_buffer_mode());
  EXPECT_EQ(l.age(), 1u);
  const uint32_t from_a = overlap_of(l.core(), a.core());
  const uint32_t from_b = overlap_of(l.core(), b.core());
  const uint32_t both = overlap_of(a.core(), b.core());
  // 128 segments each, from one permutation; segments where a and b agree count for both.
  EXPECT_EQ(from_a + from_b, 256u + both);
  // a keeps at least its own 128 segments, and at most those plus the ones where b agrees with it.
  EXPECT_GE(from_a, 128u);
  EXPECT_LE(from_a, 128u + both);
  // A one-member set bundles like `bundle`.
  Learner single = fresh();
  // A one-member set stays in list mode with a single entry.
  ASSERT_TRUE(single.bundle_set(*UniformSet::make({a})).ok());
  EXPECT_FALSE(single.in_buffer_mode());
  EXPECT_EQ(single.entries().size(), 1u);
  // Another model is refused.
  EXPECT_EQ(l.bundle_set(*UniformSet::make({word("a", Model::Model1m10bit)})).error().message, "mismatched model");
  // Negative weights never give overlapping or out-of-range runs.
  Learner odd = fresh();
  // Weights -1, 3, -1 give running sums -1, 2, 1; whatever the weights, age rises by only one.
  ASSERT_TRUE(odd.bundle_set(*WeightedSet::make({-1, 3, -1}, {a, b, word("c")})).ok());
  EXPECT_EQ(odd.age(), 1u);
}

// A member set bundled into a trained learner, worked out as the steps read: boundaries at
// R(cum / (age + 1) * S), one run per moved boundary, all runs from one permutation.
TEST(Learner, SetBundleFollowsTheCumulativeBoundaries) {
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit}) {
    const uint64_t s = cardinality(model);
    const std::vector<HyperBinaryKind> members = {word("p", model), word("q", model), word("r", model),
                                                  word("t", model)};
    // The third member's boundary does not move, so it gets no segments.
    const WeightedSet set = *WeightedSet::make({0.5, 0.3, 0.0, 0.2}, members);
    const std::vector<double>& weights = set.weights();
    const HvCore start = Sparkle::from_word(model, Domain{}, "stored").core();
    const std::vector<uint8_t> stored(start.offsets().bytes().begin(), start.offsets().bytes().end());
    // Buffer mode from stored state at age 3, margin 0, with a seeded generator the check below
    // rebuilds.
    Learner l = *Learner::full(model, seed("s", "t"), 3, 0, Rng::new_with_hint(RngHint::Xoshiro256pp, 5, 6), stored);
    ASSERT_TRUE(l.bundle_set(set).ok());

    Rng rng = Rng::new_with_hint(RngHint::Xoshiro256pp, 5, 6);
    std::vector<uint8_t> expected = stored;
    std::vector<uint32_t> perm(s);
    for (uint32_t i = 0; i < s; ++i) perm[i] = i;
    double cum = 0.0;
    uint64_t prev = 0, at = 0;
    for (size_t m = 0; m < members.size(); ++m) {
      cum = cum + weights[m];
      // Age 3 makes the divisor 4. For 256 segments the running sums 0.5, 0.8, 0.8 and 1.0 give
      // boundaries 32, 51, 51 and 64, so the runs are 32, 19, none and 13.
      const uint64_t e = std::min<uint64_t>(static_cast<uint64_t>(std::round(cum / 4.0 * static_cast<double>(s))), s);
      // An unmoved boundary skips the member without drawing, so the generator stays in step.
      if (e == prev) continue;
      // Each run continues in the same permutation from at, so no segment is picked twice.
      const uint64_t end = plain_picks(rng, perm, at, e - prev, s);
      const HvCore source = members[m].core();
      for (uint64_t j = at; j < end; ++j) {
        bit_ops::set_offset(model, expected, perm[j], bit_ops::get_offset(model, source.offsets().bytes(), perm[j]));
      }
      at = end;
      prev = e;
    }
    // The last boundary is round(1.0 / 4 * s), so in all s / 4 segments are overwritten.
    EXPECT_EQ(at, s / 4);
    EXPECT_EQ(*l.buffer(), expected);
    // Equal generator states show the learner made exactly the draws traced here.
    EXPECT_EQ(l.rng().marshal(), rng.marshal());
    EXPECT_EQ(l.age(), 4u);
    // The stored margin is measured against the last member that got segments, here "t".
    EXPECT_EQ(l.stored_diversity_margin(), overlap_of(l.core(), members.back().core()) - 1);
  }
}

TEST(Learner, SupportAndWeight) {
  Learner l = fresh();
  const HyperBinaryKind a = word("a");
  ASSERT_TRUE(l.bundle(a).ok());
  // The numbers fit overlap minus one: full agreement over 256 segments gives 255, and below one
  // shared segment gives 0.
  EXPECT_EQ(*l.support(a), 255u);
  // With a single observation its share of the weight is all of it, 1.0.
  EXPECT_EQ(l.weight(a)->second, 1.0);
  EXPECT_EQ(l.support(word("a", Model::Model1m10bit)).error().message, "mismatched model");
  // A probe sharing one segment has support 0.
  std::vector<uint32_t> offsets = SparseSegmented(a.core()).offsets_vec();
  // Every offset but the first is shifted, so the probe shares only its first segment with the
  // learner.
  for (size_t i = 1; i < offsets.size(); ++i) offsets[i] += 1;
  EXPECT_EQ(*l.support(*SparseSegmented::from_offsets(kModel, offsets)), 0u);
}

TEST(Learner, BufferModeFromStoredState) {
  const std::vector<uint8_t> buffer = [] {
    const HvCore c = Sparkle::from_word(kModel, Domain{}, "stored").core();
    return std::vector<uint8_t>(c.offsets().bytes().begin(), c.offsets().bytes().end());
  }();
  const struct {
    uint64_t age;
    std::optional<std::span<const uint8_t>> buffer;
    uint32_t margin;
    const char* message;
  } refusals[] = {
      {1, buffer, 0, "age<2: use Learner::new"},
      {2, std::nullopt, 0, "buffer required when age >= 2"},
      {2, std::span<const uint8_t>(buffer).first(10), 0, "buffer size mismatch"},
      {2, buffer, 257, "diversity_margin out of range"},
  };
  // Each bad argument is refused with its own message, and every one with FailedPrecondition.
  for (const auto& r : refusals) {
    const auto made = Learner::full(kModel, Seed128{}, r.age, r.margin, std::nullopt, r.buffer);
    EXPECT_EQ(made.error().message, r.message);
    EXPECT_EQ(made.error().code, Code::FailedPrecondition);
  }
  // Estimates fit S / margin: 256 / 4 = 64 and 256 / 256 = 1, while margin 0 gives 256 instead of
  // a division by zero.
  const Learner zero_margin = *Learner::full(kModel, Seed128{}, 5, 0, std::nullopt, buffer);
  EXPECT_EQ(zero_margin.unique_estimated(), 256.0);
  const Learner full_margin = *Learner::full(kModel, Seed128{}, 5, 256, std::nullopt, buffer);
  EXPECT_EQ(full_margin.unique_estimated(), 1.0);
  const Learner some = *Learner::full(kModel, Seed128{}, 5, 4, std::nullopt, buffer);
  EXPECT_EQ(some.unique_estimated(), 64.0);
  // In buffer mode diversity_margin reports the stored margin as given.
  EXPECT_EQ(some.diversity_margin(), 4u);
}

TEST(Learner, Powers) {
  Learner l = fresh();
  ASSERT_TRUE(l.bundle(word("a")).ok());
  // Learner::power refuses 0 outright, unlike the dispatch through HyperBinaryKind below.
  EXPECT_EQ(l.power(0).error().message, "Learner has no identity-vector concept: Power(0) unsupported");
  // Every other exponent is taken, those whose low 32 bits are 0 included: the core's power.
  for (const int64_t p : {int64_t{1} << 32, -(int64_t{1} << 32), int64_t{1} << 40, INT64_MIN, (int64_t{1} << 32) + 1,
                          int64_t{-1}, int64_t{3}}) {
    SCOPED_TRACE(p);
    const Result<HvCore> powered = l.power(p);
    ASSERT_TRUE(powered.ok());
    const HvCore expected = l.core().power(p);
    EXPECT_EQ(powered->exponent(), expected.exponent());
    EXPECT_EQ(powered->stable_hash(), expected.stable_hash());
    EXPECT_EQ(powered->is_identity(), expected.is_identity());
    EXPECT_EQ(powered->domain(), expected.domain());
  }
  // 2^32 gives the identity here, as the core's own power does.
  EXPECT_TRUE(l.power(int64_t{1} << 32)->is_identity());
  // Through the dispatch: a raw vector, and 0 gives the identity of the current core's name.
  const HyperBinaryKind k = l;
  // Through the kind, power 0 succeeds as an identity raw vector, not a learner.
  const HyperBinaryKind zero = *k.power(0);
  EXPECT_EQ(zero.kind(), KindTag::SparseSegmented);
  EXPECT_TRUE(zero.core().is_identity());
  const HyperBinaryKind one = *k.power(1);
  EXPECT_EQ(one.kind(), KindTag::SparseSegmented);
  // Power 1 gives a raw vector equal to the learner itself.
  EXPECT_TRUE(HyperBinaryKind::equal(one, k));
  const HyperBinaryKind untrained = fresh();
  // Even untrained, power 0 takes the learner's domain, "learn".
  EXPECT_EQ(untrained.power(0)->domain(), Domain::from_name("learn"));
}

TEST(Learner, RandomAndSeeded) {
  SparseOperation so(kModel, RngHint::Philox4x64, 1, 2);
  SparseOperation twin(kModel, RngHint::Philox4x64, 1, 2);
  const Learner r = Learner::random(so);
  // random draws the domain id first and then the pod seed, so a twin operation yields them in
  // that order.
  EXPECT_EQ(r.domain().id, twin.uint64());
  EXPECT_EQ(r.pod().seed, twin.uint64());
  const Learner s = Learner::with_seed(kModel, 7, 9);
  EXPECT_EQ(s.domain().id, 7u);
  EXPECT_EQ(s.pod().seed, 9u);
  Learner revived = fresh();
  ASSERT_TRUE(revived.bundle(word("a")).ok());
  ASSERT_TRUE(revived.bundle(word("b")).ok());
  // revitalize(1) on a listing learner with two entries moves it to buffer mode and sets age to 1.
  revived.revitalize(1);
  EXPECT_TRUE(revived.in_buffer_mode());
  EXPECT_EQ(revived.age(), 1u);
  Learner empty = fresh();
  // With no entries, revitalize only sets age; the learner stays in list mode.
  empty.revitalize(4);
  EXPECT_FALSE(empty.in_buffer_mode());
  EXPECT_EQ(empty.age(), 4u);
}

TEST(Learner, TextForm) {
  Learner l = fresh();
  ASSERT_TRUE(l.bundle(word("a")).ok());
  char hex[8];
  // The text form shows the low 16 bits of the observation's stable hash as four hex digits;
  // hex[8] fits them and the terminator.
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(word("a").stable_hash() & 0xffff));
  EXPECT_EQ(l.fmt(), std::string("💫{📝0x..") + hex + ",age=1}");
}

// --- Wire form ---

Learner read_back(const Learner& l) {
  // Writes the wire form and reads it back through the generic kind dispatch, then unwraps the
  // result as a Learner.
  const proto::HyperBinaryProto m = l.to_proto();
  const Result<HyperBinaryKind> k = HyperBinaryKind::from_proto(m);
  EXPECT_TRUE(k.ok()) << (k.ok() ? "" : k.error().message);
  return *k->get_if<Learner>();
}

TEST(LearnerWire, RoundTripsContinueBitForBit) {
  Learner untrained = fresh();
  const proto::HyperBinaryProto um = untrained.to_proto();
  // An untrained learner still writes its hint and a learner payload, with age, margin and hash
  // all 0 and no exponent.
  EXPECT_EQ(um.hint, 2);
  EXPECT_EQ(um.learner->age, 0u);
  EXPECT_EQ(um.learner->diversity_margin, 0u);
  EXPECT_EQ(um.learner->hash, 0u);
  EXPECT_FALSE(um.exponent.has_value());
  // Generator state survives the round trip even with no observations.
  EXPECT_EQ(read_back(untrained).rng().marshal(), untrained.rng().marshal());

  Learner listed = fresh(Model::Model1m10bit);
  for (const char* w : {"a", "b", "a", "c"}) ASSERT_TRUE(listed.bundle(word(w, Model::Model1m10bit)).ok());
  const proto::HyperBinaryProto lm = listed.to_proto();
  // Entries keep their order of first sighting; the repeated "a" only raised its weight to 2.
  EXPECT_EQ(lm.learner->weights, (std::vector<uint64_t>{2, 1, 1}));
  // The listing margin is written out, yet the read-back learner's stored margin is 0 while it
  // lists.
  EXPECT_EQ(lm.learner->diversity_margin, 341u);
  // List mode sends no buffer; the replay is rebuilt from the entries and the generator.
  EXPECT_TRUE(lm.learner->buffer.empty());
  Learner listed_back = read_back(listed);
  EXPECT_EQ(listed_back.stored_diversity_margin(), 0u);
  EXPECT_EQ(listed_back.view_core().stable_hash(), listed.view_core().stable_hash());
  EXPECT_TRUE(HyperBinaryKind(listed_back).equal_lazy(HyperBinaryKind(listed)));

  Learner buffered = listed;
  // Spilling and then bundling makes the buffer differ from a plain replay.
  buffered.spill();
  ASSERT_TRUE(buffered.bundle(word("d", Model::Model1m10bit)).ok());
  const proto::HyperBinaryProto bm = buffered.to_proto();
  // The hash field carries the stable hash of the learner's own core.
  EXPECT_EQ(bm.learner->hash, buffered.own_core().stable_hash());
  Learner buffered_back = read_back(buffered);
  EXPECT_EQ(*buffered_back.buffer(), *buffered.buffer());
  EXPECT_EQ(buffered_back.stored_diversity_margin(), buffered.stored_diversity_margin());
  // Both continue with the same draws.
  for (Learner* x : {&buffered, &buffered_back, &listed, &listed_back}) {
    // Forty-one more distinct words force the listing pair past capacity, so both pairs must draw
    // in step through spills and buffer bundles.
    ASSERT_TRUE(x->bundle(word("e", Model::Model1m10bit)).ok());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(x->bundle(word("f" + std::to_string(i), Model::Model1m10bit)).ok());
  }
  EXPECT_EQ(buffered_back.core().stable_hash(), buffered.core().stable_hash());
  EXPECT_EQ(listed_back.core().stable_hash(), listed.core().stable_hash());
  EXPECT_EQ(buffered_back.rng().marshal(), buffered.rng().marshal());
}

TEST(LearnerWire, Refusals) {
  Learner listed = fresh();
  ASSERT_TRUE(listed.bundle(word("a")).ok());
  ASSERT_TRUE(listed.bundle_multiple(word("b"), 2).ok());
  const proto::HyperBinaryProto good_list = listed.to_proto();
  // A spilled copy provides a valid buffer-mode message for the buffer cases.
  Learner buffered = listed;
  buffered.spill();
  const proto::HyperBinaryProto good_buffer = buffered.to_proto();

  using Edit = void (*)(proto::HyperBinaryProto&);
  const struct {
    const proto::HyperBinaryProto* base;
    Edit edit;
    const char* message;
  } cases[] = {
      {&good_list, [](proto::HyperBinaryProto& m) { m.model = 0; m.learner.reset(); }, "unknown model"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.model = 6; }, "unknown model"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.learner.reset(); }, "missing learner payload"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.learner->rng_state = "short"; }, "invalid rng_state"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.learner->rng_state.pop_back(); }, "invalid rng_state"},
      {&good_list,
       [](proto::HyperBinaryProto& m) {
         // Both a buffer and listed entries; the extra weight also breaks the length match, yet
         // the both-set message is expected, so that check runs first.
         m.learner->buffer = std::string(256, '\1');
         m.learner->weights.push_back(9);
       },
       "cached_data + buffer both set?"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.learner->weights.push_back(0); }, "cached_data/weights length mismatch?"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.learner->age = 4; }, "age != sum(weights)?"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.learner->cached_data[1].hint = 77; }, "unknown hint: 77"},
      {&good_list, [](proto::HyperBinaryProto& m) { m.learner->cached_data[1].model = 2; }, "cached_data model mismatch"},
      {&good_buffer, [](proto::HyperBinaryProto& m) { m.learner->buffer.pop_back(); }, "buffer size mismatch"},
      {&good_buffer, [](proto::HyperBinaryProto& m) { m.learner->buffer += '\0'; }, "buffer size mismatch"},
      {&good_buffer, [](proto::HyperBinaryProto& m) { m.learner->diversity_margin = 257; }, "diversity_margin out of range"},
      {&good_buffer, [](proto::HyperBinaryProto& m) { m.learner->diversity_margin = 70000; }, "diversity_margin out of range"},
      {&good_buffer, [](proto::HyperBinaryProto& m) { m.learner->hash ^= 1; }, "inconsistent buffer hash?"},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh copy of its base, so edits never pile up.
    proto::HyperBinaryProto m = *c.base;
    c.edit(m);
    const Result<HyperBinaryKind> read = HyperBinaryKind::from_proto(m);
    ASSERT_FALSE(read.ok()) << c.message;
    EXPECT_EQ(read.error().message, c.message);
    EXPECT_EQ(read.error().code, Code::FailedPrecondition);
  }
  // Accepted: a hash of 0 skips the test; a buffer with age 0 or 1; a margin of exactly S; the
  // kind of a generator taken from its length when the hint is 0.
  proto::HyperBinaryProto no_hash = good_buffer;
  no_hash.learner->hash = 0;
  // Age 0 and a margin of exactly 256 are both accepted with a buffer.
  no_hash.learner->age = 0;
  no_hash.learner->diversity_margin = 256;
  const Learner young = *Learner::from_proto(no_hash);
  EXPECT_TRUE(young.in_buffer_mode());
  EXPECT_EQ(young.stored_diversity_margin(), 256u);
  // Age 0 is untrained, whatever the mode.
  EXPECT_EQ(young.unique_estimated(), 0.0);
  EXPECT_EQ(young.fmt(), "💫{,age=0}");
  EXPECT_FALSE(young.support(word("z")).ok());
  // A buffer-mode learner of age 0 overwrites every segment on its next bundle.
  Learner next = young;
  ASSERT_TRUE(next.bundle(word("z")).ok());
  // With age 0 the new observation's share is 1 / (0 + 1), so every segment is overwritten and the
  // core equals "z".
  EXPECT_EQ(next.core().offsets(), word("z").core().offsets());
  proto::HyperBinaryProto hint0 = good_list;
  hint0.learner->rng_hint = 0;
  // With hint 0 the generator kind is taken from the state's length, and reading succeeds.
  EXPECT_TRUE(Learner::from_proto(hint0).ok());
  // Listed weights summing to 0: read as a listed learner of age 0.
  proto::HyperBinaryProto zeros = good_list;
  // Weights summing to 0 match age 0, and both entries are kept.
  zeros.learner->weights = {0, 0};
  zeros.learner->age = 0;
  Learner zero_weights = *Learner::from_proto(zeros);
  EXPECT_EQ(zero_weights.entries().size(), 2u);
  // A list of zero-weight entries can still spill into buffer mode.
  zero_weights.spill();
  EXPECT_TRUE(zero_weights.in_buffer_mode());
}

}  // namespace
}  // namespace morvenal::hv
