// Vectors that hold vectors: deeply nested ones are composed, hashed, compared, written, compacted
// and dropped on a small stack; shared ones are built, compared and walked once per vector; tree
// forms are sized before they are written.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hv/hb_proto_yaml.h"
#include "hv/kind_tree.h"
#include "proto/codec.h"

namespace morvenal::hv {
namespace {

const Model kModel = Model::Model64k8bit;
const Seed128 kSeed{Domain::from_name("d"), Pod::from_word("p")};

// A Sparkle named by the word under the default domain; it is the innermost vector of every chain.
HyperBinaryKind word(const char* w) { return Sparkle::from_word(kModel, Domain{}, w); }

// Runs `body` on a thread whose whole stack is 256 KiB (a selection fiber has 512 KiB).
void on_small_stack(const std::function<void()>& body) {
  // pthread is used because it lets the stack size be set, which std::thread does not.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The trampoline gets body through void*, and pthread_create needs a non-const pointer, hence
  // the const_cast.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  // Joining makes sure body has finished before the function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

using Step = std::function<HyperBinaryKind(const HyperBinaryKind&)>;

// Wraps the base word levels times with step, giving a vector nested levels deep.
HyperBinaryKind chain(const Step& step, int levels) {
  HyperBinaryKind v = word("a");
  for (int i = 0; i < levels; ++i) v = step(v);
  return v;
}

// A named way to wrap a vector in one more level, one per composite kind.
struct Chain {
  const char* name;
  Step step;
};

// Kept static so tests can index it by position: entry 0 is Knot and entry 5 is Learner.
const std::vector<Chain>& chains() {
  static const std::vector<Chain> all = {
      {"Knot", [](const HyperBinaryKind& v) { return HyperBinaryKind(*Knot::make(kSeed, {v})); }},
      {"Dart tail", [](const HyperBinaryKind& v) { return HyperBinaryKind(*Dart::make(kSeed, v, word("h"))); }},
      {"Dart head", [](const HyperBinaryKind& v) { return HyperBinaryKind(*Dart::make(kSeed, word("t"), v)); }},
      {"Set", [](const HyperBinaryKind& v) { return HyperBinaryKind(*Set::make(kSeed, {v, word("b")})); }},
      {"Parcel", [](const HyperBinaryKind& v) { return HyperBinaryKind(*Parcel::make(kSeed, {v, word("b")})); }},
      {"Learner",
       [](const HyperBinaryKind& v) {
         // The learner bundles the inner vector and a fixed word, so each level nests the previous
         // one.
         Learner l = Learner::untrained(kModel, kSeed);
         EXPECT_TRUE(l.bundle(v).ok());
         EXPECT_TRUE(l.bundle(word("b")).ok());
         return HyperBinaryKind(std::move(l));
       }},
  };
  return all;
}

TEST(KindTree, NestedVectorsAreUsedOnASmallStack) {
  for (const Chain& c : chains()) {
    SCOPED_TRACE(c.name);
    on_small_stack([&] {
      // top is optional so it can be dropped inside the small-stack thread, which checks that
      // destroying 1000 levels also fits.
      std::optional<HyperBinaryKind> top = chain(c.step, 1000);
      const HyperBinaryKind twin = chain(c.step, 1000);
      EXPECT_TRUE(top->equal_lazy(twin));
      EXPECT_EQ(top->stable_hash(), twin.core().stable_hash());
      EXPECT_TRUE(HyperBinaryKind::equal(*top, twin));
      // After compact, the core's hash must still match the twin's.
      top->compact();
      EXPECT_EQ(top->core().stable_hash(), twin.stable_hash());
      // measure_tree reports a depth of 1000, one per level.
      const TreeExtent extent = measure_tree(std::span(&*top, 1));
      EXPECT_EQ(extent.depth, 1000u);
      // write_tree_form takes the writer as a callback and here succeeds for both the wire and the
      // YAML forms.
      const Result<std::string> bytes = write_tree_form(TreeForm::kWire, std::span(&*top, 1), [&] { return proto::encode(top->to_proto()); });
      ASSERT_TRUE(bytes.ok());
      EXPECT_GT(bytes->size(), 1000u);
      const Result<std::string> yaml = write_tree_form(TreeForm::kYaml, std::span(&*top, 1), [&] { return format_to_yaml(top->to_proto()); });
      ASSERT_TRUE(yaml.ok());
      top.reset();
    });
  }
}

TEST(KindTree, SharedMembersAreBuiltComparedAndWalkedOnce) {
  // Each level holds the previous vector twice, so the expanded tree doubles per level while the
  // shared member is stored once.
  const Step twice = [](const HyperBinaryKind& v) { return HyperBinaryKind(*Knot::make(kSeed, {v, v, word("b")})); };
  const HyperBinaryKind x = chain(twice, 200), y = chain(twice, 200);
  // Copies share what they hold.
  const Knot& knot = *x.get_if<Knot>();
  const HyperBinaryKind copy = x;
  // Copying x shares the part storage, so the first part has the same address in both.
  EXPECT_EQ(&copy.get_if<Knot>()->parts()[0], &knot.parts()[0]);
  EXPECT_EQ(node_identity(knot.parts()[0]), node_identity(knot.parts()[1]));
  EXPECT_TRUE(x.equal_lazy(y));
  EXPECT_FALSE(x.equal_lazy(chain(twice, 199)));
  EXPECT_EQ(x.stable_hash(), y.stable_hash());
  x.compact();
  // After compact the top Knot's lazy composition is no longer filled, yet the hash is unchanged.
  EXPECT_FALSE(knot.lazy().is_filled());
  EXPECT_EQ(x.stable_hash(), y.stable_hash());
  // The expanded tree has about 3 * 2^200 vectors: far beyond any tree form.
  const TreeExtent extent = measure_tree(std::span(&x, 1));
  EXPECT_EQ(extent.depth, 200u);
  // Sizes too large to count are reported as the maximum uint64, and writing then fails with
  // InvalidArgument naming the 1073741824-byte limit.
  EXPECT_EQ(extent.text_bytes, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(extent.wire_bytes, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(extent.yaml_bytes, std::numeric_limits<uint64_t>::max());
  const Result<std::string> text = write_tree_form(TreeForm::kText, std::span(&x, 1), [&] { return x.fmt(); });
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().code, Code::InvalidArgument);
  EXPECT_EQ(text.error().message,
            "output too large: the written form of this vector would take more than 1073741824 bytes");
}

TEST(KindTree, EstimatesBoundTheWrittenForms) {
  const Step twice = [](const HyperBinaryKind& v) { return HyperBinaryKind(*Knot::make(kSeed, {v, v})); };
  const Step set = [](const HyperBinaryKind& v) { return HyperBinaryKind(*Set::make(kSeed, {v, word("b"), v})); };
  const Step dart = [](const HyperBinaryKind& v) { return HyperBinaryKind(*Dart::make(kSeed, v, v)); };
  std::vector<HyperBinaryKind> raws;
  // 500 raw vectors make one wide Set among the samples.
  for (int i = 0; i < 500; ++i) raws.push_back(HyperBinaryKind(SparseSegmented(word(std::to_string(i).c_str()).core())));
  const std::vector<HyperBinaryKind> samples = {
      chain(twice, 10), chain(set, 6), chain(dart, 9), chain(chains()[0].step, 300), chain(chains()[5].step, 40),
      HyperBinaryKind(*Set::make(kSeed, raws)), word("a"),
  };
  for (const HyperBinaryKind& v : samples) {
    const TreeExtent extent = measure_tree(std::span(&v, 1));
    const size_t wire = proto::encode(v.to_proto()).size();
    const size_t text = v.fmt().size();
    const size_t yaml = format_to_yaml(v.to_proto()).size();
    SCOPED_TRACE(v.fmt().substr(0, 40));
    EXPECT_LE(wire, extent.wire_bytes);
    EXPECT_LE(text, extent.text_bytes);
    EXPECT_LE(yaml, extent.yaml_bytes);
    // Each estimate must be at least the real written size, and the text estimate may be at most
    // 32 times the larger of the wire and text sizes.
    EXPECT_LE(extent.text_bytes, 32 * std::max(wire, text));
  }
}

TEST(KindTree, ComposeMembersComposesInnermostFirst) {
  const Step wrap = [](const HyperBinaryKind& v) { return HyperBinaryKind(*Knot::make(kSeed, {v, word("b")})); };
  const HyperBinaryKind top = chain(wrap, 50);
  // compose_members must fill the lazy composition of every nested Knot along the first-part
  // chain.
  compose_members(std::span(&top, 1));
  for (const HyperBinaryKind* v = &top; v->holds<Knot>(); v = &v->get_if<Knot>()->parts()[0]) {
    EXPECT_TRUE(v->get_if<Knot>()->lazy().is_filled());
  }
}

TEST(KindTree, LargeStackRunsTheBodyAndPassesItsExceptionOn) {
  int ran = 0;
  // A nested call runs the inner body exactly once.
  run_on_large_stack([&] { run_on_large_stack([&] { ++ran; }); });
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(run_on_large_stack([] { throw std::out_of_range("x"); }), std::out_of_range);
  EXPECT_THROW(run_on_large_stack([] { stop("inside"); }), InternalError);
}

TEST(KindTree, AParcelOfWeightsThatDoNotNormaliseRefusesToCompose) {
  // Weights 0 and 0 cannot be normalised (the error shows NaN), so composing throws
  // CompositionRefused; the outer Knot raises the same error and stays unfilled.
  const HyperBinaryKind bad = *Parcel::weighted(kSeed, {0.0, 0.0}, {word("a"), word("b")});
  const HyperBinaryKind outer = *Knot::make(kSeed, {bad, word("c")});
  for (const HyperBinaryKind* v : {&bad, &outer}) {
    try {
      (void)v->stable_hash();
      ADD_FAILURE() << "composed";
    } catch (const CompositionRefused& e) {
      EXPECT_EQ(e.error().code, Code::InvalidArgument);
      EXPECT_EQ(e.error().message,
                "Parcel: cannot compose from weights that do not normalise to finite values: [NaN, NaN]");
    }
  }
  EXPECT_FALSE(outer.get_if<Knot>()->lazy().is_filled());
}

}  // namespace
}  // namespace morvenal::hv
