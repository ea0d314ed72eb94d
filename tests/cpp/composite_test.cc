// Knots, Parcels, Sets, Sequences, Octopuses, Darts and the composite operators: what they compose
// to, their refusals, their powers and their text forms.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hv/composite_operators.h"
#include "hv/hyper_binary_kind.h"
#include "hv/majority.h"
#include "hv/measures.h"
#include "hv/operators.h"
#include "proto/enums.h"

namespace morvenal::hv {
namespace {

const Model kModel = Model::Model64k8bit;

HyperBinaryKind word(const char* w, Model model = kModel) { return Sparkle::from_word(model, Domain{}, w); }
Seed128 seed(const char* d, const char* p) { return Seed128{Domain::from_name(d), Pod::from_word(p)}; }

HvCore bound(const std::vector<HvCore>& cores) { return *operators::bind(Domain{}, Pod{}, cores); }

std::vector<HyperBinaryKind> kinds(std::initializer_list<HyperBinaryKind> list) { return list; }

TEST(Composite, KnotBindsItsPartsInAnyOrder) {
  const HyperBinaryKind a = word("a"), b = word("b"), c = word("c");
  const Knot abc = *Knot::make(seed("d", "p"), kinds({a, b, c}));
  const Knot cab = *Knot::make(seed("d", "p"), kinds({c, a, b}));
  EXPECT_FALSE(abc.lazy().is_filled());
  EXPECT_FALSE(HyperBinaryKind(abc).equal_lazy(HyperBinaryKind(cab)));
  EXPECT_TRUE(HyperBinaryKind::equal(abc, cab));
  EXPECT_EQ(abc.core().offsets(), bound({a.core(), b.core(), c.core()}).offsets());
  EXPECT_EQ(abc.core().domain(), Domain::from_name("d"));
  // One part: that part's vector, with exponent 1 whatever the part's exponent.
  const HyperBinaryKind a3 = Sparkle::from_word(kModel, Domain{}, "a").power(3);
  const Knot single = *Knot::make(Seed128{}, kinds({a3}));
  EXPECT_EQ(single.core().offsets(), a3.core().offsets());
  EXPECT_EQ(single.core().exponent(), 1);
  // A part with its inverse composes to the identity, which stores no offsets and has exponent 1.
  const HvCore cancelled = Knot::make(Seed128{}, kinds({a, hyper_binary::inverse(a)}))->core();
  EXPECT_TRUE(cancelled.is_identity());
  EXPECT_EQ(cancelled.exponent(), 1);
}

TEST(Composite, RefusalsBeforeAnythingIsBuilt) {
  const HyperBinaryKind a = word("a"), other = word("a", Model::Model1m10bit);
  const struct {
    HvError error;
    const char* message;
  } cases[] = {
      {Knot::make(Seed128{}, {}).error(), "Knot: no parts"},
      {Knot::make(Seed128{}, kinds({a, other})).error(), "model mismatch"},
      {Knot::make(Seed128{}, kinds({a}))->expand(kinds({other})).error(), "model mismatch"},
      {Parcel::make(Seed128{}, {}).error(), "UniformSet: no members"},
      {Parcel::make(Seed128{}, kinds({a, other})).error(), "UniformSet: inconsistent model"},
      {Parcel::weighted(Seed128{}, {1.0, 2.0}, kinds({a, other})).error(), "WeightedSet: inconsistent model"},
      {Set::make(Seed128{}, {}).error(), "Set: no members"},
      {Set::make(Seed128{}, kinds({a, other})).error(), "UniformSet: inconsistent model"},
      {Sequence::make(Seed128{}, 0, {}).error(), "Sequence: no members"},
      {Sequence(*Sequence::make(Seed128{}, 0, kinds({a}))).append(kinds({other})).error(), "UniformSet: inconsistent model"},
      {Sequence(*Sequence::make(Seed128{}, 0, kinds({a}))).prepend(kinds({other})).error(), "UniformSet: inconsistent model"},
      {Octopus::make(Seed128{}, {}, {}).error(), "Octopus: no values"},
      {Octopus::make(Seed128{}, {Pod::from_word("k")}, {}).error(), "Octopus: no values"},
      {Octopus::make(Seed128{}, {}, kinds({a})).error(), "Octopus: mismatched keys-values"},
      {Octopus::make(Seed128{}, {Pod{}, Pod{}}, kinds({a, other})).error(), "model mismatch"},
      {Dart::make(Seed128{}, a, other).error(), "model mismatch"},
      {Dart::make(Seed128{}, other, a).error(), "model mismatch"},
      {operators::bundle(Seed128{}, {}).error(), "UniformSet: no members"},
      {operators::bundle(Seed128{}, kinds({a, other})).error(), "UniformSet: inconsistent model"},
      {operators::new_template(Seed128{}, {}).error(), "UniformSet: no members"},
      {operators::new_template(Seed128{}, kinds({a, other})).error(), "UniformSet: inconsistent model"},
      {operators::bind_hb({}).error(), "Knot: no parts"},
      {operators::release(a, other).error(), "model mismatch"},
      {operators::replace_single(a, a, other).error(), "model mismatch"},
      {operators::replace_single(other, a, a).error(), "model mismatch"},
      {operators::replace(a, Seed128{}, {}).error(), "UniformSet: no members"},
      {operators::replace(other, Seed128{}, {{a, a}}).error(), "model mismatch"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_EQ(c.error.code, Code::InvalidArgument) << c.message;
  }
}

TEST(Composite, PowerOfZeroIsRefusedPerKind) {
  const HyperBinaryKind a = word("a"), b = word("b");
  const HyperBinaryKind values[] = {
      *Knot::make(Seed128{}, kinds({a, b})),      *Parcel::make(Seed128{}, kinds({a, b})),
      *Set::make(Seed128{}, kinds({a, b})),       *Sequence::make(Seed128{}, 0, kinds({a, b})),
      *Octopus::make(Seed128{}, {Pod{}}, kinds({a})), *Dart::make(Seed128{}, a, b),
      *Cyclone::make(kModel, Seed128{}, 4),
  };
  for (const HyperBinaryKind& v : values) {
    const Result<HyperBinaryKind> p = v.power(0);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message, std::string(kind_name(v.kind())) + " has no identity-vector concept: Power(0) unsupported");
    // -1 twice gives back an equal value with exponent 1.
    const HyperBinaryKind back = *(*v.power(-1)).power(-1);
    EXPECT_EQ(back.kind(), v.kind());
    EXPECT_EQ(back.exponent(), 1);
    EXPECT_TRUE(HyperBinaryKind::equal(back, v));
    EXPECT_EQ(v.power(2)->exponent(), 2);
  }
}

TEST(Composite, PowersComposeAfresh) {
  const HyperBinaryKind a = word("a"), b = word("b");
  const Knot k = *Knot::make(seed("d", "p"), kinds({a, b}));
  EXPECT_FALSE(k.lazy().is_filled());
  (void)k.core();
  EXPECT_TRUE(k.lazy().is_filled());
  // Raising by 1 gives an equal Knot with a lazy core of its own, not yet composed.
  const Knot same = *k.power(1);
  EXPECT_FALSE(same.lazy().shares_with(k.lazy()));
  EXPECT_FALSE(same.lazy().is_filled());
  EXPECT_TRUE(HyperBinaryKind(same).equal_lazy(HyperBinaryKind(k)));
  EXPECT_EQ(same.stable_hash(), k.stable_hash());
  EXPECT_EQ((*(*k.power(-3)).power(2)).exponent(), -6);
  // Every composite of model 1 raised to 256 (the segment size) composes to the identity vector,
  // whose core has exponent 1, while the composite keeps its exponent 256.
  const HyperBinaryKind composites[] = {
      k,
      *Parcel::make(seed("d", "p"), kinds({a, b})),
      *Set::make(seed("d", "p"), kinds({a, b})),
      *Sequence::make(seed("d", "p"), 3, kinds({a, b})),
      *Octopus::make(seed("d", "p"), {Pod::from_word("k"), Pod{}}, kinds({a, b})),
      *Dart::make(seed("d", "p"), a, b),
  };
  for (const HyperBinaryKind& c : composites) {
    const HyperBinaryKind powered = *c.power(256);
    EXPECT_EQ(powered.exponent(), 256) << c.fmt();
    EXPECT_TRUE(powered.core().is_identity()) << c.fmt();
    EXPECT_EQ(powered.core().exponent(), 1) << c.fmt();
    EXPECT_EQ(powered.stable_hash(), identity_hash(kModel)) << c.fmt();
  }
}

TEST(Composite, KnotExpand) {
  const HyperBinaryKind a = word("a"), b = word("b"), c = word("c");
  const Knot ab = *Knot::make(seed("d", "p"), kinds({a, b}));
  const Knot same = *ab.expand({});
  EXPECT_TRUE(same.lazy().shares_with(ab.lazy()));
  const Knot abc = *ab.expand(kinds({c}));
  EXPECT_EQ(abc.parts().size(), 3u);
  EXPECT_TRUE(HyperBinaryKind::equal(abc, *Knot::make(seed("d", "p"), kinds({a, b, c}))));
  // A powered Knot expanded: the earlier Knot stays whole as the first part, so the parts list and
  // exponent describe the vector, and the wire form reads back to the same vector.
  const Knot ab3 = *ab.power(3);
  const Knot ab3c = *ab3.expand(kinds({c}));
  EXPECT_EQ(ab3c.exponent(), 1);
  ASSERT_EQ(ab3c.parts().size(), 2u);
  EXPECT_EQ(ab3c.parts()[0].kind(), KindTag::Knot);
  EXPECT_EQ(ab3c.core().offsets(), bound({ab3.core(), c.core()}).offsets());
  const HyperBinaryKind read = *HyperBinaryKind::from_proto(HyperBinaryKind(ab3c).to_proto());
  EXPECT_TRUE(read.equal_lazy(HyperBinaryKind(ab3c)));
  EXPECT_EQ(read.stable_hash(), ab3c.stable_hash());
  EXPECT_FALSE(HyperBinaryKind::equal(ab3c, *Knot::make(seed("d", "p"), kinds({a, b, c}))));
}

TEST(Composite, ParcelOfOnePearlIsThatPearl) {
  const HyperBinaryKind a = word("a");
  const Parcel p = *Parcel::make(seed("d", "p"), kinds({a}));
  EXPECT_EQ(p.core().offsets(), a.core().offsets());
  // The majority of one member is that member's own core, with its domain, pod and exponent; the
  // Parcel hands it to the exponent step, which keeps the name and sets the Parcel's exponent.
  const HyperBinaryKind named = Sparkle::from_word(kModel, Domain::from_name("own"), "w").power(3);
  const HvCore single = majority(kModel, seed("d", "p"), *UniformSet::make(kinds({named})));
  EXPECT_EQ(single.domain(), Domain::from_name("own"));
  EXPECT_EQ(single.pod(), Pod::from_word("w"));
  EXPECT_EQ(single.exponent(), 3);
  const HvCore parcel_core = Parcel::make(seed("d", "p"), kinds({named}))->core();
  EXPECT_EQ(parcel_core.offsets(), named.core().offsets());
  EXPECT_EQ(parcel_core.domain(), Domain::from_name("own"));
  EXPECT_EQ(parcel_core.exponent(), 1);
  EXPECT_EQ(*operators::bundle(Seed128{}, kinds({a}))->core().offsets().data(), *a.core().offsets().data());
  EXPECT_EQ(operators::bind_hb(kinds({a}))->core().offsets(), a.core().offsets());
}

TEST(Composite, ParcelIsSimilarToEveryPearl) {
  const HyperBinaryKind a = word("a"), b = word("b"), c = word("c"), stranger = word("z");
  const HyperBinaryKind p = *Parcel::make(seed("d", "p"), kinds({a, b, c}));
  for (const HyperBinaryKind& pearl : {a, b, c}) EXPECT_GT(*hyper_binary::overlap(p, pearl), 60u);
  EXPECT_LT(*hyper_binary::overlap(p, stranger), 10u);
  // Other seeds give other, equally valid majorities; the same seed the same one.
  const Parcel q = *Parcel::make(seed("d", "q"), kinds({a, b, c}));
  EXPECT_NE(p.stable_hash(), q.stable_hash());
  EXPECT_EQ(p.stable_hash(), Parcel::make(seed("d", "p"), kinds({a, b, c}))->stable_hash());
  // A weighted Parcel leans towards the heavy pearl.
  const HyperBinaryKind w = *Parcel::weighted(seed("d", "p"), {0.8, 0.1, 0.1}, kinds({a, b, c}));
  EXPECT_GT(*hyper_binary::overlap(w, a), 180u);
}

TEST(Composite, OperatorsReleaseAndReplace) {
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit}) {
    const HyperBinaryKind a = word("a", model), b = word("b", model), r = word("r", model), x = word("x", model),
                          y = word("y", model);
    const HyperBinaryKind ab = *Knot::make(seed("d", "p"), kinds({a, b}));
    // release(Knot(a, b), b) has the vector of a.
    const Dart released = *operators::release(ab, b);
    EXPECT_EQ(released.core().offsets(), a.core().offsets());
    EXPECT_EQ(released.tail().stable_hash(), b.stable_hash());
    // replace_single(Knot(r, x), x, y) has the vector of Knot(r, y).
    const HyperBinaryKind rx = *Knot::make(Seed128{}, kinds({r, x}));
    const Knot swapped = *operators::replace_single(rx, x, y);
    EXPECT_TRUE(HyperBinaryKind::equal(swapped, *Knot::make(Seed128{}, kinds({r, y}))));
    // replace with one replacement is replace_single (the majority of one Dart is that Dart).
    const Knot replaced = *operators::replace(rx, seed("s", "t"), {{x, y}});
    EXPECT_TRUE(HyperBinaryKind::equal(replaced, swapped));
  }
}

TEST(Composite, DartOrientation) {
  const HyperBinaryKind role = word("role"), x = word("x");
  const Dart d = *Dart::make(Seed128{}, role, x);
  // Binding a Dart with its tail gives its head; with the head's inverse, the tail's inverse.
  EXPECT_EQ(bound({d.core(), role.core()}).offsets(), x.core().offsets());
  EXPECT_EQ(bound({d.core(), hyper_binary::inverse(x).core()}).offsets(), hyper_binary::inverse(role).core().offsets());
  // Tail and head the same vector: the identity.
  EXPECT_TRUE(Dart::make(Seed128{}, x, x)->core().is_identity());
  EXPECT_EQ(Dart::make(Seed128{}, x, x)->core().exponent(), 1);
  // A composite tail is inverted by its own power.
  const Knot k = *Knot::make(Seed128{}, kinds({role, x}));
  EXPECT_EQ(bound({Dart::make(Seed128{}, k, x)->core(), k.core()}).offsets(), x.core().offsets());
}

TEST(Composite, NewTemplateBindsEachRoleWithItself) {
  const HyperBinaryKind r1 = word("r1"), r2 = word("r2");
  const Parcel t = *operators::new_template(seed("d", "p"), kinds({r1, r2}));
  ASSERT_EQ(t.pearls().count(), 2u);
  const Knot* first = t.pearls().members()[0].get_if<Knot>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parts().size(), 2u);
  EXPECT_EQ(first->core().offsets(), r1.power(2)->core().offsets());
  EXPECT_EQ(t.pearls().members()[1].get_if<Knot>()->parts()[0].stable_hash(), r2.stable_hash());
}

TEST(Composite, SetIsTheMajorityBoundWithItsMarker) {
  const HyperBinaryKind a = word("a");
  const Set s = *Set::make(seed("d", "p"), kinds({a}));
  const HvCore marker = Sparkle::from_prewired(kModel, Domain::from_name("d"), 16).core();
  EXPECT_EQ(s.core().offsets(), bound({a.core(), marker}).offsets());
  EXPECT_EQ(s.unmasked().offsets(), a.core().offsets());
  EXPECT_EQ(s.core().domain(), Domain::from_name("d"));
  // Other domain: another marker. Other pod, one member: the same offsets.
  EXPECT_NE(Set::make(seed("e", "p"), kinds({a}))->stable_hash(), s.stable_hash());
  EXPECT_TRUE(HyperBinaryKind::equal(*Set::make(seed("d", "q"), kinds({a})), s));
  EXPECT_FALSE(HyperBinaryKind(*Set::make(seed("d", "q"), kinds({a}))).equal_lazy(HyperBinaryKind(s)));
  // A Set and a Parcel of the same members and seed share the majority.
  const HyperBinaryKind b = word("b"), c = word("c");
  const Set s3 = *Set::make(seed("d", "p"), kinds({a, b, c}));
  const Parcel p3 = *Parcel::make(seed("d", "p"), kinds({a, b, c}));
  EXPECT_EQ(s3.unmasked().offsets(), p3.core().offsets());
}

TEST(Composite, SequenceBindsPositionsAlongTheStep) {
  const HyperBinaryKind a = word("a"), b = word("b");
  const HvCore marker = Sparkle::from_prewired(kModel, Domain{}, 17).core();
  const Sparkle step = Sparkle::from_prewired(kModel, Domain{}, 11);
  // One member at start 0: the member bound with the marker.
  EXPECT_EQ(Sequence::make(Seed128{}, 0, kinds({a}))->core().offsets(), bound({a.core(), marker}).offsets());
  // At start 5: the member bound with step^5 and the marker.
  EXPECT_EQ(Sequence::make(Seed128{}, 5, kinds({a}))->core().offsets(),
            bound({a.core(), step.power(5).core(), marker}).offsets());
  // Order matters; the start matters.
  const Sequence ab = *Sequence::make(seed("d", "p"), 0, kinds({a, b}));
  EXPECT_FALSE(HyperBinaryKind::equal(ab, *Sequence::make(seed("d", "p"), 0, kinds({b, a}))));
  EXPECT_FALSE(HyperBinaryKind(ab).equal_lazy(HyperBinaryKind(*Sequence::make(seed("d", "p"), 1, kinds({a, b})))));
}

// The majority of Sequences and Octopuses is taken without building the bound members whole; it
// must equal the majority of the bound members as Knots, member by member.
TEST(Composite, BoundMembersAsKnots) {
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit, Model::Model256m14bit,
                      Model::Model4g16bit}) {
    const Seed128 s = seed("d", "p");
    std::vector<HyperBinaryKind> members;
    for (int i = 0; i < 5; ++i) members.push_back(word(("m" + std::to_string(i)).c_str(), model));
    members.push_back(SparseSegmented::identity(model));
    const Sparkle step = Sparkle::from_prewired(model, Domain{}, 11);
    // The extreme starts put later positions past the 32-bit range: a position is start + k taken
    // as a 64-bit number, and only its low 32 bits reach the offsets.
    for (int32_t start : {-3, 0, 7, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
      std::vector<HyperBinaryKind> knots;
      for (size_t k = 0; k < members.size(); ++k) {
        knots.push_back(*Knot::make(Seed128{}, kinds({members[k], step.power(start + static_cast<int64_t>(k))})));
      }
      const HvCore m = majority(model, s, *UniformSet::make(knots));
      const HvCore marker = Sparkle::from_prewired(model, s.domain, 17).core();
      EXPECT_EQ(Sequence::make(s, start, members)->core().offsets(), bound({m, marker}).offsets());
    }
    const std::vector<Pod> keys = {Pod::from_word("k0"), Pod{}, Pod::from_prewired(3), Pod::from_seed(5),
                                   Pod::from_word("k4"), Pod::from_word("k5")};
    std::vector<HyperBinaryKind> knots;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].seed == 0) {
        knots.push_back(members[i]);
      } else {
        knots.push_back(*Knot::make(Seed128{}, kinds({Sparkle::make(model, Domain{}, keys[i]), members[i]})));
      }
    }
    const HvCore m = majority(model, s, *UniformSet::make(knots));
    EXPECT_EQ(Octopus::make(s, keys, members)->core().offsets(), m.offsets());
    EXPECT_EQ(Octopus::make(s, keys, members)->core().domain(), s.domain);
  }
}

TEST(Composite, SequenceResetAppendPrepend) {
  const HyperBinaryKind a = word("a"), b = word("b"), c = word("c");
  const Seed128 s = seed("d", "p");
  const Sequence ab = *Sequence::make(s, 5, kinds({a, b}));
  // The same start: the same value and lazy core.
  EXPECT_TRUE(Sequence(ab).reset(5).lazy().shares_with(ab.lazy()));
  // Shifting an unpowered Sequence along the step equals composing it at the new start.
  const Sequence moved = Sequence(ab).reset(7);
  EXPECT_EQ(moved.start(), 7);
  const Sparkle step = Sparkle::from_prewired(kModel, Domain{}, 11);
  EXPECT_EQ(moved.core().offsets(), (*operators::bind(Domain{}, Pod{}, std::vector<HvCore>{ab.core(), step.power(2).core()})).offsets());
  // A powered Sequence reset keeps its exponent over the shifted members and reads back unchanged.
  const Sequence ab3 = *ab.power(3);
  const Sequence moved3 = Sequence(ab3).reset(7);
  EXPECT_EQ(moved3.exponent(), 3);
  EXPECT_TRUE(HyperBinaryKind::equal(moved3, *Sequence::make(s, 7, kinds({a, b}))->power(3)));
  const HyperBinaryKind read = *HyperBinaryKind::from_proto(HyperBinaryKind(moved3).to_proto());
  EXPECT_TRUE(read.equal_lazy(HyperBinaryKind(moved3)));
  EXPECT_EQ(read.stable_hash(), moved3.stable_hash());
  // Prepend moves the start back; both drop the exponent.
  const Sequence pre = *Sequence(ab3).prepend(kinds({c, c}));
  EXPECT_EQ(pre.start(), 3);
  EXPECT_EQ(pre.exponent(), 1);
  EXPECT_EQ(pre.count(), 4u);
  const Sequence app = *Sequence(ab3).append(kinds({c}));
  EXPECT_EQ(app.start(), 5);
  EXPECT_EQ(app.exponent(), 1);
  EXPECT_EQ(app.member(2).stable_hash(), c.stable_hash());
  EXPECT_THROW((void)app.member(3), InternalError);
}

TEST(Composite, OctopusBindsValuesWithKeySparkles) {
  const HyperBinaryKind v = word("v"), w = word("w");
  const Octopus one = *Octopus::make(seed("d", "p"), {Pod::from_word("k")}, kinds({v}));
  const HvCore key = Sparkle::from_word(kModel, Domain{}, "k").core();
  EXPECT_EQ(one.core().offsets(), bound({key, v.core()}).offsets());
  EXPECT_EQ(one.core().domain(), Domain{});
  EXPECT_EQ(one.domain(), Domain::from_name("d"));
  // The default pod bundles the value unbound.
  EXPECT_EQ(Octopus::make(seed("d", "p"), {Pod{}}, kinds({v}))->core().offsets(), v.core().offsets());
  // Lookup by seed: the first match wins, a raw seed finds a word key.
  const Octopus two = *Octopus::make(Seed128{}, {Pod::from_word("k"), Pod::from_word("k")}, kinds({v, w}));
  EXPECT_EQ(two.value_by_key(Pod::from_seed(Pod::from_word("k").seed))->stable_hash(), v.stable_hash());
  EXPECT_EQ(two.value_by_key(Pod::from_word("zz")), nullptr);
}

TEST(Composite, TextForms) {
  const HyperBinaryKind a = word("a"), b = word("b");
  const std::string ta = a.fmt(), tb = b.fmt();
  const struct {
    HyperBinaryKind value;
    std::string text;
  } cases[] = {
      {*Knot::make(Seed128{}, kinds({a, b})), "🪢{" + ta + " x " + tb + "}"},
      {*(*Knot::make(Seed128{}, kinds({a, b}))).power(3), "🪢{" + ta + " x " + tb + ",^3}"},
      {*Parcel::make(Seed128{}, kinds({a, b})), "🎁:" + ta + " + " + tb},
      {*(*Parcel::weighted(Seed128{}, {1, 3}, kinds({a, b}))).power(-2), "🎁:" + ta + " + " + tb + ",^-2"},
      {*Set::make(Seed128{}, kinds({a, b})), "🫧{" + ta + ", " + tb + "}"},
      {*Set::make(seed("dom", ""), kinds({a})), "🫧{" + ta + "}🔗dom"},
      {*Sequence::make(Seed128{}, 0, kinds({a, b})), "📿[" + ta + ", " + tb + "]"},
      {*Sequence::make(Seed128{}, 2, kinds({a})), "📿[" + ta + "]🏁2"},
      {*Sequence::make(seed("dom", ""), -3, kinds({a})), "📿[" + ta + "]🔗dom,🏁-3"},
      {*Sequence::make(seed("dom", ""), 0, kinds({a})), "📿[" + ta + "]🔗dom"},
      {*Octopus::make(seed("dom", ""), {Pod::from_word("a"), Pod{}}, kinds({a, b})),
       "🐙{🌱a:(" + ta + "), (p0):(" + tb + ")}"},
      {*Dart::make(Seed128{}, a, b), "🎯{" + ta + "→" + tb + "}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.fmt(), c.text);
}

}  // namespace
}  // namespace morvenal::hv
