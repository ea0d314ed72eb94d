// The wire codec of every schema message (proto/identity.h, hyper_binary_proto.h, chunk.h,
// memory_opt.h, learner_pool_proto.h, nlp_messages.h, any.h).
//
// Encoding is canonical: fields in ascending number, default scalars left out (the optional
// `HyperBinaryProto.exponent` is written whenever set), set messages always written (an empty one
// as its key and length 0), repeated scalars packed, int32 and enums sign-extended. Equal messages
// therefore give equal bytes. The exact length is computed once and the message is written into
// one buffer of that length.
//
// Decoding reads the input once. It accepts packed and unpacked repeated scalars, merges repeated
// occurrences of a message field, keeps any int32 in enum fields, skips undeclared fields (they
// are not kept) and limits nesting to `kDecodeDepthLimit` levels below the top-level message.
// Failures are FailedPrecondition errors whose message is the full decode text:
//   "failed to decode Protobuf message: " + one "Message.field: " per enclosing field, innermost
//   first + the reason ("buffer underflow", "invalid varint", ...).
// Strings must be valid UTF-8 (strictly: no overlong forms, surrogates or values past U+10FFFF).
//
// Debug texts read `Pod { word: "concept", prewired: Nil, seed: 0 }`: fields in declaration order,
// enums by their text names (else the signed number), absent messages as None, present ones as
// Some(...), lists in [ ], byte strings as b"...".
//
// Every function is instantiated for every message struct of the schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/hv_error.h"

namespace morvenal::proto {

// Levels of embedded messages that a decode may enter below its top-level message.
inline constexpr int kDecodeDepthLimit = 100;

// The exact number of bytes that `encode` gives.
template <typename T>
size_t encoded_length(const T& msg);

// The canonical encoding. Cannot fail.
template <typename T>
std::string encode(const T& msg);

// Appends the canonical encoding to `out` (one resize, no other allocation).
template <typename T>
void encode_append(const T& msg, std::string& out);

// Decodes a T. Empty input gives the default message.
template <typename T>
hv::Result<T> decode(std::span<const uint8_t> bytes);

template <typename T>
hv::Result<T> decode(std::string_view bytes) {
  return decode<T>(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The one-line debug text.
template <typename T>
std::string debug_string(const T& msg);

// How many levels of embedded messages the tree below `msg` reaches (0 for a message without
// any set message field). A message encodes at any depth but decodes back only when this is at
// most kDecodeDepthLimit; writers of stored data check it. Walks the tree, allocates nothing.
template <typename T>
int nesting_depth(const T& msg);

// The full schema name of T ("morvenal.api.v1.Chunk").
template <typename T>
std::string_view full_name();

}  // namespace morvenal::proto
