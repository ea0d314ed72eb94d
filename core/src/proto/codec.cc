// The decoder's shared steps and the instantiation of the codec for every message struct.
#include "proto/codec.h"

#include <charconv>

#include "proto/schema.h"

namespace morvenal::proto::codec {

// Builds the reason from the names of both wire types and returns fail's false, so callers can
// return it directly.
bool Decoder::wire_mismatch(uint32_t got, uint32_t expected) {
  std::string r = "invalid wire type: ";
  r += wire::wire_type_name(got);
  r += " (expected ";
  r += wire::wire_type_name(expected);
  r += ')';
  return fail(std::move(r));
}

bool Decoder::read_key(uint32_t& tag, uint32_t& wire_type) {
  uint64_t key;
  if (!read_varint(key)) return false;
  // Keys are read as 64-bit varints, so one that decodes but exceeds 32 bits is refused here; for
  // example, 2^32 gives "invalid key value: 4294967296".
  if (key > 0xFFFFFFFFull) return fail("invalid key value: " + std::to_string(key));
  wire_type = static_cast<uint32_t>(key & 7);
  // Values above kThirtyTwoBit (6 and 7) are refused before the shift. A key of 0..7 would give
  // tag 0 and is refused next.
  if (wire_type > wire::kThirtyTwoBit) return fail("invalid wire type value: " + std::to_string(wire_type));
  tag = static_cast<uint32_t>(key >> 3);
  if (tag == 0) return fail("invalid tag value: 0");
  return true;
}

bool Decoder::skip_field(uint32_t wire_type, uint32_t tag, int depth) {
  // The check comes before any skipping, and each nested group adds one level, so groups inside
  // groups stop at the same limit as embedded messages.
  if (depth >= kDecodeDepthLimit) return fail("recursion limit reached");
  uint64_t len = 0;
  switch (wire_type) {
    // A varint is consumed by read_varint itself and returns here, skipping the shared advance
    // below.
    case wire::kVarint: return read_varint(len);
    case wire::kSixtyFourBit: len = 8; break;
    case wire::kThirtyTwoBit: len = 4; break;
    case wire::kLengthDelimited:
      if (!read_varint(len)) return false;
      break;
    case wire::kStartGroup:
      for (;;) {
        uint32_t inner_tag, inner_wire_type;
        if (!read_key(inner_tag, inner_wire_type)) return false;
        if (inner_wire_type == wire::kEndGroup) {
          // An end-group key must close the group it belongs to; an end with a different tag
          // fails.
          if (inner_tag != tag) return fail("unexpected end group tag");
          break;
        }
        if (!skip_field(inner_wire_type, inner_tag, depth + 1)) return false;
      }
      break;
    // After read_key's check, the only wire type left is end group, which has no matching start
    // here.
    default: return fail("unexpected end group tag");
  }
  // A group leaves len at 0, so the advance does nothing. Fixed widths and length-delimited values
  // are checked against the bytes left in the whole input.
  if (len > left()) return fail("buffer underflow");
  p += len;
  return true;
}

bool Decoder::read_string(std::string& out, bool check_utf8) {
  uint64_t len;
  // read_length has already bounded len by the bytes left, so the cast and the advance stay inside
  // the input.
  if (!read_length(len)) return false;
  size_t n = static_cast<size_t>(len);
  // Only String-kind callers ask for the UTF-8 check; Bytes fields pass false and keep any byte
  // values.
  if (check_utf8 && !wire::valid_utf8(p, n)) return fail("invalid string value: data is not UTF-8 encoded");
  out.assign(reinterpret_cast<const char*>(p), n);
  p += n;
  return true;
}

// Path entries are pushed innermost first as each failing level unwinds. A bad varint two levels
// down therefore reads "failed to decode Protobuf message: Inner.f: Outer.g: invalid varint".
std::string Decoder::error_text() const {
  std::string text = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : path) {
    text += message;
    text += '.';
    text += field;
    text += ": ";
  }
  text += reason;
  return text;
}

// Any int64 fits 24 chars in decimal (at most 20 with the sign), so to_chars cannot run out of
// room here.
void append_signed(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_unsigned(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace morvenal::proto::codec

namespace morvenal::proto {

// Thin forwarders to the table-driven engine. The explicit instantiation below is what lets the
// header declare them without definitions.
template <typename T>
size_t encoded_length(const T& msg) {
  return codec::size_of(msg);
}

template <typename T>
std::string encode(const T& msg) {
  std::string out;
  codec::encode_into(msg, out);
  return out;
}

template <typename T>
void encode_append(const T& msg, std::string& out) {
  codec::encode_into(msg, out);
}

template <typename T>
hv::Result<T> decode(std::span<const uint8_t> bytes) {
  return codec::decode_bytes<T>(bytes);
}

template <typename T>
std::string debug_string(const T& msg) {
  std::string out;
  codec::debug_append(out, msg);
  return out;
}

template <typename T>
int nesting_depth(const T& msg) {
  return codec::depth_of(msg);
}

template <typename T>
std::string_view full_name() {
  return codec::Schema<T>::full_name;
}

#define MORVENAL_INSTANTIATE(T)                                          \
  template size_t encoded_length<T>(const T&);                           \
  template std::string encode<T>(const T&);                              \
  template void encode_append<T>(const T&, std::string&);                \
  template hv::Result<T> decode<T>(std::span<const uint8_t>);            \
  template std::string debug_string<T>(const T&);                        \
  template int nesting_depth<T>(const T&);                               \
  template std::string_view full_name<T>();

using codec::EdgeProto;
// Instantiates the seven public templates for each message the schema macro lists.
MORVENAL_FOR_EACH_MESSAGE(MORVENAL_INSTANTIATE)

#undef MORVENAL_INSTANTIATE

}  // namespace morvenal::proto
