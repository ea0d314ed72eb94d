// Writes, for every case, a header line "=== <name> <hb|set> <hex of the encoded message>" and
// then the YAML document of the message. The Python side decodes the message with the protobuf
// runtime, loads the document with PyYAML and compares the two.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "hv/cyclone.h"
#include "hv/dart.h"
#include "hv/hb_proto_yaml.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hyper_binary_set.h"
#include "hv/knot.h"
#include "hv/learner.h"
#include "hv/octopus.h"
#include "hv/parcel.h"
#include "hv/sequence.h"
#include "hv/set.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"
#include "proto/codec.h"

using morvenal::proto::Box;
using morvenal::proto::Domain;
using morvenal::proto::HyperBinaryProto;
using morvenal::proto::HyperBinarySetProto;
using morvenal::proto::Pod;

namespace {

std::string hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    // Casting to unsigned char keeps bytes at 0x80 and above in 0..255, so both nibble indexes
    // stay within the 16 digits even where char is signed.
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// Texts that a YAML reader could take for something else, or that need escapes.
const std::vector<std::string> kTrickyTexts = {
    "", "TRUE", "yes", "No", "on", "OFF", "y", "n", "~", "null", "NULL", "123", "-7", "0x1f", "0o17",
    "1.5", "1e5", ".inf", "-.Inf", ".nan", "nan", "2001-12-14", "12:30", "1_000", "=", "<<",
    "a: b", "a:", "key:value", "#comment", "a #b", " lead", "trail ", "- dash", "? q", "[x]", "{x}",
    "*ref", "&anchor", "!tag", "|", ">", "'single'", "\"double\"", "back\\slash", "line\nbreak",
    "tab\there", "cr\rhere", std::string("nul\0x", 5), "\x7f", "bell\x07", "nel\xc2\x85", "ls\xe2\x80\xa8",
    "bom\xef\xbb\xbf", "nlp", "🔗nlp", "🌱word", "mañana", "日本語", "plain words here", "%percent",
    "@at", "`tick", ",comma", "UNKNOWN(3)", "e5", "Infinity", "0", "+1",
};

// Only hint and model are set. Every other field keeps its default, so each case below adds just
// the fields it exercises.
HyperBinaryProto sparkle_like(int32_t hint, int32_t model) {
  HyperBinaryProto m;
  m.hint = hint;
  m.model = model;
  return m;
}

// Members and weights are moved in as given, and nothing here matches their counts: "set_uniform"
// has two members and no weights, while "set_weighted_floats" has one member and fourteen weights.
HyperBinarySetProto set_of(int32_t hint, int32_t model, std::vector<HyperBinaryProto> members,
                           std::vector<double> weights) {
  HyperBinarySetProto s;
  s.hint = hint;
  s.model = model;
  s.contains = std::move(members);
  s.weights = std::move(weights);
  return s;
}

// The value of a result the cases rely on; a refusal ends the program with its text.
template <class T>
T must(morvenal::hv::Result<T> r) {
  // Every case is built before main prints anything, so a refusal ends the program with nothing on
  // stdout and only the error text on stderr.
  if (!r.ok()) {
    std::fprintf(stderr, "case refused: %s\n", r.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

// The wire forms that the kinds themselves write, one or more per kind and member-set kind.
template <class Hb, class Set>
void kind_cases(Hb hb, Set set) {
  namespace hv = morvenal::hv;
  using hv::HyperBinaryKind;
  using hv::Learner;
  // One model and one seed are shared by every kind below. This means two cases differ only in the
  // kind and its parts.
  const hv::Model m = hv::Model::Model64k8bit;
  const hv::Seed128 seed{hv::Domain::from_prefix(3, "en"), hv::Pod::from_word("yes")};
  const HyperBinaryKind a(hv::Sparkle::from_word(m, hv::Domain::from_name("d"), "a"));
  const HyperBinaryKind b(hv::Sparkle::from_prewired(m, hv::Domain{}, 3));
  // raw_a is built from a's core, so the same source appears both as a Sparkle kind and as a
  // SparseSegmented kind.
  const HyperBinaryKind raw_a(hv::SparseSegmented(a.core()));
  const std::vector<hv::Pod> keys = {hv::Pod::from_word("k"), hv::Pod::from_prewired(3), hv::Pod::from_seed(255)};
  hb("kind_sparkle", a.to_proto());
  // power(-3) returns a Result, so a refused exponent stops the program through must instead of
  // producing a case.
  hb("kind_sparkle_powered", must(a.power(-3)).to_proto());
  hb("kind_identity", HyperBinaryKind(hv::Sparkle::identity(m)).to_proto());
  hb("kind_sparse_segmented", raw_a.to_proto());
  hb("kind_knot", HyperBinaryKind(must(hv::Knot::make(seed, {a, b}))).to_proto());
  hb("kind_parcel", HyperBinaryKind(must(hv::Parcel::make(seed, {a, b, raw_a}))).to_proto());
  hb("kind_set", HyperBinaryKind(must(hv::Set::make(seed, {a, b}))).to_proto());
  hb("kind_sequence", HyperBinaryKind(must(hv::Sequence::make(seed, -2, {a, b}))).to_proto());
  hb("kind_octopus", HyperBinaryKind(must(hv::Octopus::make(seed, keys, {a, b, raw_a}))).to_proto());
  hb("kind_dart", HyperBinaryKind(must(hv::Dart::make(seed, a, b))).to_proto());
  hb("kind_cyclone", HyperBinaryKind(must(hv::Cyclone::make(m, seed, 16))).to_proto());
  Learner untrained = Learner::untrained(m, seed);
  hb("kind_learner_untrained", HyperBinaryKind(untrained).to_proto());
  // Each Learner stage is a copy of the previous one, so "untrained", "listed" and "buffered" can
  // each be shown in its own state. The bundle results are deliberately discarded.
  Learner listed = untrained;
  (void)listed.bundle(a);
  (void)listed.bundle_multiple(HyperBinaryKind(must(hv::Dart::make(hv::Seed128{}, a, b))), 3);
  hb("kind_learner_listed", HyperBinaryKind(listed).to_proto());
  Learner buffered = listed;
  // spill is called before bundle(b), so the third learner case is bundled after the spill rather
  // than sharing listed's state.
  buffered.spill();
  (void)buffered.bundle(b);
  hb("kind_learner_buffer", HyperBinaryKind(buffered).to_proto());
  set("kind_uniform_set", must(hv::UniformSet::make({a, b, raw_a})).to_proto());
  set("kind_weighted_set", must(hv::WeightedSet::make({1.0, 2.0, 0.1}, {a, b, raw_a})).to_proto());
}

// is_set chooses which of hb or set is encoded and printed. The other member stays
// default-constructed and is ignored.
struct Case {
  std::string name;
  bool is_set;
  HyperBinaryProto hb;
  HyperBinarySetProto set;
};

// Both lambdas capture out by reference and append in call order, so the dump lists cases in
// exactly the order they are written here.
std::vector<Case> cases() {
  std::vector<Case> out;
  auto hb = [&](std::string name, HyperBinaryProto m) { out.push_back({std::move(name), false, std::move(m), {}}); };
  auto set = [&](std::string name, HyperBinarySetProto s) { out.push_back({std::move(name), true, {}, std::move(s)}); };

  // Common fields.
  hb("bare_sparkle", sparkle_like(0, 1));
  hb("model_zero", sparkle_like(0, 0));
  hb("model_out_of_enum", sparkle_like(1, 9));
  hb("hint_unknown", sparkle_like(12, 2));
  hb("hint_negative", sparkle_like(-3, 2));
  // This loop yields hint_0 through hint_9, all with model 3, so each hint value is shown once
  // beside the unknown and negative ones above.
  for (int32_t hint = 0; hint <= 9; ++hint) hb("hint_" + std::to_string(hint), sparkle_like(hint, 3));
  {
    HyperBinaryProto m = sparkle_like(1, 1);
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, so the hash is written
    // with every bit set.
    m.stable_hash = 18446744073709551615ull;
    m.offsets = std::string(256, '\x5a');
    // All 256 bytes are 0x5a except the first, which is replaced by 0x01, so the offsets are not
    // one repeated byte.
    m.offsets[0] = '\x01';
    m.exponent = -5;
    hb("raw_model1_full", m);
  }
  {
    HyperBinaryProto m = sparkle_like(1, 2);
    // The length 3 is required because of the embedded zero byte. Without it the constructor would
    // stop there and give only "\xab".
    m.offsets = std::string("\xab\x00\xff", 3);
    m.exponent = 1;
    hb("offsets_three_bytes", m);
  }
  {
    HyperBinaryProto m = sparkle_like(0, 5);
    m.exponent = 0;
    m.domain = Domain{3, "nlp", 0};
    m.pod = Pod{"concept", 0, 0};
    hb("named_domain_and_pod", m);
  }
  {
    HyperBinaryProto m = sparkle_like(0, 1);
    m.domain = Domain{};
    m.pod = Pod{};
    hb("empty_domain_and_pod", m);
  }
  {
    HyperBinaryProto m = sparkle_like(0, 1);
    m.domain = Domain{0, "", 12345};
    m.pod = Pod{"", 15, 99};
    hb("pod_prewired_15", m);
  }
  // The pod word is empty and the seed is fixed at 7 in each of these, so only the prewired number
  // changes, including the negative -1.
  for (int32_t prewired : {1, 3, 13, 14, 16, 17, 18, -1}) {
    HyperBinaryProto m = sparkle_like(0, 1);
    m.pod = Pod{"", prewired, 7};
    hb("pod_prewired_" + std::to_string(prewired), m);
  }
  // Tricky texts as domain names and pod words.
  for (size_t i = 0; i < kTrickyTexts.size(); ++i) {
    HyperBinaryProto m = sparkle_like(0, 1);
    m.domain = Domain{0, kTrickyTexts[i], 0};
    m.pod = Pod{kTrickyTexts[i], 0, 1};
    hb("tricky_" + std::to_string(i), m);
  }
  // Learner payloads.
  {
    HyperBinaryProto m = sparkle_like(2, 1);
    auto& l = m.learner.emplace();
    // The explicit length 4 keeps the leading zero byte. Adding 20 bytes of 0x42 gives a 24-byte
    // rng_state.
    l.rng_state = std::string("\x00\x01\xfe\xff", 4) + std::string(20, '\x42');
    l.rng_hint = 3;
    l.hash = 77;
    l.diversity_margin = 9;
    hb("learner_untrained", m);
  }
  {
    HyperBinaryProto m = sparkle_like(2, 1);
    auto& l = m.learner.emplace();
    l.age = 3;
    l.rng_state = std::string(32, '\x10');
    HyperBinaryProto a = sparkle_like(0, 1);
    a.pod = Pod{"w", 0, 255};
    HyperBinaryProto b = sparkle_like(9, 1);  // no pod
    l.cached_data = {a, b};
    l.weights = {1, 2};
    hb("learner_listed", m);
  }
  {
    HyperBinaryProto m = sparkle_like(2, 1);
    auto& l = m.learner.emplace();
    // 1 << 63 is 9223372036854775808, the top bit of an unsigned 64-bit age.
    l.age = 1ull << 63;
    l.buffer = std::string(256, '\x07');
    hb("learner_buffer", m);
  }
  // Set-carrying payloads.
  HyperBinarySetProto two = set_of(0, 1, {sparkle_like(0, 1), sparkle_like(1, 1)}, {});
  {
    HyperBinaryProto m = sparkle_like(3, 1);
    // Each payload kind below is shown twice: once with members and once as a payload that is
    // present but empty.
    m.set.emplace().members = two;
    hb("set_with_members", m);
    HyperBinaryProto n = sparkle_like(3, 1);
    n.set.emplace();
    hb("set_without_members", n);
  }
  {
    HyperBinaryProto m = sparkle_like(4, 1);
    auto& s = m.sequence.emplace();
    s.members = two;
    s.start = -4;
    hb("sequence", m);
    HyperBinaryProto n = sparkle_like(4, 1);
    n.sequence.emplace();
    hb("sequence_without_members", n);
  }
  {
    HyperBinaryProto m = sparkle_like(5, 1);
    auto& o = m.octopus.emplace();
    // The keys are a word alone, a prewired number alone, an all-default pod, seed 255 alone, and
    // a text that reads as a boolean combined with both numbers.
    o.keys = {Pod{"w", 0, 0}, Pod{"", 3, 0}, Pod{}, Pod{"", 0, 255}, Pod{"TRUE", 5, 9}};
    o.values = two;
    hb("octopus", m);
    HyperBinaryProto n = sparkle_like(5, 1);
    n.octopus.emplace();
    hb("octopus_empty", n);
  }
  {
    HyperBinaryProto m = sparkle_like(6, 1);
    m.knot.emplace().parts = two;
    hb("knot", m);
    HyperBinaryProto n = sparkle_like(6, 1);
    n.knot.emplace();
    hb("knot_without_parts", n);
    HyperBinaryProto p = sparkle_like(7, 1);
    p.parcel.emplace().parts = set_of(1, 1, {sparkle_like(0, 1)}, {1.0});
    hb("parcel", p);
    HyperBinaryProto q = sparkle_like(7, 1);
    q.parcel.emplace();
    hb("parcel_without_parts", q);
  }
  {
    HyperBinaryProto m = sparkle_like(8, 1);
    // INT32_MIN is written as -2147483647 - 1 because 2147483648 does not fit in int, so a negated
    // literal would have a wider type.
    m.cyclone.emplace().period = -2147483647 - 1;
    hb("cyclone", m);
  }
  {
    HyperBinaryProto m = sparkle_like(9, 1);
    m.exponent = 3;
    m.domain = Domain{0, "d", 0};
    m.dart.emplace().tail = sparkle_like(0, 1);
    hb("dart", m);
  }
  {
    // Nested three levels deep: a set whose member is a sequence over a set.
    HyperBinaryProto inner = sparkle_like(3, 1);
    inner.set.emplace().members = two;
    HyperBinaryProto seq = sparkle_like(4, 1);
    // The same inner set appears twice as members of the sequence's set, which is in turn the only
    // member of the outer set, with weight 0.25.
    seq.sequence.emplace().members = set_of(0, 1, {inner, inner}, {});
    HyperBinaryProto m = sparkle_like(3, 1);
    m.set.emplace().members = set_of(1, 1, {seq}, {0.25});
    hb("nested", m);
  }
  // Member sets.
  set("set_empty", set_of(0, 1, {}, {}));
  set("set_model_zero", set_of(0, 0, {sparkle_like(0, 0)}, {}));
  set("set_model_out_of_enum", set_of(1, 6, {}, {}));
  set("set_hint_unknown", set_of(2, 1, {}, {}));
  set("set_hint_negative", set_of(-1, 1, {}, {}));
  set("set_uniform", two);
  // The weights below include the smallest subnormal 5e-324, negative zero, both infinities and a
  // NaN, values whose YAML spelling differs from a plain decimal.
  const double inf = std::numeric_limits<double>::infinity();
  set("set_weighted_floats",
      set_of(1, 2, {sparkle_like(0, 2)},
             {0.5, 1.0, 1.0 / 3.0, 1e-5, 1e20, 1e300, 5e-324, -0.0, 0.0, -2.5, 123456789.0, inf, -inf,
              std::nan("")}));
  // kind_cases receives the same appending lambdas, so the kind-produced cases follow every
  // hand-built one in the same list.
  kind_cases(hb, set);
  return out;
}

}  // namespace

int main() {
  for (const auto& c : cases()) {
    // The hex of these bytes in the header is what the reader decodes, so it must come from the
    // same proto as the YAML document.
    const std::string bytes = c.is_set ? morvenal::proto::encode(c.set) : morvenal::proto::encode(c.hb);
    const std::string doc = c.is_set ? morvenal::hv::format_set_to_yaml(c.set) : morvenal::hv::format_to_yaml(c.hb);
    // The document is written with fwrite for exactly doc.size() bytes, so it is not cut at a zero
    // byte the way a %s conversion would be.
    std::printf("=== %s %s %s\n", c.name.c_str(), c.is_set ? "set" : "hb", hex(bytes).c_str());
    std::fwrite(doc.data(), 1, doc.size(), stdout);
  }
  return 0;
}
