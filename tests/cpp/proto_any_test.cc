// Packing into google.protobuf.Any, the type-URL rule of unpacking, and the identity hash of
// the NLP messages.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "proto/any.h"
#include "proto/codec.h"
#include "proto/learner_pool_proto.h"
#include "proto/message_hash.h"
#include "proto/nlp_messages.h"
#include "proto_test_util.h"

namespace morvenal::proto {
namespace {

using testing::hex;

// Checks that pack_any sets the type URL to a slash followed by the full message name, and that
// the value is the message's plain encoding, which is empty for a default message.
TEST(ProtoAny, PackedTypeUrls) {
  struct Case {
    std::string url;
    size_t want_length;
  };
  // The expected lengths are URL lengths: 33 is one slash plus the 32 characters of
  // morvenal.api.v1.LearnerPoolProto, and 24 is one slash plus the 23 of morvenal.nlp.FeatsProto.
  const Case cases[] = {
      {pack_any(LearnerPoolProto{}).type_url, 33},
      {pack_any(nlp::FeatsProto{}).type_url, 24},
      {pack_any(nlp::EntityProto{}).type_url, 25},
      {pack_any(nlp::TokenKey{}).type_url, 22},
      {pack_any(nlp::EdgeProto{}).type_url, 23},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url.size(), c.want_length) << c.url;
  EXPECT_EQ(cases[0].url, "/morvenal.api.v1.LearnerPoolProto");
  EXPECT_EQ(cases[1].url, "/morvenal.nlp.FeatsProto");

  LearnerPoolProto pool{.model = 1, .rng_hint = 3, .seed_lo = 5, .total = 16};
  Any any = pack_any(pool);
  EXPECT_EQ(any.value, encode(pool));
  EXPECT_EQ(pack_any(LearnerPoolProto{}).value, "");
}

// A URL is accepted only when the text after its last slash equals the full message name exactly.
// Any prefix before that slash is allowed, but a missing slash, a leading dot, a trailing slash, a
// case change, another type or an empty URL is refused.
TEST(ProtoAny, UnpackTypeUrlRule) {
  LearnerPoolProto pool{.model = 2, .total = 4};
  const std::string value = encode(pool);
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"/morvenal.api.v1.LearnerPoolProto", true},
      {"a/b/morvenal.api.v1.LearnerPoolProto", true},
      {"type.googleapis.com/morvenal.api.v1.LearnerPoolProto", true},
      {"morvenal.api.v1.LearnerPoolProto", false},
      {"/.morvenal.api.v1.LearnerPoolProto", false},
      {"/morvenal.api.v1.LearnerPoolProto/", false},
      {"/morvenal.api.v1.learnerpoolproto", false},
      {"/morvenal.nlp.FeatsProto", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = unpack_any<LearnerPoolProto>(Any{c.url, value});
    EXPECT_EQ(r.ok(), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(*r, pool);
    } else {
      // A refused URL fails with FailedPrecondition, and the message quotes both the expected URL,
      // slash included, and the URL received.
      EXPECT_EQ(r.error().message,
                "failed to decode Protobuf message: unexpected type URL.type_url: expected type URL: "
                "\"/morvenal.api.v1.LearnerPoolProto\" (got: \"" +
                    c.url + "\")");
      EXPECT_EQ(r.error().code, hv::Code::FailedPrecondition);
    }
  }
  // An empty value with the right URL unpacks to the empty message; a bad value fails as a decode.
  EXPECT_EQ(*unpack_any<LearnerPoolProto>(Any{"/morvenal.api.v1.LearnerPoolProto", ""}), LearnerPoolProto{});
  // Bytes 18 01 put a varint under field 3, but seed_hi expects a fixed 64-bit value, so the error
  // names the field and both wire types.
  auto bad = unpack_any<LearnerPoolProto>(Any{"/morvenal.api.v1.LearnerPoolProto", "\x18\x01"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message,
            "failed to decode Protobuf message: LearnerPoolProto.seed_hi: invalid wire type: Varint (expected "
            "SixtyFourBit)");
  // Packed FeatsProto under the pool's expected URL: the example text.
  auto feats = unpack_any<LearnerPoolProto>(pack_any(nlp::FeatsProto{.text = "abc"}));
  EXPECT_EQ(feats.error().message,
            "failed to decode Protobuf message: unexpected type URL.type_url: expected type URL: "
            "\"/morvenal.api.v1.LearnerPoolProto\" (got: \"/morvenal.nlp.FeatsProto\")");
}

// Pins the 64-bit identity hashes to fixed values, so any change in hashing or in field encoding
// shows up here. A TokenKey with an empty feats present must hash differently from one without it.
TEST(ProtoHash, IdentityHashes) {
  nlp::FeatsProto abc{.text = "abc"};
  nlp::TokenKey key{.lemma = "be", .text = "is"};
  nlp::TokenKey key_feats = key;
  key_feats.feats.emplace();
  EXPECT_EQ(hash::hash64_from_message(abc), 0x8A103AE7787E40C6ull);
  EXPECT_EQ(hash::hash64_from_message(nlp::EdgeProto{.head = abc}), 0x5573C571A6F08F5Aull);
  EXPECT_EQ(hash::hash64_from_message(nlp::FeatsProto{}), 0xEF46DB3751D8E999ull);
  EXPECT_NE(hash::hash64_from_message(key), hash::hash64_from_message(key_feats));
  // The packed value is the plain encoding of abc: field 3, length-delimited, three bytes.
  EXPECT_EQ(hex(pack_any(abc).value), "1A 03 61 62 63");
}

}  // namespace
}  // namespace morvenal::proto
