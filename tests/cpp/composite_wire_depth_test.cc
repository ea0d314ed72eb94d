// Composites read from wire bytes nest only as deep as the decoder's depth limit allows, whichever
// kind holds the next level: a chain decodes (and rebuilds) exactly when its message tree is within
// kDecodeDepthLimit, and a far deeper chain is refused with "recursion limit reached" instead of
// being walked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hv/hyper_binary_kind.h"
#include "proto/codec.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {
namespace {

using proto::HyperBinaryProto;
using Wrap = std::function<HyperBinaryKind(HyperBinaryKind)>;

// The one model every leaf word and the Learner case are built under, so all levels of a chain
// agree on it.
const Model kModel = Model::Model1m10bit;

// A leaf Sparkle for w in the default Domain; every chain starts from word("a").
HyperBinaryKind word(const std::string& w) { return Sparkle::from_word(kModel, Domain{}, w); }

// Puts v as the sole member of a list, the member form the Knot, Parcel, Set, Sequence and Octopus
// makers take.
std::vector<HyperBinaryKind> one(HyperBinaryKind v) {
  std::vector<HyperBinaryKind> list;
  list.push_back(std::move(v));
  return list;
}

struct KindCase {
  const char* name;
  Wrap wrap;  // one level more around its argument
};

// Dart is listed twice so that nesting is tried through its tail and through its head; the Octopus
// case gives one key for its one value.
std::vector<KindCase> every_nesting_kind() {
  return {
      {"Knot", [](HyperBinaryKind v) { return HyperBinaryKind(*Knot::make(Seed128{}, one(std::move(v)))); }},
      {"Parcel", [](HyperBinaryKind v) { return HyperBinaryKind(*Parcel::make(Seed128{}, one(std::move(v)))); }},
      {"Set", [](HyperBinaryKind v) { return HyperBinaryKind(*Set::make(Seed128{}, one(std::move(v)))); }},
      {"Sequence", [](HyperBinaryKind v) { return HyperBinaryKind(*Sequence::make(Seed128{}, 2, one(std::move(v)))); }},
      {"Octopus",
       [](HyperBinaryKind v) {
         return HyperBinaryKind(*Octopus::make(Seed128{}, {Pod::from_word("k")}, one(std::move(v))));
       }},
      {"Dart tail", [](HyperBinaryKind v) { return HyperBinaryKind(*Dart::make(Seed128{}, std::move(v), word("h"))); }},
      {"Dart head", [](HyperBinaryKind v) { return HyperBinaryKind(*Dart::make(Seed128{}, word("t"), std::move(v))); }},
      {"Learner", [](HyperBinaryKind v) { return HyperBinaryKind(*Learner::make(kModel, Seed128{}, &v)); }},
  };
}

TEST(CompositeWireDepth, EveryKindDecodesExactlyWithinTheDepthLimit) {
  for (const KindCase& c : every_nesting_kind()) {
    SCOPED_TRACE(c.name);
    HyperBinaryKind v = word("a");
    bool some_read = false, some_refused = false;
    // Sixty wraps must pass kDecodeDepthLimit, or the closing check that some level was refused
    // fails.
    for (int levels = 1; levels <= 60; ++levels) {
      v = c.wrap(std::move(v));
      const HyperBinaryProto message = v.to_proto();
      // The expectation follows the message tree's own depth, not the wrap count, so the test
      // holds however many messages one wrap adds.
      const bool within = proto::nesting_depth(message) <= proto::kDecodeDepthLimit;
      const auto decoded = proto::decode<HyperBinaryProto>(proto::encode(message));
      ASSERT_EQ(decoded.ok(), within) << levels << " levels";
      if (!within) {
        EXPECT_NE(decoded.error().message.find("recursion limit reached"), std::string::npos);
        some_refused = true;
        // Later, deeper levels are still encoded, and each of them must be refused too.
        continue;
      }
      some_read = true;
      const Result<HyperBinaryKind> read = HyperBinaryKind::from_proto(*decoded);
      ASSERT_TRUE(read.ok()) << read.error().message;
      // Writing the rebuilt value must give the same message, and its core must hash as the
      // original's does.
      EXPECT_EQ(read->to_proto(), message);
      EXPECT_EQ(read->core().stable_hash(), v.core().stable_hash());
    }
    EXPECT_TRUE(some_read && some_refused);
  }
}

TEST(CompositeWireDepth, FarDeeperChainsAreRefusedUnwalked) {
  for (const KindCase& c : every_nesting_kind()) {
    SCOPED_TRACE(c.name);
    HyperBinaryKind v = word("a");
    // A thousand wraps, far past the limit; decoding must stop with the same text as a chain just
    // past it.
    for (int levels = 0; levels < 1000; ++levels) v = c.wrap(std::move(v));
    const auto decoded = proto::decode<HyperBinaryProto>(proto::encode(v.to_proto()));
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().message.find("recursion limit reached"), std::string::npos);
  }
}

}  // namespace
}  // namespace morvenal::hv
