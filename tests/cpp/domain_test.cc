// Domains, pods and 128-bit seeds: hashed identities and exact text forms.
#include <gtest/gtest.h>

#include <string>

#include "hv/domain.h"
#include "base/hash.h"
#include "base/hv_error.h"
#include "hv/pod.h"
#include "hv/seed128.h"

namespace morvenal::hv {
namespace {

// Copies the UTF-8 bytes of a u8 literal unchanged into a std::string, so labels can be joined
// with plain strings and compared byte for byte.
std::string s(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

// Hashes the raw bytes with the library's 64-bit hash; every expected id and seed below is
// computed this way, independently of Domain and Pod.
uint64_t xxh(const std::string& bytes) { return hash::hash64_from_bytes(bytes.data(), bytes.size()); }

// Labels written from their code points, independently of the library's tables.
const std::string kPrefixLabels[] = {s(u8"\u2699\uFE0F"), s(u8"\U0001F3AD"), s(u8"\U0001F4AC"), s(u8"\u03BB"),
                                     s(u8"\U0001F3AC")};

// Pairs a prewired value with the label whose bytes are expected to hash to its seed.
struct PrewiredCase {
  int32_t value;
  std::string label;
};
// Value 15 is left out on purpose: later tests expect 15, 18 and negative values to be rejected.
const PrewiredCase kPrewired[] = {
    {1, s(u8"\u2205")},        {2, s(u8"\u274E")},        {3, s(u8"\u2705")},        {4, s(u8"\U0001F680")},
    {5, s(u8"\U0001F3C1")},    {6, s(u8"\u2B05\uFE0F")},  {7, s(u8"\u27A1\uFE0F")},  {8, s(u8"\u2B06\uFE0F")},
    {9, s(u8"\u2B07\uFE0F")},  {10, s(u8"\u23FA\uFE0F")}, {11, s(u8"\U0001328D")},   {12, s(u8"\U0001F4E8")},
    {13, s(u8"\U0001F37C")},   {14, s(u8"\U0001FAA6")},   {16, s(u8"\U0001FAE7")},   {17, s(u8"\U0001F4FF")},
};

// Passes only if f throws InternalError with exactly this message; a normal return records "no
// stop", and other exception types propagate out of the test.
template <typename F>
void expect_stop(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no stop";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

TEST(Domain, IdsAreHashesOfNamesAndLabels) {
  // The empty name gives id 0, which the text forms below print as "(d0)".
  EXPECT_EQ(Domain::from_name("").id, 0u);
  EXPECT_EQ(Domain::from_name("concept").id, xxh("concept"));
  // Prefix p picks kPrefixLabels[p - 1], and the id hashes the label's bytes followed by the name;
  // for example, prefix 3 hashes the third label and then "concept".
  for (int32_t p = 1; p <= 5; ++p) {
    const std::string& label = kPrefixLabels[p - 1];
    const Domain d = Domain::from_prefix(p, "concept");
    EXPECT_EQ(d.id, xxh(label + "concept")) << p;
    EXPECT_EQ(d.prefix, p);
    EXPECT_EQ(d.name, "concept");
    // The same bytes as a bare name give the same id but another prefix and text.
    const Domain bare = Domain::from_name(label + "concept");
    EXPECT_EQ(bare.id, d.id);
    // Only the id depends on the joined bytes; the prefix and the text form keep the label and the
    // name apart.
    EXPECT_NE(bare.prefix, d.prefix);
    EXPECT_NE(bare.to_string(), d.to_string());
    // Empty name: the label alone.
    EXPECT_EQ(Domain::from_prefix(p, "").id, xxh(label)) << p;
  }
  // Prefix 0 means no prefix, so the result is equal to the one from the bare name.
  EXPECT_EQ(Domain::from_prefix(0, "concept"), Domain::from_name("concept"));
  // 6 is one past the last label and -1 is below zero; both must throw, with this exact message.
  expect_stop([] { (void)Domain::from_prefix(6, "x"); }, "cannot hash unknown domain prefix");
  expect_stop([] { (void)Domain::from_prefix(-1, "x"); }, "cannot hash unknown domain prefix");
}

TEST(Pod, SeedsAreHashesOfWordsAndLabels) {
  EXPECT_EQ(Pod::from_word("").seed, 0u);
  EXPECT_EQ(Pod::from_word("w").seed, xxh("w"));
  // Prewired 0 means none and gives the default Pod, just as prefix 0 does for domains.
  EXPECT_EQ(Pod::from_prewired(0), Pod{});
  for (const auto& c : kPrewired) {
    const Pod p = Pod::from_prewired(c.value);
    EXPECT_EQ(p.seed, xxh(c.label)) << c.value;
    EXPECT_EQ(p.prewired, c.value);
    EXPECT_EQ(p.word, "");
    // The text form of a prewired pod is a fixed marker followed by its label, with no word.
    EXPECT_EQ(p.to_string(), s(u8"\U0001F340") + c.label);
  }
  // 15 falls in the gap of the table, 18 is past its end and -1 is below it.
  for (int32_t v : {15, 18, -1}) expect_stop([v] { (void)Pod::from_prewired(v); }, "cannot hash unknown prewired");
}

TEST(Domain, TextForms) {
  struct Case {
    Domain domain;
    std::string text;
  };
  // Zero ids print "(d0)" whichever way they were built. With a prefix, a dot separates the label
  // from a nonempty name, and there is no dot when the name is empty. An unknown prefix such as 9
  // prints "?" and drops the name. Raw ids show only their low 16 bits as four zero-padded hex
  // digits: 0xABCDEF0123456789 gives "0x..6789" and 5 gives "0x..0005".
  const Case cases[] = {
      {Domain::from_name(""), "(d0)"},
      {Domain::from_id(0), "(d0)"},
      {Domain::from_name("concept"), s(u8"\U0001F517concept")},
      {Domain::from_prefix(3, "concept"), s(u8"\U0001F517\U0001F4AC.concept")},
      {Domain::from_prefix(1, ""), s(u8"\U0001F517\u2699\uFE0F")},
      {Domain{42, 9, "x"}, s(u8"\U0001F517?")},
      {Domain::from_id(0x1234), s(u8"\U0001F310") + "0x..1234"},
      {Domain::from_id(5), s(u8"\U0001F310") + "0x..0005"},
      {Domain::from_id(0xABCDEF0123456789ULL), s(u8"\U0001F310") + "0x..6789"},
  };
  // debug_string is streamed on failure so that the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(c.domain.to_string(), c.text) << c.domain.debug_string();
}

TEST(Pod, TextForms) {
  struct Case {
    Pod pod;
    std::string text;
  };
  // As with domains, only the low 16 bits of a raw seed are printed: (1 << 16) + 1 shows as
  // "0x..0001", and 0xBEEF appears in lower case. Prewired 15 is unknown and prints "?".
  const Case cases[] = {
      {Pod::from_word(""), "(p0)"},
      {Pod::from_seed(0), "(p0)"},
      {Pod::from_word("w"), s(u8"\U0001F331w")},
      {Pod::from_prewired(11), s(u8"\U0001F340\U0001328D")},
      {Pod{1, 15, ""}, s(u8"\U0001F340?")},
      {Pod::from_seed((1ULL << 16) + 1), s(u8"\U0001FADB") + "0x..0001"},
      {Pod::from_seed(0xBEEF), s(u8"\U0001FADB") + "0x..beef"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pod.to_string(), c.text) << c.pod.debug_string();
}

// high() is the domain id and low() is the pod seed; from_words sets both halves directly and
// leaves the name and the word empty.
TEST(Seed128, TextFormAndHalves) {
  EXPECT_EQ(Seed128::zero().to_string(), "Seed{(d0), (p0)}");
  const Seed128 seed{Domain::from_name("d"), Pod::from_word("p")};
  EXPECT_EQ(seed.to_string(), "Seed{" + s(u8"\U0001F517d") + ", " + s(u8"\U0001F331p") + "}");
  EXPECT_EQ(seed.high(), xxh("d"));
  EXPECT_EQ(seed.low(), xxh("p"));
  const Seed128 raw = Seed128::from_words(7, 8);
  EXPECT_EQ(raw.high(), 7u);
  EXPECT_EQ(raw.low(), 8u);
  EXPECT_EQ(raw.domain.name, "");
  EXPECT_EQ(raw.pod.word, "");
}

TEST(Domain, FromProtoFields) {
  struct Case {
    int32_t prefix;
    std::string name;
    uint64_t id;
    Domain expected;
  };
  // The order of precedence is checked case by case. A known nonzero prefix wins and the id is
  // ignored. With prefix 0, a name is hashed. With prefix 0 and an empty name, the raw id is kept.
  // An unknown prefix, such as 7 or -1, yields the default Domain instead of throwing as
  // from_prefix does.
  const Case cases[] = {
      {2, "x", 99, Domain::from_prefix(2, "x")},  // id ignored
      {5, "", 99, Domain::from_prefix(5, "")},
      {0, "x", 99, Domain::from_name("x")},
      {0, "", 5, Domain::from_id(5)},
      {0, "", 0, Domain{}},
      {7, "x", 99, Domain{}},
      {-1, "", 5, Domain{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Domain::from_proto_fields(c.prefix, c.name, c.id), c.expected) << c.prefix;
    // Reading from a present message must agree with reading from the separate fields; an absent
    // message gives the default.
    const std::optional<proto::Domain> message = proto::Domain{c.prefix, c.name, c.id};
    EXPECT_EQ(Domain::from_proto(message), c.expected) << c.prefix;
  }
  EXPECT_EQ(Domain::from_proto(std::optional<proto::Domain>()), Domain{});
  EXPECT_EQ(Domain::from_proto_fields(0, "", 5).to_string(), s(u8"\U0001F310") + "0x..0005");
}

TEST(Pod, FromProtoFields) {
  struct Case {
    int32_t prewired;
    std::string word;
    uint64_t seed;
    Pod expected;
  };
  // The precedence matches the domain cases: a known prewired value first, then a word, then a raw
  // seed. Unknown prewired values (15, 18, -2) give the default Pod.
  const Case cases[] = {
      {14, "w", 99, Pod::from_prewired(14)}, {17, "", 0, Pod::from_prewired(17)}, {0, "w", 99, Pod::from_word("w")},
      {0, "", 99, Pod::from_seed(99)},       {0, "", 0, Pod{}},                   {15, "w", 99, Pod{}},
      {18, "", 5, Pod{}},                    {-2, "", 5, Pod{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pod::from_proto_fields(c.prewired, c.word, c.seed), c.expected) << c.prewired;
    // proto::Pod is initialized in the order word, prewired, seed, unlike proto::Domain, which
    // takes prefix, name, id.
    EXPECT_EQ(Pod::from_proto(proto::Pod{c.word, c.prewired, c.seed}), c.expected) << c.prewired;
  }
  EXPECT_EQ(Pod::from_proto(std::optional<proto::Pod>()), Pod{});
  EXPECT_EQ(Pod::from_proto_fields(0, "", (1ULL << 16) + 1).to_string(), s(u8"\U0001FADB") + "0x..0001");
}

// The wire message carries the readable form when there is one, else the raw id or seed, and
// reads back to the same identity.
TEST(Domain, ToProto) {
  struct Case {
    Domain domain;
    proto::Domain expected;
  };
  // A prefixed or named domain sends id 0, because the reader recomputes the id from the prefix
  // and the name.
  const Case cases[] = {
      {Domain::from_prefix(2, "x"), {2, "x", 0}},
      {Domain::from_prefix(5, ""), {5, "", 0}},
      {Domain::from_name("x"), {0, "x", 0}},
      {Domain::from_id(5), {0, "", 5}},
      {Domain{}, {0, "", 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.domain.to_proto(), c.expected) << c.domain.debug_string();
    // The round trip must reproduce an equal domain, including its recomputed id.
    EXPECT_EQ(Domain::from_proto(c.domain.to_proto()), c.domain) << c.domain.debug_string();
  }
}

TEST(Pod, ToProto) {
  struct Case {
    Pod pod;
    proto::Pod expected;
  };
  // A prewired pod sends seed 0 and a word pod sends seed 0; only a raw seed travels as itself.
  const Case cases[] = {
      {Pod::from_prewired(14), {"", 14, 0}},
      {Pod::from_word("w"), {"w", 0, 0}},
      {Pod::from_seed(99), {"", 0, 99}},
      {Pod{}, {"", 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.pod.to_proto(), c.expected) << c.pod.debug_string();
    EXPECT_EQ(Pod::from_proto(c.pod.to_proto()), c.pod) << c.pod.debug_string();
  }
}

TEST(Identifiers, DebugForms) {
  EXPECT_EQ(Domain::from_id(5).debug_string(), "Domain { id: 5, prefix: Unknown, name: \"\" }");
  EXPECT_EQ(Domain::from_prefix(4, "a\"b").debug_string(),
            "Domain { id: " + std::to_string(xxh(s(u8"\u03BB") + "a\"b")) + ", prefix: Lisp, name: \"a\\\"b\" }");
  EXPECT_EQ((Domain{1, 9, ""}.debug_string()), "Domain { id: 1, prefix: 9, name: \"\" }");
  EXPECT_EQ(Pod::from_word("t\t\n" + s(u8"é\U0001F600")).debug_string(),
            "Pod { seed: " + std::to_string(xxh("t\t\n" + s(u8"é\U0001F600"))) + ", prewired: Unknown, word: \"t\\t\\n" +
                s(u8"é\U0001F600") + "\" }");
  EXPECT_EQ(Pod::from_prewired(16).debug_string(),
            "Pod { seed: " + std::to_string(xxh(s(u8"\U0001FAE7"))) + ", prewired: SetMarker, word: \"\" }");
  EXPECT_EQ((Pod{0, 15, std::string("\x01", 1)}.debug_string()), "Pod { seed: 0, prewired: 15, word: \"\\u{1}\" }");
}

}  // namespace
}  // namespace morvenal::hv
