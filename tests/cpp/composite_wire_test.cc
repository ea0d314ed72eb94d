// Wire forms of the composite kinds: round trips through encoded bytes, what is and is not
// written, the readers' refusals in order, and lazy equality across the kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv/hyper_binary_kind.h"
#include "proto/codec.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {
namespace {

using proto::HyperBinaryProto;

// The model for every word here except other_model in the refusal test.
const Model kModel = Model::Model1m10bit;

// Takes a model so that a word of a second model can be made for the mismatch cases.
HyperBinaryKind word(const std::string& w, Model model = kModel) { return Sparkle::from_word(model, Domain{}, w); }
Seed128 seed(const char* d, const char* p) { return Seed128{Domain::from_name(d), Pod::from_word(p)}; }
// Turns a braced list of values into the member vector the makers take.
std::vector<HyperBinaryKind> kinds(std::initializer_list<HyperBinaryKind> list) { return list; }

// One value per composite kind, with negative and positive powers, a weighted Parcel, each Octopus
// key form, a trained Learner and a Set nesting three kinds, all round-tripped by
// RoundTripsEveryKind.
std::vector<HyperBinaryKind> every_composite() {
  const HyperBinaryKind a = word("a"), b = word("b");
  // The Learner is bundled with a and b before it is listed; a failed bundle is recorded by the
  // check, but the value is still returned.
  Learner learner = Learner::untrained(kModel, seed("l", "m"));
  EXPECT_TRUE(learner.bundle(a).ok());
  EXPECT_TRUE(learner.bundle(b).ok());
  return {
      *Knot::make(seed("k", "p"), kinds({a, b})),
      *(*Knot::make(Seed128{}, kinds({a, b}))).power(-3),
      *Parcel::make(seed("p", ""), kinds({a, b})),
      *Parcel::weighted(Seed128{}, {1, 3}, kinds({a, b})),
      *Set::make(seed("s", "q"), kinds({a, b})),
      *(*Set::make(Seed128{}, kinds({a}))).power(5),
      *Sequence::make(seed("q", ""), -4, kinds({a, b})),
      *Octopus::make(seed("o", "o"), {Pod::from_word("k"), Pod::from_prewired(3), Pod::from_seed(77), Pod{}},
                     kinds({a, b, a, b})),
      *Dart::make(seed("d", ""), a, b),
      *(*Dart::make(Seed128{}, *Knot::make(Seed128{}, kinds({a, b})), b)).power(2),
      *Cyclone::make(kModel, seed("c", ""), 16),
      learner,
      // Nested composites of every kind inside one another.
      *Set::make(Seed128{}, kinds({*Sequence::make(Seed128{}, 1, kinds({a})), *Dart::make(Seed128{}, a, b),
                                   *Octopus::make(Seed128{}, {Pod::from_word("x")}, kinds({learner}))})),
  };
}

TEST(CompositeWire, RoundTripsEveryKind) {
  for (const HyperBinaryKind& v : every_composite()) {
    const HyperBinaryProto m = v.to_proto();
    // The hint names the kind on the wire and must agree with wire_hint for this value's kind.
    EXPECT_EQ(m.hint, wire_hint(v.kind()));
    // A composite's offsets and hash are neither written nor composed for writing.
    EXPECT_EQ(m.stable_hash, 0u) << v.fmt();
    EXPECT_TRUE(m.offsets.empty());
    // Writing a Knot must not have composed its lazy core.
    if (const auto* lazy_kind = std::get_if<Knot>(&v.value())) {
      EXPECT_FALSE(lazy_kind->lazy().is_filled());
    }
    const std::string bytes = proto::encode(m);
    // Encoded and then decoded, so the checks cover the byte form and not only the message.
    const HyperBinaryProto decoded = *proto::decode<HyperBinaryProto>(bytes);
    const Result<HyperBinaryKind> read = HyperBinaryKind::from_proto(decoded);
    ASSERT_TRUE(read.ok()) << v.fmt() << ": " << read.error().message;
    EXPECT_EQ(read->kind(), v.kind());
    EXPECT_EQ(read->fmt(), v.fmt());
    EXPECT_EQ(read->exponent(), v.exponent());
    // The seed's domain id and pod seed must both come through the trip unchanged.
    EXPECT_EQ(read->seed128().domain.id, v.seed128().domain.id);
    EXPECT_EQ(read->seed128().pod.seed, v.seed128().pod.seed);
    // The read value must be lazily equal and hash the same, its hash composed from what was read,
    // since no hash was written.
    EXPECT_TRUE(read->equal_lazy(v)) << v.fmt();
    EXPECT_EQ(read->stable_hash(), v.stable_hash()) << v.fmt();
    // Writing the read value again must give the very same bytes.
    EXPECT_EQ(proto::encode(read->to_proto()), bytes);
    // Offsets and a hash in the message are not read either.
    HyperBinaryProto with_junk = m;
    with_junk.offsets = "not offsets";
    with_junk.stable_hash = 12345;
    // A junk offsets string and a hash of 12345 do not stop the read, and the hash still comes out
    // as the original's.
    const Result<HyperBinaryKind> junk_read = HyperBinaryKind::from_proto(with_junk);
    ASSERT_TRUE(junk_read.ok());
    EXPECT_EQ(junk_read->stable_hash(), v.stable_hash());
  }
}

// A weighted set planted where a Knot keeps its parts, or where an Octopus keeps its values, is
// read but is written back with hint 0 and no weights.
TEST(CompositeWire, WrittenAsUniformWhateverWasRead) {
  const HyperBinaryKind a = word("a"), b = word("b");
  HyperBinaryProto knot = HyperBinaryKind(*Knot::make(Seed128{}, kinds({a, b}))).to_proto();
  knot.knot->parts = WeightedSet::make({1, 3}, kinds({a, b}))->to_proto();
  const HyperBinaryKind k = *HyperBinaryKind::from_proto(knot);
  EXPECT_EQ(k.to_proto().knot->parts->hint, 0);
  EXPECT_TRUE(k.to_proto().knot->parts->weights.empty());
  HyperBinaryProto octopus = HyperBinaryKind(*Octopus::make(Seed128{}, {Pod{}, Pod{}}, kinds({a, b}))).to_proto();
  octopus.octopus->values = WeightedSet::make({1, 3}, kinds({a, b}))->to_proto();
  EXPECT_TRUE(HyperBinaryKind::from_proto(octopus)->to_proto().octopus->values->weights.empty());
  // A weighted Parcel keeps its weights.
  const HyperBinaryKind p = *Parcel::weighted(Seed128{}, {1, 3}, kinds({a, b}));
  // The weights {1, 3} come back divided by their sum of 4: 1/4 = 0.25 and 3/4 = 0.75.
  EXPECT_EQ(HyperBinaryKind::from_proto(p.to_proto())->to_proto().parcel->parts->weights,
            (std::vector<double>{0.25, 0.75}));
  // Octopus keys: the word, else the prewired value, else the seed; an empty message for (p0).
  const HyperBinaryProto keys = HyperBinaryKind(*Octopus::make(Seed128{}, {Pod::from_word("w"), Pod::from_prewired(3),
                                                                           Pod::from_seed(9), Pod{}},
                                                               kinds({a, a, a, a})))
                                    .to_proto();
  // Each written key holds only the field its Pod was made from; Pod{} gives a default proto::Pod.
  const std::vector<proto::Pod> expected = {{"w", 0, 0}, {"", 3, 0}, {"", 0, 9}, {}};
  EXPECT_EQ(keys.octopus->keys, expected);
}

// Each case edits a fresh copy of a well-formed message and expects one exact text, the first
// check to fail.
TEST(CompositeWire, ReaderRefusalsInOrder) {
  const HyperBinaryKind a = word("a"), b = word("b");
  const HyperBinaryProto knot = HyperBinaryKind(*Knot::make(Seed128{}, kinds({a, b}))).to_proto();
  const HyperBinaryProto parcel = HyperBinaryKind(*Parcel::make(Seed128{}, kinds({a, b}))).to_proto();
  const HyperBinaryProto set = HyperBinaryKind(*Set::make(Seed128{}, kinds({a, b}))).to_proto();
  const HyperBinaryProto seq = HyperBinaryKind(*Sequence::make(Seed128{}, 1, kinds({a, b}))).to_proto();
  const HyperBinaryProto octo = HyperBinaryKind(*Octopus::make(Seed128{}, {Pod{}, Pod{}}, kinds({a, b}))).to_proto();
  const HyperBinaryProto dart = HyperBinaryKind(*Dart::make(Seed128{}, a, b)).to_proto();
  // A word of another model, inserted as a member or as a dart head to give the inconsistent-model
  // and model-mismatch texts.
  const HyperBinaryProto other_model = word("z", Model::Model64k8bit).to_proto();
  using Edit = void (*)(HyperBinaryProto&, const HyperBinaryProto&);
  // Cases that also drop the payload show that the earlier checks win: an unknown model or a zero
  // exponent is reported before the missing payload, and a dart missing both ends names its tail.
  const struct {
    const HyperBinaryProto* base;
    Edit edit;
    const char* message;
  } cases[] = {
      {&knot, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.model = 0; m.knot.reset(); }, "unknown model"},
      {&knot, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.exponent = 0; m.knot.reset(); },
       "exponent=0 (identity sentinel) is unsupported"},
      {&knot, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.knot.reset(); }, "missing knot payload"},
      {&knot, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.knot->parts.reset(); }, "missing knot parts"},
      {&knot, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.knot->parts->contains.clear(); }, "UniformSet: no members"},
      {&knot, [](HyperBinaryProto& m, const HyperBinaryProto& z) { m.knot->parts->contains.push_back(z); },
       "UniformSet: inconsistent model"},
      {&parcel, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.exponent = 0; m.parcel.reset(); },
       "exponent=0 (identity sentinel) is unsupported"},
      {&parcel, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.parcel.reset(); }, "missing parcel payload"},
      {&parcel, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.parcel->parts.reset(); }, "missing parcel parts"},
      {&parcel, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.parcel->parts->hint = 1; },
       "WeightedSet: members and weights length mismatch"},
      {&set, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.exponent = 0; m.set.reset(); },
       "exponent=0 (identity sentinel) is unsupported"},
      {&set, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.set.reset(); }, "missing set payload"},
      {&set, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.set->members.reset(); }, "missing set members"},
      {&seq, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.sequence.reset(); }, "missing sequence payload"},
      {&seq, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.sequence->members.reset(); }, "missing sequence members"},
      {&octo, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.model = 6; m.octopus.reset(); }, "unknown model"},
      {&octo, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.octopus.reset(); }, "missing octopus payload"},
      {&octo, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.octopus->values.reset(); }, "missing octopus values"},
      {&octo,
       [](HyperBinaryProto& m, const HyperBinaryProto&) {
         // Appending a copy of the first value leaves one more value than there are keys.
         const HyperBinaryProto extra = m.octopus->values->contains[0];
         m.octopus->values->contains.push_back(extra);
       },
       "Octopus: mismatched keys-values"},
      {&octo, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.model = 1; }, "model mismatch"},
      {&dart, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.dart.reset(); }, "missing dart payload"},
      {&dart, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.dart->tail.reset(); }, "missing dart tail"},
      {&dart, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.dart->tail.reset(); m.dart->head.reset(); }, "missing dart tail"},
      {&dart, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.dart->head.reset(); }, "missing dart head"},
      {&dart, [](HyperBinaryProto& m, const HyperBinaryProto&) { m.dart->tail->hint = -1; }, "unknown hint: -1"},
      {&dart, [](HyperBinaryProto& m, const HyperBinaryProto& z) { m.dart->head = z; }, "model mismatch"},
  };
  for (const auto& c : cases) {
    // The base is copied for every case, so edits never pile up from one case to the next.
    HyperBinaryProto m = *c.base;
    // Every edit receives other_model; most ignore it.
    c.edit(m, other_model);
    const Result<HyperBinaryKind> read = HyperBinaryKind::from_proto(m);
    ASSERT_FALSE(read.ok()) << c.message;
    // The whole text is compared, not a substring.
    EXPECT_EQ(read.error().message, c.message);
  }
  // The member-set model field is not what decides; readers of Sets, Sequences and Parcels ignore
  // the message's model.
  for (const HyperBinaryProto* base : {&parcel, &set, &seq}) {
    HyperBinaryProto m = *base;
    // Model 0 is the value that made the Knot reader refuse with unknown model above.
    m.model = 0;
    const Result<HyperBinaryKind> read = HyperBinaryKind::from_proto(m);
    ASSERT_TRUE(read.ok());
    // The read value still reports kModel, the model of its members a and b.
    EXPECT_EQ(read->model(), kModel);
  }
}

// A Knot read with exponent 3 keeps it, and raising it to a zero exponent fails with a
// Knot-specific text.
TEST(CompositeWire, PowerZeroTexts) {
  HyperBinaryProto m = HyperBinaryKind(*Knot::make(Seed128{}, kinds({word("a")}))).to_proto();
  m.exponent = 3;
  const HyperBinaryKind k = *HyperBinaryKind::from_proto(m);
  EXPECT_EQ(k.exponent(), 3);
  // The call after this one multiplies 3 by 2^32; 3 × 2^32 has all 32 low bits zero, so it is
  // refused.
  EXPECT_EQ(k.power(0).error().message, "Knot has no identity-vector concept: Power(0) unsupported");
  // A product whose low 32 bits are 0 is refused like 0.
  EXPECT_FALSE(k.power(int64_t{1} << 32).ok());
}

// These cases show that equal_lazy is stricter than equal: member order, seed or a weighted form
// break lazy equality while equal holds; an Octopus key given as a word and as that word's seed is
// lazily equal; and different kinds or shifts are equal under neither.
TEST(KindEquality, LazyEqualityAcrossKinds) {
  const HyperBinaryKind a = word("a"), b = word("b");
  const struct {
    HyperBinaryKind x, y;
    bool lazy;
    bool equal;
  } cases[] = {
      {*Knot::make(Seed128{}, kinds({a, b})), *Knot::make(Seed128{}, kinds({a, b})), true, true},
      {*Knot::make(Seed128{}, kinds({a, b})), *Knot::make(Seed128{}, kinds({b, a})), false, true},
      {*Knot::make(seed("d", ""), kinds({a, b})), *Knot::make(Seed128{}, kinds({a, b})), false, true},
      {*Set::make(Seed128{}, kinds({a, b})), *Set::make(Seed128{}, kinds({a, b})), true, true},
      {*Sequence::make(Seed128{}, 0, kinds({a, b})), *Sequence::make(Seed128{}, 1, kinds({a, b})), false, false},
      {*Parcel::make(Seed128{}, kinds({a, b})), *Parcel::weighted(Seed128{}, {1, 1}, kinds({a, b})), false, true},
      {*Octopus::make(Seed128{}, {Pod::from_word("k")}, kinds({a})),
       *Octopus::make(Seed128{}, {Pod::from_seed(Pod::from_word("k").seed)}, kinds({a})), true, true},
      {*Dart::make(Seed128{}, a, b), *Dart::make(Seed128{}, a, b), true, true},
      {*Dart::make(Seed128{}, a, b), *Dart::make(Seed128{}, b, a), false, false},
      {*Knot::make(Seed128{}, kinds({a})), *Set::make(Seed128{}, kinds({a})), false, false},
  };
  // Each pair is checked both ways, lazily and fully, with both texts printed on failure.
  for (const auto& c : cases) {
    EXPECT_EQ(c.x.equal_lazy(c.y), c.lazy) << c.x.fmt() << " vs " << c.y.fmt();
    EXPECT_EQ(HyperBinaryKind::equal(c.x, c.y), c.equal) << c.x.fmt() << " vs " << c.y.fmt();
  }
}

TEST(KindEquality, LongDartChainsNeedNoDeepCalls) {
  const HyperBinaryKind a = word("a");
  // x and y are built independently, twenty thousand Darts deep, each Dart nesting the previous
  // chain in its head.
  HyperBinaryKind x = a, y = a;
  for (int i = 0; i < 20000; ++i) {
    x = *Dart::make(Seed128{}, a, x);
    y = *Dart::make(Seed128{}, a, y);
  }
  // The comparison must come back true for chains this deep.
  EXPECT_TRUE(x.equal_lazy(y));
  // compact on the same chain is only required to return.
  x.compact();
}

TEST(KindEquality, CompactOneCopyRecomposesForAll) {
  const HyperBinaryKind s = *Set::make(seed("d", "p"), kinds({word("a"), word("b")}));
  // copy shares state with s: compacting s empties the lazy core seen through copy.
  const HyperBinaryKind copy = s;
  // Reading the hash fills the lazy core, as the next check shows.
  const uint64_t h = s.stable_hash();
  // inner is taken from copy, not from s, so its emptying below shows that both copies share the
  // core.
  const Set& inner = *copy.get_if<Set>();
  EXPECT_TRUE(inner.lazy().is_filled());
  // compact runs on a const value and empties the shared core.
  s.compact();
  EXPECT_FALSE(inner.lazy().is_filled());
  // The cached hash outlives the emptied core, and core() composes the core again to the same
  // hash.
  EXPECT_EQ(copy.cached_hash(), h);
  EXPECT_EQ(copy.core().stable_hash(), h);
}

}  // namespace
}  // namespace morvenal::hv
