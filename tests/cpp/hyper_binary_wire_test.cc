/*
 * Checks how vectors are written to and read back from the HyperBinaryProto wire message. Each
 * test builds a value and converts it with to_proto or to_base_proto. It compares the fields with
 * a hand-made expected message, then passes the message back through from_proto to confirm that
 * the kind and content survive. The hint field picks the form: 0 for a Sparkle, 1 for a raw sparse
 * vector and 8 for a Cyclone, as these tests expect. Malformed messages must be refused with an
 * exact code and text, and the last test pins the encoded bytes of a few messages so the layout
 * from proto::encode cannot drift unnoticed.
 */
#include <gtest/gtest.h>

#include <string>

#include "hv/hyper_binary_kind.h"
#include "proto/codec.h"

namespace morvenal::hv {
namespace {

using proto::HyperBinaryProto;

// Every test here uses this one model, and its wire number is 1, as the model checks below expect.
const Model kModel = Model::Model64k8bit;

// Builds a message with only hint and model set and every optional field empty; tests then add the
// one field under study, or use it as an expected value.
HyperBinaryProto message(int32_t hint, int32_t model) {
  HyperBinaryProto m;
  m.hint = hint;
  m.model = model;
  return m;
}

TEST(HyperBinaryWire, BaseFieldsNameTheVectorInItsShortestForm) {
  // Each case pairs metadata with the wire fields expected for it: a field left at its default is
  // omitted (nullopt) rather than written as zeros, and an exponent of 1 is omitted as well, while
  // -1 and 2 are written.
  const struct {
    const char* what;
    Domain domain;
    Pod pod;
    int32_t exponent;
    std::optional<proto::Domain> wire_domain;
    std::optional<proto::Pod> wire_pod;
    std::optional<int32_t> wire_exponent;
  } cases[] = {
      {"defaults", Domain{}, Pod{}, 1, std::nullopt, std::nullopt, std::nullopt},
      {"prefix and name", Domain::from_prefix(3, "concept"), Pod::from_word("w"), -1, proto::Domain{3, "concept", 0},
       proto::Pod{"w", 0, 0}, -1},
      {"name, prewired", Domain::from_name("n"), Pod::from_prewired(11), 2, proto::Domain{0, "n", 0},
       proto::Pod{"", 11, 0}, 2},
      {"raw id, raw seed", Domain::from_id(5), Pod::from_seed(65537), 1, proto::Domain{0, "", 5},
       proto::Pod{"", 0, 65537}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The core is built from names and exponent alone, so the checks below expect empty offsets
    // and a zero hash.
    const HvCore core = HvCore::metadata(kModel, c.domain, c.pod, c.exponent);
    // The argument becomes the hint field unchanged, as the first check shows.
    const HyperBinaryProto m = core.to_base_proto(6);
    EXPECT_EQ(m.hint, 6) << c.what;
    EXPECT_EQ(m.model, 1) << c.what;
    EXPECT_EQ(m.domain, c.wire_domain) << c.what;
    EXPECT_EQ(m.pod, c.wire_pod) << c.what;
    EXPECT_EQ(m.exponent, c.wire_exponent) << c.what;
    EXPECT_EQ(m.stable_hash, 0u) << c.what;
    EXPECT_TRUE(m.offsets.empty()) << c.what;
    // Read back, the ids and seeds are the same.
    auto back = Sparkle::from_proto(m);
    ASSERT_TRUE(back.ok()) << c.what;
    EXPECT_EQ(back->domain(), c.domain) << c.what;
    EXPECT_EQ(back->pod(), c.pod) << c.what;
  }
}

TEST(HyperBinaryWire, RawVectors) {
  // A raw vector taken from a cubed Sparkle's core; it travels with hint 1 as its offsets and hash
  // rather than its names.
  const SparseSegmented named(Sparkle::from_word(kModel, Domain::from_name("d"), "w").power(3).core());
  const HyperBinaryProto m = HyperBinaryKind(named).to_proto();
  EXPECT_EQ(m.hint, 1);
  EXPECT_EQ(m.model, 1);
  EXPECT_EQ(m.stable_hash, named.stable_hash());
  EXPECT_EQ(m.offsets, std::string(named.raw_core().offsets().view()));
  // Raw vectors send no domain, pod or exponent, so reading one back yields the defaults and the
  // exponent 1 checked below.
  EXPECT_FALSE(m.domain || m.pod || m.exponent);
  const auto back = HyperBinaryKind::from_proto(m);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->kind(), KindTag::SparseSegmented);
  EXPECT_TRUE(HyperBinaryKind::equal(*back, HyperBinaryKind(named)));
  EXPECT_EQ(back->domain(), Domain{});
  EXPECT_EQ(back->pod(), Pod{});
  EXPECT_EQ(back->exponent(), 1);

  // The identity vector is sent with empty offsets, and only its hash, equal to identity_hash for
  // the model, marks it; reading it back gives is_identity.
  const HyperBinaryProto ident = HyperBinaryKind(SparseSegmented::identity(kModel)).to_proto();
  EXPECT_TRUE(ident.offsets.empty());
  EXPECT_EQ(ident.stable_hash, identity_hash(kModel));
  EXPECT_TRUE(HyperBinaryKind::from_proto(ident)->core().is_identity());

  // The carried hash is not read: the text shows the recomputed one.
  HyperBinaryProto lying = m;
  lying.stable_hash = 0x1234;
  EXPECT_EQ(HyperBinaryKind::from_proto(lying)->fmt(), named.fmt());
}

TEST(HyperBinaryWire, Refusals) {
  // Hint 1 with model 2 and 1279 offset bytes: the size check fails with InvalidArgument, not the
  // FailedPrecondition used for unknown hints and models.
  HyperBinaryProto short_offsets = message(1, 2);
  short_offsets.offsets.assign(1279, '\x01');
  HyperBinaryProto zero_exponent = message(0, 1);
  zero_exponent.exponent = 0;
  // A cyclone that has a payload with period 4 still fails on exponent 0, so the exponent check
  // does not depend on the payload.
  HyperBinaryProto cyclone_zero_exponent = message(8, 1);
  cyclone_zero_exponent.exponent = 0;
  cyclone_zero_exponent.cyclone = proto::CyclonePayload{4};
  HyperBinaryProto negative_period = message(8, 1);
  negative_period.cyclone = proto::CyclonePayload{-1};
  HyperBinaryProto zero_period = message(8, 1);
  zero_period.cyclone = proto::CyclonePayload{0};
  // Every case names the exact code and message; period -1 and period 0 are refused with different
  // texts, so both are kept.
  const struct {
    const char* what;
    HyperBinaryProto m;
    HvError error;
  } cases[] = {
      {"hint 10", message(10, 1), {Code::FailedPrecondition, "unknown hint: 10"}},
      {"hint -1", message(-1, 1), {Code::FailedPrecondition, "unknown hint: -1"}},
      {"raw model 0", message(1, 0), {Code::FailedPrecondition, "unknown model"}},
      {"raw model 6", message(1, 6), {Code::FailedPrecondition, "unknown model"}},
      {"sparkle model 0", message(0, 0), {Code::FailedPrecondition, "unknown model"}},
      {"cyclone model 0 and no payload", message(8, 0), {Code::FailedPrecondition, "unknown model"}},
      {"short offsets", short_offsets, {Code::InvalidArgument, "offsets size mismatch"}},
      {"sparkle exponent 0", zero_exponent, {Code::FailedPrecondition, "exponent=0 (identity sentinel) is unsupported"}},
      {"cyclone exponent 0",
       cyclone_zero_exponent,
       {Code::FailedPrecondition, "exponent=0 (identity sentinel) is unsupported"}},
      {"cyclone without payload", message(8, 1), {Code::FailedPrecondition, "missing cyclone payload"}},
      {"period -1", negative_period, {Code::InvalidArgument, "impossible periodic vector"}},
      {"period 0", zero_period, {Code::InvalidArgument, "period==0"}},
  };
  // from_proto is called on the message directly, with no encoding step.
  for (const auto& c : cases) {
    const auto r = HyperBinaryKind::from_proto(c.m);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(HyperBinaryWire, Sparkles) {
  const Sparkle s = Sparkle::from_word(kModel, Domain::from_name("d"), "w").power(-1);
  // A Sparkle travels by name under hint 0 with its exponent, no offsets and a zero hash.
  const HyperBinaryProto m = HyperBinaryKind(s).to_proto();
  EXPECT_EQ(m.hint, 0);
  EXPECT_EQ(m.exponent, -1);
  EXPECT_EQ(m.stable_hash, 0u);
  EXPECT_TRUE(m.offsets.empty());
  EXPECT_EQ(s.cached_hash(), 0u);  // writing composes nothing
  const auto back = HyperBinaryKind::from_proto(m);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->kind(), KindTag::Sparkle);
  // Both equality and the formatted text must survive the round trip.
  EXPECT_TRUE(back->equal_lazy(HyperBinaryKind(s)));
  EXPECT_EQ(back->fmt(), s.fmt());

  // No exponent on the wire reads as 1.
  HyperBinaryProto plain = m;
  plain.exponent.reset();
  EXPECT_EQ(HyperBinaryKind::from_proto(plain)->exponent(), 1);

  // An identity Sparkle travels as the raw identity vector and comes back as one.
  const Sparkle ident = Sparkle::from_word(kModel, Domain::from_name("d"), "w").power(0);
  const HyperBinaryProto im = HyperBinaryKind(ident).to_proto();
  HyperBinaryProto expected = message(1, 1);
  // The expected message is message(1, 1) plus the hash, so no names or exponent are sent for an
  // identity.
  expected.stable_hash = identity_hash(kModel);
  EXPECT_EQ(im, expected);
  EXPECT_EQ(HyperBinaryKind::from_proto(im)->kind(), KindTag::SparseSegmented);
}

TEST(HyperBinaryWire, Cyclones) {
  const Seed128 seed{Domain::from_name("d"), Pod::from_word("p")};
  const Cyclone c = *Cyclone::make(kModel, seed, 16)->power(3);
  const HyperBinaryProto m = HyperBinaryKind(c).to_proto();
  // A Cyclone is written with hint 8, its names, its exponent and its period in the cyclone
  // payload.
  HyperBinaryProto expected = message(8, 1);
  expected.domain = proto::Domain{0, "d", 0};
  expected.pod = proto::Pod{"p", 0, 0};
  expected.exponent = 3;
  expected.cyclone = proto::CyclonePayload{16};
  EXPECT_EQ(m, expected);
  const auto back = HyperBinaryKind::from_proto(m);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->kind(), KindTag::Cyclone);
  EXPECT_EQ(back->exponent(), 3);
  // The text form shows only the period and the exponent.
  EXPECT_EQ(back->fmt(), "🌀(p=16, exp=3)");
  EXPECT_TRUE(back->equal_lazy(HyperBinaryKind(c)));
  // The sawtooth carries no name.
  const HyperBinaryProto saw = HyperBinaryKind(*Cyclone::make(kModel, Seed128::zero(), 256)).to_proto();
  // With a zero seed the domain and pod fields are absent and exponent 1 is omitted, leaving hint,
  // model and payload.
  HyperBinaryProto saw_expected = message(8, 1);
  saw_expected.cyclone = proto::CyclonePayload{256};
  EXPECT_EQ(saw, saw_expected);
}

// The encoded bytes of a few wire forms, and the kinds they decode back to.
TEST(HyperBinaryWire, EncodedBytes) {
  // read_back is the kind expected after decoding; the identity Sparkle comes back as
  // SparseSegmented, as in the Sparkles test.
  const struct {
    const char* what;
    HyperBinaryKind value;
    std::string bytes;
    KindTag read_back;
  } cases[] = {
      {"inverse sparkle of a word", HyperBinaryKind(Sparkle::from_word(kModel, Domain{}, "w").power(-1)),
       std::string("\x10\x01\x2a\x03\x0a\x01w\x30\x01", 9), KindTag::Sparkle},
      {"identity sparkle", HyperBinaryKind(Sparkle::identity(kModel)),
       std::string("\x08\x01\x10\x01\x19\x60\x1a\xa7\xf5\x9c\xd9\xc0\x34", 13), KindTag::SparseSegmented},
      {"sawtooth cyclone", HyperBinaryKind(*Cyclone::make(kModel, Seed128::zero(), 256)),
       std::string("\x08\x08\x10\x01\x92\x01\x03\x08\x80\x02", 10), KindTag::Cyclone},
      {"prefixed cyclone cubed", HyperBinaryKind(*Cyclone::make(kModel, Seed128{Domain::from_prefix(3, "x"), Pod{}}, 16)->power(3)),
       std::string("\x08\x08\x10\x01\x22\x05\x08\x03\x12\x01x\x30\x06\x92\x01\x02\x08\x10", 18),
       KindTag::Cyclone},
  };
  for (const auto& c : cases) {
    // Encode, compare the bytes, decode, then rebuild the kind; each stage is checked before the
    // next one runs.
    const std::string bytes = proto::encode(c.value.to_proto());
    EXPECT_EQ(bytes, c.bytes) << c.what;
    const auto decoded = proto::decode<HyperBinaryProto>(bytes);
    ASSERT_TRUE(decoded.ok()) << c.what;
    const auto back = HyperBinaryKind::from_proto(*decoded);
    ASSERT_TRUE(back.ok()) << c.what;
    EXPECT_EQ(back->kind(), c.read_back) << c.what;
    EXPECT_TRUE(HyperBinaryKind::equal(*back, c.value)) << c.what;
    // Text is compared only when decoding keeps the kind; for the identity Sparkle, which returns
    // as SparseSegmented, only equality is checked.
    if (c.read_back == c.value.kind()) {
      EXPECT_EQ(back->fmt(), c.value.fmt()) << c.what;
    }
  }
}

}  // namespace
}  // namespace morvenal::hv
