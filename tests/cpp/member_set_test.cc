// Uniform and weighted member sets: refusals, weight normalisation, visits, lazy equality, text
// forms, wire forms, and the frame measures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv/frame_measures.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hyper_binary_set.h"
#include "hv/measures.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {
namespace {

// The model used unless a test passes another one. The frame measure denominator below uses its
// 256 segments.
const Model kModel = Model::Model64k8bit;

// Members are Sparkles built from a word under the default domain, so the same word and model give
// members with the same stable hash, which the tests compare.
HyperBinaryKind word(const std::string& w, Model model = kModel) { return Sparkle::from_word(model, Domain{}, w); }

// Names are the prefix followed by the index, so sets with different prefixes use disjoint words.
std::vector<HyperBinaryKind> words(int n, const std::string& prefix = "m", Model model = kModel) {
  std::vector<HyperBinaryKind> out;
  for (int i = 0; i < n; ++i) out.push_back(word(prefix + std::to_string(i), model));
  return out;
}

// Collects the weights that for_each passes to the visitor, in visiting order. The visitor never
// fails, so the visit must end in Ok.
std::vector<double> visited_weights(const HyperBinarySet& set) {
  std::vector<double> out;
  EXPECT_TRUE(set.for_each([&](const HyperBinaryKind&, double w) {
                   out.push_back(w);
                   return Status::Ok();
                 }).ok());
  return out;
}

// Each refusal must be an invalid-argument error with a fixed text. append_uniform and
// prepend_uniform check the new member against the set's own model.
TEST(MemberSet, RefusalsInOrder) {
  const HyperBinaryKind a = word("a"), other = word("a", Model::Model1m10bit);
  const UniformSet one = *UniformSet::make({a});
  const struct {
    HvError error;
    const char* message;
  } cases[] = {
      {UniformSet::make({}).error(), "UniformSet: no members"},
      {UniformSet::make({a, a, other}).error(), "UniformSet: inconsistent model"},
      {one.append_uniform(other).error(), "UniformSet: inconsistent model"},
      {one.prepend_uniform(other).error(), "UniformSet: inconsistent model"},
      // No members comes first, then the count, then the models.
      {WeightedSet::make({1.0}, {}).error(), "WeightedSet: no members"},
      {WeightedSet::make({1.0}, {a, other}).error(), "WeightedSet: members and weights length mismatch"},
      {WeightedSet::make({1.0, 1.0}, {a, other}).error(), "WeightedSet: inconsistent model"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_EQ(c.error.code, Code::InvalidArgument);
  }
}

// Weights are divided by their left-to-right sum unless that sum is exactly 1.0. {1, 3} sums to 4
// and stores 0.25 and 0.75. {-1, 3} sums to 2 and stores -0.5 and 1.5. A lone 2 becomes 1.
// Negative weights are not refused.
TEST(MemberSet, WeightNormalisation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> given;
    std::vector<double> stored;
  } cases[] = {
      {{1, 3}, {0.25, 0.75}},
      {{0.5, 0.5}, {0.5, 0.5}},
      // 0.1 + 0.2 + 0.7 adds up to exactly 1.0 left to right: kept bit for bit.
      {{0.1, 0.2, 0.7}, {0.1, 0.2, 0.7}},
      {{-1, 3}, {-0.5, 1.5}},
      {{2}, {1}},
  };
  for (const auto& c : cases) {
    const WeightedSet s = *WeightedSet::make(c.given, words(static_cast<int>(c.given.size())));
    EXPECT_EQ(s.weights(), c.stored);
    // for_each passes out the stored weights, not the ones given to make.
    EXPECT_EQ(visited_weights(s), c.stored);
  }
  // 0.7 + 0.2 + 0.1 is not exactly 1.0: divided by its sum.
  const WeightedSet reordered = *WeightedSet::make({0.7, 0.2, 0.1}, words(3));
  // The expected value repeats the same division, so the comparison can be exact.
  EXPECT_EQ(reordered.weights()[0], 0.7 / (0.7 + 0.2 + 0.1));
  // A zero sum gives weights that are not finite; a NaN sum divides too.
  const WeightedSet zero = *WeightedSet::make({1, -1}, words(2));
  // 1 + -1 is 0, so 1 / 0 is infinity.
  EXPECT_TRUE(std::isinf(zero.weights()[0]));
  const WeightedSet with_nan = *WeightedSet::make({nan, 1}, words(2));
  // The sum is NaN, so even the plain weight 1 becomes NaN.
  EXPECT_TRUE(std::isnan(with_nan.weights()[1]));
}

// A uniform set gives each of its n members the weight 1/n, here 0.25. prepend_uniform and
// append_uniform return new sets, so four keeps its four members.
TEST(MemberSet, UniformWeightsAndOrder) {
  const UniformSet four = *UniformSet::make(words(4));
  EXPECT_EQ(visited_weights(four), std::vector<double>(4, 0.25));
  EXPECT_EQ(four.count(), 4u);
  EXPECT_EQ(four.model(), kModel);
  const UniformSet five = *four.prepend_uniform(word("first"));
  EXPECT_EQ(five.members()[0].stable_hash(), word("first").stable_hash());
  EXPECT_EQ(four.append_uniform(word("last"))->members()[4].stable_hash(), word("last").stable_hash());
  EXPECT_EQ(four.count(), 4u);
  // The first error of the visitor ends the visit.
  int seen = 0;
  // The error returned on the second call is what for_each hands back: seen stays at 2, and the
  // status carries the visitor's own message.
  const Status stopped = four.for_each([&](const HyperBinaryKind&, double) -> Status {
    if (++seen == 2) return HvError(Code::Aborted, "enough");
    return Status::Ok();
  });
  EXPECT_EQ(stopped.error().message, "enough");
  EXPECT_EQ(seen, 2);
}

// In these cases equality depends on the set kind, the members and the stored weights. A uniform
// set and a weighted set with equal weights differ. {1, 1} normalises to the same weights as {0.5,
// 0.5}, while {1, 2} does not.
TEST(MemberSet, LazyEquality) {
  const auto m = words(2);
  const HyperBinarySetKind u = *UniformSet::make(m);
  const HyperBinarySetKind w = *WeightedSet::make({0.5, 0.5}, m);
  EXPECT_TRUE(u.equal_lazy(*UniformSet::make(m)));
  EXPECT_FALSE(u.equal_lazy(w));
  EXPECT_FALSE(w.equal_lazy(u));
  EXPECT_TRUE(w.equal_lazy(*WeightedSet::make({1, 1}, m)));
  EXPECT_FALSE(w.equal_lazy(*WeightedSet::make({1, 2}, m)));
  EXPECT_FALSE(u.equal_lazy(*UniformSet::make(words(3))));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const HyperBinarySetKind n = *WeightedSet::make({nan, 1}, m);
  // NaN weights compare unequal, so this set is not even equal to itself.
  EXPECT_FALSE(n.equal_lazy(n));
}

TEST(MemberSet, TextForms) {
  const auto m = words(2);
  const std::string a = m[0].fmt(), b = m[1].fmt();
  // Each member line is two spaces, then item with a two-digit index, then the weight in
  // parentheses for weighted sets, then the member's fmt. Lines are joined by newlines with none
  // after the last, and the first line follows the opening brace directly.
  EXPECT_EQ(UniformSet::make(m)->fmt(), "UniformSet{  item 00: " + a + "\n  item 01: " + b + "}");
  EXPECT_EQ(WeightedSet::make({1, 3}, m)->fmt(),
            "WeightedSet{  item 00 (w=0.25): " + a + "\n  item 01 (w=0.75): " + b + "}");
  // 124 members show the index width is a minimum: index 7 prints as 07 and index 123 takes three
  // digits. 124 lines give 123 newlines.
  const auto many = words(124);
  const std::string text = UniformSet::make(many)->fmt();
  EXPECT_NE(text.find("  item 07: "), std::string::npos);
  EXPECT_NE(text.find("  item 123: "), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 123);
}

// format_weight prints two decimals with no exponent. The exact ties 0.125 and 0.375 land on the
// even last digit, and NaN and the infinities get their own words.
TEST(MemberSet, WeightTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double w;
    const char* text;
  } cases[] = {
      {0.25, "0.25"}, {1.0, "1.00"},  {0.125, "0.12"}, {0.375, "0.38"},  {0.005, "0.01"},  // 0.005 is above the half
      {2.5, "2.50"},  {-0.5, "-0.50"}, {1e20, "100000000000000000000.00"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {inf, "inf"}, {-inf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_weight(c.w), c.text) << c.w;
}

// In the wire form, hint separates uniform sets (0) from weighted sets (1), and only weighted sets
// carry weights, already normalised. Reading a wire form back gives a set that is lazily equal to
// the original.
TEST(MemberSet, WireForms) {
  const auto m = words(2);
  const UniformSet u = *UniformSet::make(m);
  const proto::HyperBinarySetProto up = u.to_proto();
  EXPECT_EQ(up.hint, 0);
  EXPECT_EQ(up.model, 1);
  EXPECT_EQ(up.contains.size(), 2u);
  EXPECT_TRUE(up.weights.empty());
  EXPECT_TRUE(HyperBinarySetKind(*UniformSet::from_proto(up)).equal_lazy(u));
  const WeightedSet w = *WeightedSet::make({1, 3}, m);
  const proto::HyperBinarySetProto wp = w.to_proto();
  EXPECT_EQ(wp.hint, 1);
  EXPECT_EQ(wp.weights, (std::vector<double>{0.25, 0.75}));
  EXPECT_TRUE(HyperBinarySetKind::from_proto(wp)->equal_lazy(w));
  // The readers refuse what the constructors refuse, and pass member errors on unchanged.
  proto::HyperBinarySetProto empty;
  EXPECT_EQ(UniformSet::from_proto(empty).error().message, "UniformSet: no members");
  proto::HyperBinarySetProto short_weights = wp;
  short_weights.weights.pop_back();
  EXPECT_EQ(WeightedSet::from_proto(short_weights).error().message, "WeightedSet: members and weights length mismatch");
  proto::HyperBinarySetProto bad_member = up;
  // A bad hint in one member makes the whole read fail with that member's own message.
  bad_member.contains[1].hint = 42;
  EXPECT_EQ(UniformSet::from_proto(bad_member).error().message, "unknown hint: 42");
}

// In each model, a one-member set against itself has inner product and correlation 1 and cross 0.
// cross_noise must equal 1 minus the inner product for two different single members.
TEST(FrameMeasures, Anchors) {
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit}) {
    const UniformSet one = *UniformSet::make({word("solo", model)});
    EXPECT_EQ(*hyper_binary_set::frame_inner_product(one, one), 1.0);
    EXPECT_EQ(*hyper_binary_set::frame_cross(one, one), 0.0);
    EXPECT_EQ(*hyper_binary_set::frame_correlation(one, one), 1.0);
    const UniformSet other = *UniformSet::make({word("other", model)});
    EXPECT_EQ(*hyper_binary_set::frame_cross_noise(one, other), 1.0 - *hyper_binary_set::frame_inner_product(one, other));
    const UniformSet four = *UniformSet::make(words(4, "m", model));
    // A member's coefficient in a uniform set of four comes close to its weight, 0.25.
    EXPECT_NEAR(*hyper_binary_set::frame_coefficient(four, four.members()[2]), 0.25, 0.05);
    const UniformSet unrelated = *UniformSet::make(words(4, "u", model));
    // Four members against four unrelated members give an inner product near 0 and a cross near 1.
    EXPECT_NEAR(*hyper_binary_set::frame_inner_product(four, unrelated), 0.0, 0.02);
    EXPECT_NEAR(*hyper_binary_set::frame_cross(four, unrelated), 1.0, 0.02);
    EXPECT_EQ(*hyper_binary_set::frame_correlation(four, four), 1.0);
  }
  // For sets of different models, all five frame measures refuse with the same model-mismatch
  // text.
  const UniformSet small = *UniformSet::make(words(2));
  const UniformSet wide = *UniformSet::make(words(2, "m", Model::Model1m10bit));
  EXPECT_EQ(hyper_binary_set::frame_inner_product(small, wide).error().message, "model mismatch");
  EXPECT_EQ(hyper_binary_set::frame_cross(small, wide).error().message, "model mismatch");
  EXPECT_EQ(hyper_binary_set::frame_correlation(small, wide).error().message, "model mismatch");
  EXPECT_EQ(hyper_binary_set::frame_cross_noise(small, wide).error().message, "model mismatch");
  EXPECT_EQ(hyper_binary_set::frame_coefficient(small, wide.members()[0]).error().message, "model mismatch");
}

TEST(FrameMeasures, FixedFloatingPointOrder) {
  // The cross sum adds ((overlap * u) * v) member by member; the result must be bit for bit the
  // same as that order written out.
  const auto a_members = words(3, "a");
  const auto b_members = words(2, "b");
  const WeightedSet a = *WeightedSet::make({0.1, 0.3, 0.6}, a_members);
  const WeightedSet b = *WeightedSet::make({0.7, 0.3}, b_members);
  double sum = 0.0;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 2; ++j) {
      const double o = static_cast<double>(*hyper_binary::overlap(a_members[i], b_members[j]));
      // volatile makes each product be rounded and stored before the next step, so the compiler
      // cannot fuse or regroup the multiply-adds.
      volatile double t = o * a.weights()[i];
      volatile double u = t * b.weights()[j];
      sum = sum + u;
    }
  }
  // For this model the denominator is (1 - 2^-8) * 256 = 255 exactly. For one member overlapping
  // itself fully, sum is 256, so these formulas give inner product 1 and cross 0, the anchors
  // checked above.
  const double denominator = (1.0 - std::ldexp(1.0, -8)) * 256.0;
  EXPECT_EQ(*hyper_binary_set::frame_inner_product(a, b), (sum - 1.0) / denominator);
  EXPECT_EQ(*hyper_binary_set::frame_cross(a, b), (256.0 - sum) / denominator);
}

}  // namespace
}  // namespace morvenal::hv
