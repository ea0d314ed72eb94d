// The chunk: the unit of the associative memory. A code hypervector with a note, two optional
// packed messages and two indexing flags. Its identity is not stored in it but derived from the
// code: the Sparkle of the code's model, domain and pod. A stored chunk is an item cell whose key
// is the item key of that identity and whose value is the chunk's encoded message form.
#pragma once

#include <optional>
#include <string>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "hv/sparkle.h"
#include "proto/any.h"
#include "proto/chunk.h"

namespace morvenal::memory {

struct Chunk {
  // The content, a hypervector of any kind; always present.
  hv::HyperBinaryKind code;
  std::string note;
  std::optional<proto::Any> extra;
  std::optional<proto::Any> payload;
  // Writers also impress the code into the Semantic band.
  bool enable_semantic_indexing = false;
  // Writers do not impress the identity into the Id band.
  bool disable_id_indexing = false;

  // A chunk of a bare code: empty note, no extra or payload, both flags false.
  explicit Chunk(hv::HyperBinaryKind c) : code(std::move(c)) {}

  // The identity Sparkle (the code's model, domain and pod, exponent 1), built afresh from the
  // code's metadata without composing the code.
  hv::Sparkle id() const;

  // A message without a code fails with FailedPrecondition "chunk missing code"; a code message
  // the hypervector library refuses fails with its error.
  static hv::Result<Chunk> from_proto(const proto::Chunk& message);
  // The message form; the code's message is always present. Cannot fail. Its depth follows the
  // code's nesting: for a code that may nest deeply, use `readable_proto`.
  proto::Chunk to_proto() const;
  // The message form when a read can decode it back. A message nesting deeper than a read accepts
  // (`proto::kDecodeDepthLimit`) is refused with InvalidArgument "chunk message nests {n} levels
  // deep, past the {limit} levels a read accepts"; a code whose wire form would be too large with
  // the refusal of `hv::check_tree_form`. A deeply nested code is written, and a refused message
  // dropped, on a large stack: this runs within a small one at any nesting.
  hv::Result<proto::Chunk> readable_proto() const;

  // Builders: replace one field and hand the chunk back (none clears extra or payload).
  Chunk with_note(std::string text) &&;
  Chunk with_extra(std::optional<proto::Any> any) &&;
  Chunk with_payload(std::optional<proto::Any> any) &&;
};

}  // namespace morvenal::memory
