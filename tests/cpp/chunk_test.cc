/*
 * Tests the memory Chunk record: its default fields, its builder methods and its round trip
 * through proto::Chunk. It also checks that a message without a code is refused, and that a
 * chunk's identity comes from its code's domain and pod, not from the code's offsets.
 */
#include <gtest/gtest.h>

#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"
#include "memory/chunk.h"

namespace morvenal::memory {
namespace {

using hv::Model;

hv::Sparkle cat() { return hv::Sparkle::make(Model::Model64k8bit, hv::Domain::from_name("animals"), hv::Pod::from_word("cat")); }

// Builds a proto::Any from a type URL and a value string.
proto::Any any(const char* url, const char* value) { return proto::Any{url, value}; }

TEST(Chunk, BareCodeHasDefaults) {
  Chunk chunk{hv::HyperBinaryKind(cat())};
  EXPECT_TRUE(chunk.note.empty());
  EXPECT_FALSE(chunk.extra.has_value());
  EXPECT_FALSE(chunk.payload.has_value());
  EXPECT_FALSE(chunk.enable_semantic_indexing);
  EXPECT_FALSE(chunk.disable_id_indexing);
}

TEST(Chunk, MessageRoundTrip) {
  Chunk chunk = Chunk{hv::HyperBinaryKind(cat())}
                    .with_note("a note")
                    .with_extra(any("/morvenal.api.v1.LearnerPoolProto", "\x08\x01"))
                    .with_payload(any("type.googleapis.com/x.Y", "payload"));
  chunk.enable_semantic_indexing = true;
  chunk.disable_id_indexing = true;
  // The message must carry the code: from_proto refuses a message without one.
  const proto::Chunk message = chunk.to_proto();
  ASSERT_TRUE(message.code.has_value());
  auto back = Chunk::from_proto(message);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_TRUE(hv::HyperBinaryKind::equal(back->code, chunk.code));
  EXPECT_EQ(back->note, "a note");
  EXPECT_EQ(back->extra, chunk.extra);
  EXPECT_EQ(back->payload, chunk.payload);
  EXPECT_TRUE(back->enable_semantic_indexing);
  EXPECT_TRUE(back->disable_id_indexing);
  // Re-encoding the decoded chunk gives an identical message, so no field is lost in either
  // direction.
  EXPECT_EQ(back->to_proto(), message);
}

TEST(Chunk, MessageWithoutCodeIsRefused) {
  proto::Chunk message;
  message.note = "note";
  message.extra = any("/x", "y");
  auto chunk = Chunk::from_proto(message);
  ASSERT_FALSE(chunk.ok());
  // The note and extra are present, but a message without a code fails with FailedPrecondition.
  EXPECT_EQ(chunk.error(), hv::HvError(hv::Code::FailedPrecondition, "chunk missing code"));
}

TEST(Chunk, IdentityComesFromTheCodesName) {
  const hv::Sparkle name = cat();
  // Every offset is 7, so this vector differs from the hashed vector of cat while keeping the same
  // model.
  std::vector<uint32_t> offsets(256, 7);
  auto raw = hv::SparseSegmented::from_offsets(Model::Model64k8bit, offsets);
  ASSERT_TRUE(raw.ok());
  auto renamed = hv::SparseSegmented::make(Model::Model64k8bit, name.domain(), name.pod(), raw->core().offsets());
  ASSERT_TRUE(renamed.ok());
  Chunk a{hv::HyperBinaryKind(name)};
  Chunk b{hv::HyperBinaryKind(*renamed)};
  EXPECT_FALSE(hv::HyperBinaryKind::equal(a.code, b.code));
  EXPECT_EQ(a.id().domain().id, b.id().domain().id);
  EXPECT_EQ(a.id().pod().seed, b.id().pod().seed);
  // Both ids match although the codes differ, because id() uses only the domain and pod, and its
  // hash equals the name Sparkle's.
  EXPECT_EQ(a.id().stable_hash(), b.id().stable_hash());
  EXPECT_EQ(a.id().stable_hash(), name.stable_hash());
  EXPECT_EQ(a.id().exponent(), 1);
}

TEST(Chunk, BuildersReplaceOneField) {
  Chunk chunk = Chunk{hv::HyperBinaryKind(cat())}.with_note("n").with_extra(any("/a", "b")).with_payload(any("/c", "d"));
  // Passing std::nullopt clears the extra and an empty string clears the note, while the payload
  // set earlier stays.
  chunk = std::move(chunk).with_extra(std::nullopt).with_note("");
  EXPECT_FALSE(chunk.extra.has_value());
  EXPECT_TRUE(chunk.note.empty());
  EXPECT_EQ(chunk.payload, any("/c", "d"));
  chunk = std::move(chunk).with_payload(std::nullopt);
  EXPECT_FALSE(chunk.payload.has_value());
}

}  // namespace
}  // namespace morvenal::memory
