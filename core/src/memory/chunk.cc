/*
 * Converts chunks to and from their message form and derives their identity from the code's
 * metadata. `from_proto` and `to_proto` copy the note, both packed messages and both flags field
 * by field, and differ only in how the code crosses. `readable_proto` runs `to_proto` inside
 * `hv::write_tree_form` and then checks the nesting depth, so a message that a read could not
 * decode back is never handed out. The builders take the chunk as an rvalue, so calls can be
 * chained on a temporary.
 */
#include "memory/chunk.h"

#include <string>

#include "hv/kind_tree.h"
#include "proto/codec.h"

namespace morvenal::memory {

namespace {

hv::Status check_readable(const proto::Chunk& message) {
  // A depth equal to the limit is still accepted; only one level more is refused, and the message
  // names both numbers.
  const int depth = proto::nesting_depth(message);
  if (depth <= proto::kDecodeDepthLimit) return hv::Status::Ok();
  return hv::HvError(hv::Code::InvalidArgument,
                     "chunk message nests " + std::to_string(depth) + " levels deep, past the " +
                         std::to_string(proto::kDecodeDepthLimit) + " levels a read accepts");
}

}  // namespace

hv::Sparkle Chunk::id() const { return hv::Sparkle::make(code.model(), code.domain(), code.pod()); }

hv::Result<Chunk> Chunk::from_proto(const proto::Chunk& message) {
  // The code is checked first, so a message without one fails before any other field is looked at.
  if (!message.code) return hv::HvError(hv::Code::FailedPrecondition, "chunk missing code");
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind code, hv::HyperBinaryKind::from_proto(*message.code));
  Chunk chunk(std::move(code));
  chunk.note = message.note;
  chunk.extra = message.extra;
  chunk.payload = message.payload;
  chunk.enable_semantic_indexing = message.enable_semantic_indexing;
  chunk.disable_id_indexing = message.disable_id_indexing;
  return chunk;
}

proto::Chunk Chunk::to_proto() const {
  proto::Chunk message;
  message.code = code.to_proto();
  message.note = note;
  message.extra = extra;
  message.payload = payload;
  message.enable_semantic_indexing = enable_semantic_indexing;
  message.disable_id_indexing = disable_id_indexing;
  return message;
}

hv::Result<proto::Chunk> Chunk::readable_proto() const {
  // The outer result carries `write_tree_form`'s own refusal and is returned at once; the inner
  // one is the lambda's answer, including a depth refusal from `check_readable`, and is passed
  // back unchanged.
  HV_ASSIGN_OR_RETURN(hv::Result<proto::Chunk> written,
                      hv::write_tree_form(hv::TreeForm::kWire, {&code, 1}, [&]() -> hv::Result<proto::Chunk> {
                        proto::Chunk message = to_proto();
                        HV_TRY(check_readable(message));
                        return message;
                      }));
  return written;
}

Chunk Chunk::with_note(std::string text) && {
  // Moving out of `*this` leaves the source chunk moved-from, which is why these builders bind
  // only to rvalues.
  note = std::move(text);
  return std::move(*this);
}

Chunk Chunk::with_extra(std::optional<proto::Any> any) && {
  extra = std::move(any);
  return std::move(*this);
}

Chunk Chunk::with_payload(std::optional<proto::Any> any) && {
  payload = std::move(any);
  return std::move(*this);
}

}  // namespace morvenal::memory
