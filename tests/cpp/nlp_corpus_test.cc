// Corpus domains, the observation pod, the trainer's notes and the training configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hash.h"
#include "nlp/corpus.h"
#include "nlp/notes.h"
#include "nlp/train_config.h"
#include "proto/codec.h"
#include "proto/message_hash.h"

namespace morvenal::nlp {
namespace {

using proto::nlp::EdgeProto;
using proto::nlp::EntityProto;
using proto::nlp::FeatsProto;
using proto::nlp::TokenKey;

// The domain prefix every corpus in this file is built with; TrainConfig::standard() is checked
// below to carry the same value.
constexpr int32_t kNlpPrefix = 3;

// Lists the nine domain names in a fixed order, feats first and pool last, so that one vector
// comparison checks every name; the order must match the suffixes list in DomainNamesPerLanguage.
std::vector<std::string> names(const Corpus& c) {
  return {c.feats.name, c.token.name,     c.in.name,   c.out.name,    c.down.name,
          c.down_mark.name, c.edge.name, c.entity.name, c.pool.name};
}

// Each case pairs a language number with the label that starts its names; languages 0 and 9 have
// no label, so their names begin with a bare slash, for example "/feats".
TEST(Corpus, DomainNamesPerLanguage) {
  const std::vector<std::string> suffixes = {"feats", "token", "in",   "out", "down",
                                             "down-mark", "edge", "entity", "pool"};
  struct Case {
    int32_t lang;
    std::string label;
  };
  for (const Case& c : {Case{1, "en"}, Case{2, "zh"}, Case{3, "fr"}, Case{4, "es"}, Case{5, "ja"}, Case{0, ""},
                        Case{9, ""}}) {
    const Corpus corpus = Corpus::make(hv::Model::Model64k8bit, kNlpPrefix, c.lang);
    std::vector<std::string> expected;
    // Builds label, slash, suffix, so language 1 with "down-mark" expects "en/down-mark".
    for (const auto& s : suffixes) expected.push_back(c.label + "/" + s);
    EXPECT_EQ(names(corpus), expected) << c.lang;
    EXPECT_EQ(corpus.lang, c.lang);
    EXPECT_EQ(corpus.model, hv::Model::Model64k8bit);
    // Only the pool domain's prefix is checked here; it must equal the prefix passed to make.
    EXPECT_EQ(corpus.pool.prefix, kNlpPrefix);
  }
}

// Domain ids hash a fixed byte prefix followed by the name, so languages differ because their
// names differ, and the model passed to make has no effect on them.
TEST(Corpus, IdsHashThePrefixLabelAndTheName) {
  const Corpus en = Corpus::make(hv::Model::Model64k8bit, kNlpPrefix, 1);
  const Corpus zh = Corpus::make(hv::Model::Model64k8bit, kNlpPrefix, 2);
  EXPECT_EQ(en.feats.id, hv::hash::hash64_from_string("\xF0\x9F\x92\xAC" "en/feats"));
  EXPECT_NE(en.feats.id, zh.feats.id);
  // from_name hashes the bare name, so its id must differ from the prefixed hash of the same name.
  EXPECT_NE(en.feats.id, hv::Domain::from_name("en/feats").id);
  // The model does not enter the names.
  EXPECT_EQ(Corpus::make(hv::Model::Model1m10bit, kNlpPrefix, 1).edge, en.edge);
}

// Prefixes 0, 6 and -1 all make Corpus::make throw InternalError with the same message.
TEST(Corpus, PrefixWithoutLabelStops) {
  for (int32_t prefix : {0, 6, -1}) {
    try {
      (void)Corpus::make(hv::Model::Model64k8bit, prefix, 1);
      // Reached only when make returns instead of throwing.
      ADD_FAILURE() << prefix;
    } catch (const hv::InternalError& e) {
      EXPECT_STREQ(e.what(), "corpus: config carries no domain prefix");
    }
  }
}

// The observation pod's seed is the hash of an encoded edge that holds only the text; the pod has
// no word and no prewired value, and each text gives its own seed.
TEST(ObservationPod, HashesAnEdgeWithOnlyTheText) {
  const hv::Pod pod = observation_pod("abc");
  // The explicit length keeps every byte of the literal, as the two-byte empty-text case below
  // needs for its zero byte.
  const std::string bytes("\x0A\x05\x1A\x03" "abc", 7);
  EXPECT_EQ(pod.seed, hv::hash::hash64_from_string(bytes));
  EXPECT_TRUE(pod.word.empty());
  EXPECT_EQ(pod.prewired, 0);
  EXPECT_EQ(observation_pod("").seed, hv::hash::hash64_from_string(std::string("\x0A\x00", 2)));
  EXPECT_NE(observation_pod("abd").seed, pod.seed);
}

// An edge whose head and child are present but empty encodes to four bytes and notes each side as
// "/" with the same short hash, because both sides encode alike; with neither side set, both sides
// print <NIL>.
TEST(Notes, BlankEdge) {
  EdgeProto blank;
  blank.head.emplace();
  blank.child.emplace();
  EXPECT_EQ(proto::encode(blank), std::string("\x0A\x00\x12\x00", 4));
  EXPECT_EQ(edge_note(blank), "/ (0x..e999) -> / (0x..e999)");
  EXPECT_EQ(edge_note(EdgeProto{}), "<NIL> -> <NIL>");
}

// Formats only the low 16 bits of a hash, the part notes show after "0x.."; "%x" prints no leading
// zeros, and the eight-byte buffer holds at most four hex digits plus the terminator.
std::string low16(uint64_t h, const char* format) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(h & 0xffff));
  return buffer;
}

// The note reads upos label, slash, deprel label, then (H) for a head; paris also carries an
// entity signature, so its text and the signature's low 16 bits follow, with 0x1234000000000a1b
// shown as 0a1b; the feats hash comes last.
TEST(Notes, FeatsNoteParts) {
  FeatsProto paris;
  paris.upos = 1;    // NOUN
  paris.deprel = 1;  // nsubj
  paris.is_head = true;
  paris.text = "Paris";
  paris.entity_signature = 0x1234000000000a1bULL;
  const std::string hash = low16(hv::hash::hash64_from_string(proto::encode(paris)), "%x");
  EXPECT_EQ(feats_note(paris), "NOUN/nsubj(H)(Paris, 0x..0a1b) (0x.." + hash + ")");

  FeatsProto plain;
  // An upos without a label leaves the part before the slash empty, so the note starts with "/".
  plain.upos = 99;      // no label
  plain.deprel = 200;   // acl:relcl
  plain.text = "unused";  // shown only for entity members
  EXPECT_EQ(feats_note(plain),
            "/acl:relcl (0x.." + low16(hv::hash::hash64_from_string(proto::encode(plain)), "%x") + ")");

  // An edge with only a child notes the missing head as <NIL> and the child by its own feats note.
  EdgeProto edge;
  edge.child = paris;
  EXPECT_EQ(edge_note(edge), "<NIL> -> " + feats_note(paris));
}

TEST(Notes, TokenNote) {
  TokenKey key;
  key.lemma = "be";
  key.text = "is";
  key.feats.emplace().upos = 13;
  // The short hash covers the whole key, feats included, not only the lemma and text shown.
  EXPECT_EQ(token_note(key), "be/is (0x.." + low16(proto::hash::hash64_from_message(key), "%x") + ")");
}

// Languages 1 and 2 get 65536 each in the standard config; each other tested language fails with
// FailedPrecondition naming the language, and numbers with no name read as Unknown.
TEST(TrainConfig, CapacityPerLanguage) {
  const TrainConfig standard = TrainConfig::standard();
  EXPECT_EQ(standard.prefix, 3);
  EXPECT_EQ(*standard.capacity_for(1), 65536u);
  EXPECT_EQ(*standard.capacity_for(2), 65536u);
  struct Case {
    int32_t lang;
    const char* name;
  };
  for (const Case& c : {Case{3, "French"}, Case{4, "Spanish"}, Case{5, "Japanese"}, Case{0, "Unknown"},
                        Case{7, "Unknown"}, Case{-1, "Unknown"}}) {
    auto capacity = standard.capacity_for(c.lang);
    ASSERT_FALSE(capacity.ok()) << c.lang;
    EXPECT_EQ(capacity.error().code, hv::Code::FailedPrecondition);
    EXPECT_EQ(capacity.error().message, std::string("TrainConfig.langs has no entry for language ") + c.name);
  }
  // Entries read their language like the sentences do; the first entry of a language counts.
  const TrainConfig odd{.langs = {{9, 7}, {0, 8}, {1, 100}, {1, 200}}, .prefix = 6};
  // Entry language 9 and query 12 both read as language 0 here, so the first such entry, {9, 7},
  // answers both and {0, 8} is never used; language 1 likewise takes 100 over 200.
  EXPECT_EQ(*odd.capacity_for(0), 7u);
  EXPECT_EQ(*odd.capacity_for(12), 7u);
  EXPECT_EQ(*odd.capacity_for(1), 100u);
  // A prefix of 6, a value Corpus::make refuses, reads back as 0, while the standard 3 stays 3.
  EXPECT_EQ(odd.prefix_value(), 0);
  EXPECT_EQ(standard.prefix_value(), 3);
}

}  // namespace
}  // namespace morvenal::nlp
