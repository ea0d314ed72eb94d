// The wire codec against the byte-exact examples and edge cases of the schema: canonical
// encodings, decode errors with their paths, merging and skipping, depth limits, debug texts.
// Designated initializers leave the other fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <pthread.h>

#include "proto/chunk.h"
#include "proto/codec.h"
#include "proto/hyper_binary_proto.h"
#include "proto/identity.h"
#include "proto/learner_pool_proto.h"
#include "proto/memory_opt.h"
#include "proto/nlp_messages.h"
#include "proto_test_util.h"

namespace morvenal::proto {
namespace {

using testing::decode_outcome;
using testing::hex;
using testing::unhex;

// One row of the encoding table: a label for failure output, the bytes produced by encode, and the
// expected spaced uppercase hex.
struct EncodeCase {
  const char* what;
  std::string bytes;
  const char* want;
};

// exponent is optional, so a set zero is still written ("30 00"), while an unset one writes
// nothing.
HyperBinaryProto with_exponent(int32_t e) {
  HyperBinaryProto m;
  m.exponent = e;
  return m;
}

// A vector holding only a cyclone payload, used to show how the nested record's length prefix
// changes with the period.
HyperBinaryProto with_cyclone(int32_t period) {
  HyperBinaryProto m;
  m.cyclone = CyclonePayload{period};
  return m;
}

// Each row compares the exact bytes of encode with the expected hex. This fixes field order, the
// omission of default values and the varint forms.
TEST(ProtoCodec, CanonicalEncodings) {
  // A default SubstrateOpt that is present is still written as an empty nested record (2A 00),
  // while its zero fields are dropped.
  SubstrateOpt zero_opt;
  MemoryOpt mem{.model = 1, .substrate_opt = zero_opt};
  // gc_interval_secs 600 becomes varint D8 04: 600 & 0x7F is 0x58, which gives D8 once the
  // continuation bit is set, and 600 >> 7 is 4.
  MemoryOpt mem600{.model = 1, .substrate_opt = SubstrateOpt{.gc_interval_secs = 600}};
  HyperBinaryProto knot_empty;
  // emplace marks an optional submessage present with all defaults; it encodes as its key followed
  // by a zero length.
  knot_empty.knot.emplace();
  HyperBinaryProto dart_empty;
  dart_empty.dart.emplace();
  HyperBinaryProto seq;
  // start -2 is written as 03 under field 4, its zigzag form, where -n maps to 2n - 1.
  seq.sequence = SequencePayload{.start = -2};
  // The weights 1 and 300 go into one packed record: 01 and AC 02 (300 & 0x7F = 0x2C, plus 0x80;
  // 300 >> 7 = 2), three bytes in all.
  LearnerPayload learner{.weights = {1, 300}};
  HyperBinarySetProto weighted{.hint = 1, .model = 1, .weights = {0.5, 0.5}};
  // Designated initializers follow declaration order, with offsets before stable_hash. The
  // encoding still writes field 3 (stable_hash) before field 7 (offsets), so output follows field
  // number.
  HyperBinaryProto stable_first{.hint = 1, .model = 1, .offsets = "ab", .stable_hash = 7};
  // hash is declared before diversity_margin but is written last, as field 9 after field 6.
  LearnerPayload hash_last{.hash = 5, .diversity_margin = 2};
  LearnerPoolProto pool{.model = 1, .rng_hint = 3, .seed_lo = 5, .total = 16};
  LearnerPoolProto pool_domain = pool;
  pool_domain.member_domain.emplace();
  nlp::FeatsProto feats_abc{.text = "abc"};
  nlp::FeatsProto feats_full{.upos = 8, .deprel = 1, .text = "a", .lemma = "b", .entity_signature = 1,
                             .is_head = true, .gender = 2, .num_value = 3};
  nlp::EntityProto entity{.ner = 6, .text = "ab", .members = {1, -1}, .head_idx = 0};
  nlp::TokenKey key{.lemma = "be", .text = "is"};
  nlp::TokenKey key_feats = key;
  key_feats.feats.emplace();
  nlp::EdgeProto edge_entity;
  edge_entity.entity.emplace();

  // Negative int32 values such as prefix -1, gc -1, model -1 and gender -1 take ten varint bytes,
  // because they are sign-extended to 64 bits. Only sint-style fields such as exponent and start
  // stay short, through zigzag.
  const EncodeCase cases[] = {
      {"empty pod", encode(Pod{}), ""},
      {"pod word", encode(Pod{.word = "a"}), "0A 01 61"},
      {"pod prewired and seed", encode(Pod{.prewired = 6, .seed = 1}), "10 06 19 01 00 00 00 00 00 00 00"},
      {"domain", encode(Domain{.prefix = 3, .name = "x"}), "08 03 12 01 78"},
      {"domain negative prefix", encode(Domain{.prefix = -1}), "08 FF FF FF FF FF FF FF FF FF 01"},
      {"global env", encode(GlobalEnv{3}), "08 03"},
      {"global env zero", encode(GlobalEnv{0}), ""},
      {"chunk note", encode(Chunk{.note = "n"}), "1A 01 6E"},
      {"chunk note semantic", encode(Chunk{.note = "n", .enable_semantic_indexing = true}), "1A 01 6E 30 01"},
      {"chunk both flags", encode(Chunk{.enable_semantic_indexing = true, .disable_id_indexing = true}),
       "30 01 38 01"},
      {"chunk empty extra", encode(Chunk{.extra = Any{}}), "22 00"},
      {"memory opt", encode(mem), "10 01 2A 00"},
      {"memory opt gc 600", encode(mem600), "10 01 2A 03 08 D8 04"},
      {"substrate realm", encode(SubstrateOpt{.realm = 1}), "1D 01 00 00 00"},
      {"substrate gc -1", encode(SubstrateOpt{.gc_interval_secs = -1}), "08 FF FF FF FF FF FF FF FF FF 01"},
      {"exponent -1", encode(with_exponent(-1)), "30 01"},
      {"exponent 0", encode(with_exponent(0)), "30 00"},
      {"exponent 1", encode(with_exponent(1)), "30 02"},
      {"exponent unset", encode(HyperBinaryProto{}), ""},
      {"cyclone 3", encode(with_cyclone(3)), "92 01 02 08 03"},
      {"cyclone 0", encode(with_cyclone(0)), "92 01 00"},
      {"cyclone -1", encode(with_cyclone(-1)), "92 01 0B 08 FF FF FF FF FF FF FF FF FF 01"},
      {"empty knot", encode(knot_empty), "82 01 00"},
      {"empty dart", encode(dart_empty), "9A 01 00"},
      {"sequence start -2", encode(seq), "72 02 20 03"},
      {"learner weights", encode(learner), "42 03 01 AC 02"},
      {"weighted set", encode(weighted), "08 01 10 01 2A 10 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 E0 3F"},
      {"stable hash before offsets", encode(stable_first),
       "08 01 10 01 19 07 00 00 00 00 00 00 00 3A 02 61 62"},
      {"learner hash last", encode(hash_last), "30 02 48 05"},
      {"pool", encode(pool), "08 01 10 03 21 05 00 00 00 00 00 00 00 38 10"},
      {"pool model -1", encode(LearnerPoolProto{.model = -1}), "08 FF FF FF FF FF FF FF FF FF 01"},
      {"pool empty domain", encode(pool_domain), "08 01 10 03 21 05 00 00 00 00 00 00 00 2A 00 38 10"},
      {"feats text", encode(feats_abc), "1A 03 61 62 63"},
      {"edge head", encode(nlp::EdgeProto{.head = feats_abc}), "0A 05 1A 03 61 62 63"},
      {"feats full", encode(feats_full),
       "08 08 10 01 1A 01 61 22 01 62 29 01 00 00 00 00 00 00 00 30 01 80 01 02 A8 03 03"},
      {"entity", encode(entity), "08 06 12 02 61 62 1A 0B 01 FF FF FF FF FF FF FF FF FF 01"},
      {"token key", encode(key), "0A 02 62 65 12 02 69 73"},
      {"token key empty feats", encode(key_feats), "0A 02 62 65 12 02 69 73 1A 00"},
      {"edge empty entity", encode(edge_entity), "1A 00"},
      {"feats gender -1", encode(nlp::FeatsProto{.gender = -1}), "80 01 FF FF FF FF FF FF FF FF FF 01"},
      {"feats default", encode(nlp::FeatsProto{}), ""},
      {"sentence empty note kept", encode(nlp::SentenceProto{.notes = {"", "x"}}), "3A 00 3A 01 78"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.bytes), c.want) << c.what;
}

// encoded_length must equal the size of encode, encode_append must add the same bytes after
// existing content, and decoding must give back an equal message. The 300-byte offsets needs a
// two-byte length prefix.
TEST(ProtoCodec, EncodedLengthMatchesEncoding) {
  HyperBinaryProto m{.hint = 3, .model = 2, .domain = Domain{.name = "d"}};
  // Builds the set and members optional layers in turn and returns the inner members for filling.
  auto& members = m.set.emplace().members.emplace();
  members.contains.resize(3);
  members.contains[1].offsets.assign(300, 'x');
  members.contains[2].dart.emplace().head = HyperBinaryProto{.exponent = -5};
  members.weights = {0.1, 0.2, 0.7};
  std::string bytes = encode(m);
  EXPECT_EQ(encoded_length(m), bytes.size());
  std::string appended = "prefix";
  encode_append(m, appended);
  EXPECT_EQ(appended, "prefix" + bytes);
  auto back = decode<HyperBinaryProto>(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, m);
}

// decode_as turns hex input into either "ok" or the full error message, so one table can mix
// message types.
struct ErrorCase {
  const char* what;
  std::function<std::string(std::string_view)> decode_as;
  const char* input;
  const char* want;  // "ok" for success
};

// Every decode error message starts with this text; table rows hold only the part after it.
const std::string kPrefix = "failed to decode Protobuf message: ";

TEST(ProtoCodec, DecodeOutcomes) {
  auto pod = decode_outcome<Pod>;
  auto domain = decode_outcome<Domain>;
  auto chunk = decode_outcome<Chunk>;
  auto mem = decode_outcome<MemoryOpt>;
  auto hbp = decode_outcome<HyperBinaryProto>;
  auto pool = decode_outcome<LearnerPoolProto>;
  auto parse = decode_outcome<nlp::ParseResponse>;
  // The rows fix these rules. A wire type of 6 or 7 is refused before tag 0 is checked. A key must
  // fit in 32 bits. A varint may have at most ten bytes, and the tenth must be 0 or 1. A declared
  // field with the wrong wire type names both types. Undeclared fields of any valid wire type,
  // groups included, are skipped. Error paths list fields from the innermost outwards.
  const ErrorCase cases[] = {
      {"empty pod", pod, "", "ok"},
      {"word underflow", pod, "0A 05 61", "Pod.word: buffer underflow"},
      {"seed underflow", pod, "19 01 02", "Pod.seed: buffer underflow"},
      {"tag 0", pod, "00", "invalid tag value: 0"},
      {"wire type 7", pod, "0F", "invalid wire type value: 7"},
      {"wire type 6 beats tag 0", pod, "06", "invalid wire type value: 6"},
      {"key above 32 bits", pod, "80 80 80 80 10", "invalid key value: 4294967296"},
      {"key varint truncated", pod, "80", "invalid varint"},
      {"eleven-byte varint", pod, "10 80 80 80 80 80 80 80 80 80 80 01", "Pod.prewired: invalid varint"},
      {"tenth varint byte above 1", pod, "10 80 80 80 80 80 80 80 80 80 02", "Pod.prewired: invalid varint"},
      {"tenth varint byte 1", pod, "10 80 80 80 80 80 80 80 80 80 01", "ok"},
      {"id as varint", domain, "18 01", "Domain.id: invalid wire type: Varint (expected SixtyFourBit)"},
      {"name as group", domain, "13", "Domain.name: invalid wire type: StartGroup (expected LengthDelimited)"},
      {"prefix as fixed32", domain, "0D 00 00 00 00", "Domain.prefix: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"undeclared varint", domain, "08 03 48 01", "ok"},
      {"undeclared fixed64", domain, "08 03 49 01 02 03 04 05 06 07 08", "ok"},
      {"undeclared bytes", domain, "08 03 4A 02 01 02", "ok"},
      {"undeclared fixed32", domain, "08 03 4D 01 02 03 04", "ok"},
      {"undeclared group", domain, "08 03 4B 08 01 53 0A 01 61 54 4C", "ok"},
      {"undeclared end group", domain, "08 03 4C", "unexpected end group tag"},
      {"group closed by other field", domain, "4B 54", "unexpected end group tag"},
      {"group never closed", domain, "4B 08 01", "invalid varint"},
      {"undeclared wire type 6", domain, "4E", "invalid wire type value: 6"},
      {"undeclared bytes underflow", domain, "4A 05 01", "buffer underflow"},
      {"undeclared fixed64 underflow", domain, "49 01", "buffer underflow"},
      {"not utf-8", domain, "12 01 FF", "Domain.name: invalid string value: data is not UTF-8 encoded"},
      {"overlong utf-8", domain, "12 02 C0 80", "Domain.name: invalid string value: data is not UTF-8 encoded"},
      {"overlong 3-byte", domain, "12 03 E0 80 80", "Domain.name: invalid string value: data is not UTF-8 encoded"},
      {"surrogate", domain, "12 03 ED A0 80", "Domain.name: invalid string value: data is not UTF-8 encoded"},
      {"past U+10FFFF", domain, "12 04 F4 90 80 80", "Domain.name: invalid string value: data is not UTF-8 encoded"},
      {"truncated sequence", domain, "12 02 E2 88", "Domain.name: invalid string value: data is not UTF-8 encoded"},
      {"valid 4-byte utf-8", domain, "12 04 F0 9F AB A7", "ok"},
      {"nul is valid utf-8", domain, "12 01 00", "ok"},
      {"chunk word not utf-8", chunk, "12 05 2A 03 0A 01 FF",
       "Pod.word: HyperBinaryProto.pod: Chunk.code: invalid string value: data is not UTF-8 encoded"},
      {"chunk field 1 varint", chunk, "08 01", "ok"},
      {"chunk flag 2", chunk, "30 02", "ok"},
      {"realm underflow", mem, "2A 03 1D 01 00", "SubstrateOpt.realm: MemoryOpt.substrate_opt: buffer underflow"},
      {"realm as varint", mem, "2A 02 18 01",
       "SubstrateOpt.realm: MemoryOpt.substrate_opt: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"learner age as bytes", hbp, "62 02 1A 00",
       "LearnerPayload.age: HyperBinaryProto.learner: invalid wire type: LengthDelimited (expected Varint)"},
      {"field 8 varint", hbp, "40 05", "ok"},
      {"field 10 bytes", hbp, "52 02 01 02", "ok"},
      {"packed weights as fixed32", hbp, "62 05 45 01 00 00 00",
       "LearnerPayload.weights: HyperBinaryProto.learner: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"set weights as varint", hbp, "6A 04 0A 02 28 01",
       "HyperBinarySetProto.weights: SetPayload.members: HyperBinaryProto.set: invalid wire type: Varint "
       "(expected SixtyFourBit)"},
      {"packed doubles short", hbp, "6A 07 0A 05 2A 03 00 00 00",
       "HyperBinarySetProto.weights: SetPayload.members: HyperBinaryProto.set: buffer underflow"},
      {"packed doubles overrun the packed length", hbp, "6A 0D 0A 0B 2A 07 00 00 00 00 00 00 F0 3F 00",
       "HyperBinarySetProto.weights: SetPayload.members: HyperBinaryProto.set: delimited length exceeded"},
      {"payload length past input", hbp, "62 05 18 01", "HyperBinaryProto.learner: buffer underflow"},
      {"payload length varint cut", hbp, "62", "HyperBinaryProto.learner: invalid varint"},
      // Decisions on "bytes left": left in the whole input, not in the enclosing message.
      {"inner field overruns message but not input", hbp, "22 02 12 03 61 62 63",
       "HyperBinaryProto.domain: delimited length exceeded"},
      {"inner field overruns the input", hbp, "22 02 12 09 61",
       "Domain.name: HyperBinaryProto.domain: buffer underflow"},
      {"inner fixed64 overruns message but not input", hbp, "2A 02 19 01 02 03 04 05 06 07 08",
       "HyperBinaryProto.pod: delimited length exceeded"},
      {"inner varint crosses message end", hbp, "22 02 08 80 01", "HyperBinaryProto.domain: delimited length exceeded"},
      {"seed_hi as varint", pool, "18 01", "LearnerPoolProto.seed_hi: invalid wire type: Varint (expected SixtyFourBit)"},
      {"pool field 6", pool, "30 05", "ok"},
      {"pool domain id short", pool, "2A 02 19 01",
       "Domain.id: LearnerPoolProto.member_domain: buffer underflow"},
      {"token_count as bytes", parse, "12 00",
       "ParseResponse.token_count: invalid wire type: LengthDelimited (expected Varint)"},
      {"gender in third token", parse, "0A 0E 2A 00 2A 00 2A 08 3A 06 85 01 00 00 00 00",
       "FeatsProto.gender: TokenProto.feats: SentenceProto.tokens: ParseResponse.sentences: invalid wire type: "
       "ThirtyTwoBit (expected Varint)"},
      {"sentence note not utf-8", parse, "0A 03 3A 01 C3", "SentenceProto.notes: ParseResponse.sentences: "
                                                          "invalid string value: data is not UTF-8 encoded"},
  };
  // want is built here so that the success text "ok" never gets the error prefix.
  for (const auto& c : cases) {
    std::string want = std::string(c.want) == "ok" ? "ok" : kPrefix + c.want;
    EXPECT_EQ(c.decode_as(c.input), want) << c.what << " [" << c.input << "]";
  }
}

TEST(ProtoCodec, DecodedValues) {
  // A varint above 32 bits decoded into an int32 field keeps only its low 32 bits, so prewired
  // reads 6.
  auto pod = decode<Pod>(unhex("10 86 80 80 80 10"));  // 2^32 + 6
  ASSERT_TRUE(pod.ok());
  EXPECT_EQ(pod->prewired, 6);

  // When a plain field appears twice, the later value wins.
  auto later = decode<Pod>(unhex("0A 01 61 0A 01 62"));
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->word, "b");

  // An undeclared field-9 group (4B ... 4C) and a field-9 varint after the declared fields are
  // skipped, so re-encoding keeps only prefix and name.
  auto domain = decode<Domain>(unhex("08 03 12 01 78 4B 08 01 4C 48 05"));
  ASSERT_TRUE(domain.ok());
  EXPECT_EQ(hex(encode(*domain)), "08 03 12 01 78");

  // Round trip for small positive values and for -7, which goes through the sign-extended ten-byte
  // form.
  for (int32_t prewired : {15, 99, -7}) {
    Pod p{.prewired = prewired};
    auto back = decode<Pod>(encode(p));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->prewired, prewired);
  }

  // Field 1 is undeclared on Chunk, so it decodes without error but sets nothing; the result
  // equals the default and re-encodes to nothing.
  auto chunk = decode<Chunk>(unhex("08 01"));
  ASSERT_TRUE(chunk.ok());
  EXPECT_EQ(*chunk, Chunk{});
  EXPECT_EQ(encode(*chunk), "");
  // A bool decoded from varint 2 reads as true: any nonzero value counts.
  EXPECT_TRUE(decode<Chunk>(unhex("30 02"))->enable_semantic_indexing);

  auto gc = decode<SubstrateOpt>(unhex("08 FF FF FF FF FF FF FF FF FF 01"));
  EXPECT_EQ(gc->gc_interval_secs, -1);

  // An empty input gives the default message, with the optional exponent absent rather than set to
  // 0.
  auto empty = decode<HyperBinaryProto>("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, HyperBinaryProto{});
  EXPECT_FALSE(empty->exponent.has_value());

  // Fields 8 and 10 are undeclared on HyperBinaryProto and vanish on re-encoding; only field 1
  // (hint) survives.
  auto dropped = decode<HyperBinaryProto>(unhex("40 05 52 02 01 02 08 01"));
  EXPECT_EQ(hex(encode(*dropped)), "08 01");

  // A repeated bytes field keeps the last record: "a" then "bc" gives "bc".
  auto two_offsets = decode<HyperBinaryProto>(unhex("3A 01 61 3A 02 62 63"));
  EXPECT_EQ(two_offsets->offsets, "bc");

  // Two learner records merge: plain fields overwrite, lists append.
  auto merged = decode<HyperBinaryProto>(unhex("62 06 18 01 3A 02 08 01 62 07 18 02 3A 00 42 01 07"));
  ASSERT_TRUE(merged.ok());
  ASSERT_TRUE(merged->learner);
  // age comes from the second record (2). cached_data gains one entry from each record, and
  // weights appear only in the second record.
  EXPECT_EQ(merged->learner->age, 2u);
  ASSERT_EQ(merged->learner->cached_data.size(), 2u);
  EXPECT_EQ(merged->learner->cached_data[0].hint, 1);
  EXPECT_EQ(merged->learner->weights, std::vector<uint64_t>{7});

  // Packed and single elements mix, in arrival order.
  auto weights = decode<LearnerPayload>(unhex("40 01 42 02 02 03 40 04"));
  // Field-8 varints and a packed field-8 record of 2 and 3 interleave, keeping the arrival order
  // 1, 2, 3, 4.
  EXPECT_EQ(weights->weights, (std::vector<uint64_t>{1, 2, 3, 4}));
  // A lone fixed64 double under field 5 and a packed record holding one more double decode into a
  // single list.
  auto doubles = decode<HyperBinarySetProto>(unhex("29 00 00 00 00 00 00 F0 3F 2A 08 00 00 00 00 00 00 00 40"));
  EXPECT_EQ(doubles->weights, (std::vector<double>{1.0, 2.0}));

  // children: three varints or one packed record decode alike.
  auto separate = decode<nlp::TokenProto>(unhex("88 01 01 88 01 02 88 01 03"));
  auto packed = decode<nlp::TokenProto>(unhex("8A 01 03 01 02 03"));
  ASSERT_TRUE(separate.ok() && packed.ok());
  EXPECT_EQ(separate->children, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(separate->children, packed->children);

  // An empty nested record still marks member_domain present.
  auto pool = decode<LearnerPoolProto>(unhex("2A 00"));
  ASSERT_TRUE(pool.ok());
  EXPECT_TRUE(pool->member_domain.has_value());
  // Field 8 as varint 7 sets mwt, which reads as true.
  EXPECT_EQ(decode<nlp::TokenProto>(unhex("40 07"))->mwt, true);
}

// Hex of decoding `hex_input` as a T and encoding it again, or the decode error.
template <typename T>
std::string reencoded(std::string_view hex_input) {
  // On failure, returns the error text in place of hex, so the row shows what went wrong.
  auto r = decode<T>(unhex(hex_input));
  return r.ok() ? hex(encode(*r)) : r.error().message;
}

// Undeclared fields of every wire type that may be skipped are read without complaint and are
// gone when the message is written again; what remains is the message without them.
TEST(ProtoCodec, UndeclaredFieldsAreDroppedWhenWrittenAgain) {
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  };
  // Undeclared fields placed before declared ones are skipped too, and the remaining fields come
  // back in field-number order.
  const Case cases[] = {
      {"empty pod", reencoded<Pod>(""), ""},
      {"domain field 9 varint", reencoded<Domain>("08 03 48 01"), "08 03"},
      {"domain field 9 fixed64", reencoded<Domain>("08 03 49 01 02 03 04 05 06 07 08"), "08 03"},
      {"domain field 9 bytes", reencoded<Domain>("08 03 4A 02 01 02"), "08 03"},
      {"domain field 9 fixed32", reencoded<Domain>("08 03 4D 01 02 03 04"), "08 03"},
      {"domain field 9 group", reencoded<Domain>("08 03 4B 08 01 53 0A 01 61 54 4C"), "08 03"},
      {"domain field 9 before its fields", reencoded<Domain>("4A 01 00 12 01 78 08 03"), "08 03 12 01 78"},
      {"chunk field 1", reencoded<Chunk>("08 01 1A 01 6E"), "1A 01 6E"},
      {"pool field 6", reencoded<LearnerPoolProto>("08 01 30 05 38 10"), "08 01 38 10"},
      {"learner field 5", reencoded<LearnerPayload>("28 07 18 01"), "18 01"},
      {"sequence fields 2 and 3", reencoded<SequencePayload>("10 01 1A 00 20 03"), "20 03"},
      {"set field 4", reencoded<HyperBinarySetProto>("22 01 00 08 01"), "08 01"},
      {"feats field 7", reencoded<nlp::FeatsProto>("38 01 1A 01 61"), "1A 01 61"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(*decode<Pod>(""), Pod{});
  // The undeclared field 6 is dropped, while model and total on either side of it survive.
  EXPECT_EQ(*decode<LearnerPoolProto>(unhex("08 01 30 05 38 10")), (LearnerPoolProto{.model = 1, .total = 16}));
}

// A chain of Sets, each the only member of the Set above it; the innermost holds a raw vector.
HyperBinaryProto set_chain(int sets_below_top) {
  // The raw vector is wrapped sets_below_top + 1 times. Each extra wrap adds three nesting levels,
  // giving 99 for 32 and 102 for 33.
  HyperBinaryProto inner{.hint = 1, .offsets = "x"};
  for (int i = 0; i <= sets_below_top; ++i) {
    HyperBinaryProto set{.hint = 3};
    // Builds set, then members, then appends the previous chain as the only member.
    set.set.emplace().members.emplace().contains.push_back(std::move(inner));
    inner = std::move(set);
  }
  return inner;
}

// The decoder's limit lies between these two chains: depth 99 round-trips, and depth 102 fails,
// naming every layer it entered.
TEST(ProtoCodec, DepthLimit) {
  HyperBinaryProto ok_chain = set_chain(32);
  EXPECT_EQ(nesting_depth(ok_chain), 99);
  auto back = decode<HyperBinaryProto>(encode(ok_chain));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, ok_chain);

  HyperBinaryProto deep = set_chain(33);
  EXPECT_EQ(nesting_depth(deep), 102);
  auto fail = decode<HyperBinaryProto>(encode(deep));
  ASSERT_FALSE(fail.ok());
  std::string path;
  // Builds the expected path, with one contains, members and set step for each of 33 layers,
  // innermost first.
  for (int i = 0; i < 33; ++i) path = "HyperBinarySetProto.contains: SetPayload.members: HyperBinaryProto.set: " + path;
  EXPECT_EQ(fail.error().message, kPrefix + "SetPayload.members: HyperBinaryProto.set: " + path +
                                      "recursion limit reached");

  // A message at depth 100 may be empty, but may hold neither a message nor an undeclared field.
  // A chain of Dart tails: each level alternates DartPayload and HyperBinaryProto.
  auto dart_chain = [](int levels, const std::string& innermost) {
    std::string bytes = innermost;  // contents of the innermost message
    for (int i = 0; i < levels; ++i) {
      // Alternate HyperBinaryProto.dart (9A 01) and DartPayload.tail (0A); the top is a vector.
      std::string key = ((levels - 1 - i) % 2 == 0) ? unhex("9A 01") : unhex("0A");
      std::string len;
      // Writes the length as a base-128 varint, low seven bits first, with the high bit set on
      // every byte but the last; 200 becomes C8 01.
      size_t n = bytes.size();
      while (n >= 0x80) {
        len += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
      }
      len += static_cast<char>(n);
      bytes = key + len + bytes;
    }
    return bytes;
  };
  // 100 levels: the innermost is a HyperBinaryProto; with 99 it is a DartPayload.
  auto at100 = decode<HyperBinaryProto>(dart_chain(100, ""));
  ASSERT_TRUE(at100.ok()) << at100.error().message;
  // nesting_depth reports 100 for the 100-level chain, the deepest that decodes.
  EXPECT_EQ(nesting_depth(*at100), 100);
  auto at101 = decode<HyperBinaryProto>(dart_chain(101, ""));
  ASSERT_FALSE(at101.ok());
  EXPECT_NE(at101.error().message.find("recursion limit reached"), std::string::npos);
  // At depth 100, the declared varint 08 01 (field 1) is accepted.
  EXPECT_TRUE(decode<HyperBinaryProto>(dart_chain(100, unhex("08 01"))).ok());
  // The undeclared field 8 (40 01) is refused at depth 100 but accepted at 99 levels.
  auto unknown = decode<HyperBinaryProto>(dart_chain(100, unhex("40 01")));
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().message.find("recursion limit reached"), std::string::npos);
  EXPECT_EQ(decode<HyperBinaryProto>(dart_chain(99, unhex("40 01"))).ok(), true);
}

// Decoding the deepest accepted tree must fit a small coroutine-sized stack.
TEST(ProtoCodec, DeepDecodeFitsASmallStack) {
  // bytes and ok are static so that the capture-less lambda, which must convert to a plain thread
  // function pointer, can reach them.
  static std::string bytes;
  bytes = encode(set_chain(32));
  static bool ok = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The whole decode of the depth-99 chain must fit in 128 KiB. Overflowing the stack would bring
  // down the test process rather than fail an expectation.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void*) -> void* {
                  ok = decode<HyperBinaryProto>(bytes).ok();
                  return nullptr;
                },
                nullptr),
            0);
  // Joining before reading ok makes the thread's write visible to this thread.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(ok);
}

// Copying a message copies its nested optional submessages deeply: editing the copy's dart tail
// leaves the original unchanged, and the two then compare unequal.
TEST(ProtoCodec, DeepCopyIsIndependent) {
  HyperBinaryProto a{.hint = 9};
  a.dart.emplace().tail = HyperBinaryProto{.offsets = "t"};
  HyperBinaryProto b = a;
  b.dart->tail->offsets = "changed";
  EXPECT_EQ(a.dart->tail->offsets, "t");
  EXPECT_NE(a, b);
}

struct DebugCase {
  const char* what;
  std::string text;
  const char* want;
};

TEST(ProtoCodec, DebugTexts) {
  // offsets holds eight bytes, including a NUL, so the std::string constructor with an explicit
  // length keeps the bytes after it.
  HyperBinaryProto hv{.hint = 1, .model = 1, .pod = Pod{.prewired = 1}, .exponent = -1, .offsets = std::string("\0\t\"\\\x7f\xff a", 8)};
  HyperBinaryProto weighted{.hint = 3};
  // Model 99 has no listed name, so it prints as the number.
  weighted.set.emplace().members = HyperBinarySetProto{
      .hint = 1, .model = 99, .weights = {1.0, 0.25, 1e-5, 2.5e16, 0.0001, 1e16, 123456.789, -0.5, 0.0}};
  const DebugCase cases[] = {
      {"pod", debug_string(Pod{.word = "concept", .prewired = 1}),
       R"(Pod { word: "concept", prewired: Nil, seed: 0 })"},
      {"domain", debug_string(Domain{.prefix = 3, .name = "concept"}),
       R"(Domain { prefix: Nlp, name: "concept", id: 0 })"},
      {"unlisted prewired", debug_string(Pod{.prewired = 15}), R"(Pod { word: "", prewired: 15, seed: 0 })"},
      {"escapes", debug_string(Pod{.word = std::string("q\"b\\t\tr\rn\nz\0c\x01\x7f\xc2\x85\xe2\x88\x85", 20)}),
       R"(Pod { word: "q\"b\\t\tr\rn\nz\0c\u{1}\u{7f}\u{85}∅", prewired: Unknown, seed: 0 })"},
      {"pool", debug_string(LearnerPoolProto{.model = 1, .rng_hint = 3, .seed_lo = 5, .total = 16}),
       "LearnerPoolProto { model: Model64k8bit, rng_hint: Philox4x64, seed_hi: 0, seed_lo: 5, member_domain: "
       "None, total: 16 }"},
      {"pool unlisted", debug_string(LearnerPoolProto{.model = -1, .rng_hint = 7, .member_domain = Domain{}}),
       "LearnerPoolProto { model: -1, rng_hint: 7, seed_hi: 0, seed_lo: 0, member_domain: Some(Domain { prefix: "
       "Unknown, name: \"\", id: 0 }), total: 0 }"},
      {"vector", debug_string(hv),
       "HyperBinaryProto { hint: SparseSegmented, model: Model64k8bit, domain: None, pod: Some(Pod { word: \"\", "
       "prewired: Nil, seed: 0 }), exponent: Some(-1), offsets: b\"\\0\\t\\\"\\\\\\x7f\\xff a\", stable_hash: 0, "
       "learner: None, set: None, sequence: None, octopus: None, knot: None, parcel: None, cyclone: None, dart: "
       "None }"},
      {"weights", debug_string(*weighted.set->members),
       "HyperBinarySetProto { hint: WeightedSet, model: 99, contains: [], weights: [1.0, 0.25, 1e-5, 2.5e16, "
       "0.0001, 1e16, 123456.789, -0.5, 0.0] }"},
      {"learner", debug_string(LearnerPayload{.rng_hint = 2, .age = 3, .weights = {1, 2}}),
       "LearnerPayload { rng_state: b\"\", rng_hint: PcgDxsm, age: 3, buffer: b\"\", hash: 0, diversity_margin: "
       "0, cached_data: [], weights: [1, 2] }"},
      {"global env", debug_string(GlobalEnv{4}), "GlobalEnv { rng_hint: Xoroshiro128pp }"},
      {"sentence", debug_string(nlp::SentenceProto{.lang = 1, .notes = {"a"}}),
       "SentenceProto { lang: English, sentence: \"\", start_char: 0, end_char: 0, tokens: [], entities: [], "
       "notes: [\"a\"] }"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want) << c.what;
}

}  // namespace
}  // namespace morvenal::proto
