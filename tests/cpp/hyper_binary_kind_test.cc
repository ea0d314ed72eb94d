/*
 * Tests HyperBinaryKind, a value holding one kind among SparseSegmented, Sparkle, Cyclone and
 * others, and forwarding model, seed, exponent, text and hash queries to it. It checks the mapping
 * between kind tags, wire hints and names, that powers keep the held kind, and that lazy equality
 * answers from seeds and parameters, while full equality builds cores. It also checks that a
 * Cyclone's lazily built core is shared by all copies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv/hyper_binary_kind.h"

namespace morvenal::hv {
namespace {

const Model kModel = Model::Model1m10bit;

// Builds a seed from a domain name and a pod word.
Seed128 seed(const char* d, const char* p) { return Seed128{Domain::from_name(d), Pod::from_word(p)}; }

// Ten tags and hints 0 through 9, each used once; hints outside that range, such as 10 and -1, map
// to no kind.
TEST(HyperBinaryKind, WireHints) {
  const struct {
    KindTag kind;
    int32_t hint;
    const char* name;
  } table[] = {
      {KindTag::SparseSegmented, 1, "SparseSegmented"}, {KindTag::Sparkle, 0, "Sparkle"},
      {KindTag::Knot, 6, "Knot"},                       {KindTag::Parcel, 7, "Parcel"},
      {KindTag::Set, 3, "Set"},                         {KindTag::Sequence, 4, "Sequence"},
      {KindTag::Octopus, 5, "Octopus"},                 {KindTag::Dart, 9, "Dart"},
      {KindTag::Cyclone, 8, "Cyclone"},                 {KindTag::Learner, 2, "Learner"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(wire_hint(row.kind), row.hint);
    EXPECT_EQ(kind_from_wire_hint(row.hint), row.kind);
    EXPECT_EQ(kind_name(row.kind), row.name);
  }
  EXPECT_FALSE(kind_from_wire_hint(10).has_value());
  EXPECT_FALSE(kind_from_wire_hint(-1).has_value());
}

TEST(HyperBinaryKind, DispatchesToTheKindItHolds) {
  const Seed128 s = seed("d", "p");
  // The raw SparseSegmented reuses a Sparkle's offsets under the same domain and pod, so all three
  // cases share the seed s.
  const SparseSegmented raw = *SparseSegmented::make(kModel, s.domain, s.pod, Sparkle::make(kModel, s.domain, s.pod).core().offsets());
  const struct {
    HyperBinaryKind value;
    KindTag kind;
    int32_t exponent;
    std::string text_start;
  } cases[] = {
      {HyperBinaryKind(raw), KindTag::SparseSegmented, 1, "🍡H0x.."},
      {HyperBinaryKind(Sparkle::make(kModel, s.domain, s.pod).power(5)), KindTag::Sparkle, 5, "✨:🔗d,🌱p,^5"},
      {HyperBinaryKind(*Cyclone::make(kModel, s, 64)->power(-1)), KindTag::Cyclone, -1, "🌀(p=64, exp=-1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.kind(), c.kind);
    EXPECT_EQ(c.value.model(), kModel);
    // Model1m10bit gives width 2^20 and cardinality 1024.
    EXPECT_EQ(c.value.width(), uint64_t{1} << 20);
    EXPECT_EQ(c.value.cardinality(), 1024u);
    EXPECT_EQ(c.value.domain(), s.domain);
    EXPECT_EQ(c.value.pod(), s.pod);
    EXPECT_EQ(c.value.seed128(), s);
    EXPECT_EQ(c.value.exponent(), c.exponent);
    // Only the start of the text is compared, since the raw kind's text continues with offset
    // data.
    EXPECT_EQ(c.value.fmt().rfind(c.text_start, 0), 0u) << c.value.fmt();
    EXPECT_EQ(c.value.core().stable_hash(), c.value.stable_hash());
    EXPECT_TRUE(HyperBinaryKind::equal(c.value, c.value.clone_hb()));
  }
}

TEST(HyperBinaryKind, PowerKeepsTheKind) {
  // The raw value and the Sparkle are drawn from the same seed, but they are held as different
  // kinds.
  const HyperBinaryKind raw(SparseSegmented(Sparkle::make(kModel, Domain{}, Pod::from_word("x")).core()));
  const HyperBinaryKind sparkle(Sparkle::make(kModel, Domain{}, Pod::from_word("x")));
  const HyperBinaryKind cyclone(*Cyclone::make(kModel, seed("d", "p"), 16));
  EXPECT_EQ(raw.power(-1)->kind(), KindTag::SparseSegmented);
  EXPECT_EQ(sparkle.power(-1)->kind(), KindTag::Sparkle);
  EXPECT_EQ(cyclone.power(-1)->kind(), KindTag::Cyclone);
  EXPECT_TRUE(raw.power(0)->core().is_identity());
  EXPECT_TRUE(sparkle.power(0)->core().is_identity());
  // Power(0) yields the identity for raw and Sparkle values, but a Cyclone returns an error
  // instead.
  EXPECT_EQ(cyclone.power(0).error().message, "Cyclone has no identity-vector concept: Power(0) unsupported");
}

TEST(HyperBinaryKind, LazyEquality) {
  const Sparkle s = Sparkle::from_word(kModel, Domain::from_name("d"), "w");
  const HyperBinaryKind sparkle(s);
  const HyperBinaryKind raw(SparseSegmented(Sparkle::from_word(kModel, Domain::from_name("d"), "w").core()));
  // Before full equality runs, lazy equality cannot match a Sparkle against a raw value in either
  // order.
  EXPECT_FALSE(sparkle.equal_lazy(raw));
  EXPECT_FALSE(raw.equal_lazy(sparkle));
  EXPECT_TRUE(HyperBinaryKind::equal(sparkle, raw));  // composes the Sparkle
  // Once the Sparkle's core exists, lazy equality can compare it with the raw value, in both
  // directions.
  EXPECT_TRUE(sparkle.equal_lazy(raw));
  EXPECT_TRUE(raw.equal_lazy(sparkle));

  const Seed128 sd = seed("d", "p");
  const struct {
    const char* what;
    HyperBinaryKind a;
    HyperBinaryKind b;
    bool lazy;
    bool equal;
  } cases[] = {
      {"same cyclones", HyperBinaryKind(*Cyclone::make(kModel, sd, 8)), HyperBinaryKind(*Cyclone::make(kModel, sd, 8)),
       true, true},
      {"other period", HyperBinaryKind(*Cyclone::make(kModel, sd, 8)), HyperBinaryKind(*Cyclone::make(kModel, sd, 16)),
       false, false},
      {"period 1 cyclones of other seeds", HyperBinaryKind(*Cyclone::make(kModel, sd, 1)),
       HyperBinaryKind(*Cyclone::make(kModel, seed("e", "q"), 1)), false, true},
      {"cyclone and sparkle of one draw", HyperBinaryKind(*Cyclone::make(kModel, sd, 1024)),
       HyperBinaryKind(Sparkle::make(kModel, sd.domain, sd.pod)), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.equal_lazy(c.b), c.lazy) << c.what;
    EXPECT_EQ(c.a.cached_hash(), 0u) << c.what;  // lazy equality composed nothing
    EXPECT_EQ(HyperBinaryKind::equal(c.a, c.b), c.equal) << c.what;
  }
}

TEST(HyperBinaryKind, CompactionThroughOneCopyServesAll) {
  // Copies of a HyperBinaryKind share one lazy core, so whatever one copy computes, the others
  // see.
  const HyperBinaryKind original(*Cyclone::make(kModel, seed("d", "p"), 32));
  const HyperBinaryKind copy = original.clone_hb();
  const uint64_t h = original.stable_hash();
  EXPECT_EQ(copy.cached_hash(), h);  // shared lazy core
  copy.compact();
  // compact on the copy has not filled the shared lazy core yet, but the cached hash is still
  // served.
  EXPECT_FALSE(original.get_if<Cyclone>()->lazy().is_filled());
  EXPECT_EQ(original.cached_hash(), h);
  EXPECT_EQ(copy.core().stable_hash(), h);
  // Asking the copy for its core fills the lazy cell that the original also holds.
  EXPECT_TRUE(original.get_if<Cyclone>()->lazy().is_filled());
}

}  // namespace
}  // namespace morvenal::hv
