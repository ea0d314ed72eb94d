// Wire primitives of the codec: wire types, varints (forward reads, backward writes), zigzag,
// strict UTF-8 validation and the value forms of debug texts. Used by the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/debug_text.h"

namespace morvenal::proto::wire {

enum WireType : uint8_t {
  kVarint = 0,
  kSixtyFourBit = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kThirtyTwoBit = 5,
};

// "Varint", "SixtyFourBit", ... as decode errors name wire types.
std::string_view wire_type_name(uint32_t wire_type);

inline constexpr size_t varint_size(uint64_t v) {
  // 1 + floor(bit_width(v | 1) - 1) / 7
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

inline constexpr uint32_t zigzag32(int32_t n) {
  return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
}
inline constexpr int32_t unzigzag32(uint32_t n) {
  return static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1));
}

// Writes the varint of v so that it ends just before `end`; returns its first byte.
inline uint8_t* put_varint_back(uint8_t* end, uint64_t v) {
  size_t n = varint_size(v);
  uint8_t* p = end - n;
  uint8_t* q = p;
  while (v >= 0x80) {
    *q++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *q = static_cast<uint8_t>(v);
  return p;
}

inline uint8_t* put_fixed64_back(uint8_t* end, uint64_t v) {
  for (int i = 7; i >= 0; --i) end[i - 8] = static_cast<uint8_t>(v >> (8 * i));
  return end - 8;
}
inline uint8_t* put_fixed32_back(uint8_t* end, uint32_t v) {
  for (int i = 3; i >= 0; --i) end[i - 4] = static_cast<uint8_t>(v >> (8 * i));
  return end - 4;
}
inline uint8_t* put_bytes_back(uint8_t* end, std::string_view bytes) {
  uint8_t* p = end - bytes.size();
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

inline uint64_t load_fixed64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint32_t load_fixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reads a varint of at most 10 bytes, the tenth at most 1. Returns false (leaving `p` unspecified)
// on a malformed varint or on input ending inside one.
inline bool read_varint(const uint8_t*& p, const uint8_t* end, uint64_t& out) {
  if (p != end && *p < 0x80) {
    out = *p++;
    return true;
  }
  uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p == end) return false;
    uint8_t b = *p++;
    if (i == 9 && b > 1) return false;
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      out = v;
      return true;
    }
  }
  return false;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF, no truncated sequence.
bool valid_utf8(const uint8_t* p, size_t n);

// Debug-text forms (the escapes every quoted text shares live in base/debug_text.h).
using hv::debug_text::append_short_escape;
void append_quoted(std::string& out, std::string_view text);  // "..." with escapes
void append_byte_string(std::string& out, std::string_view bytes);  // b"..." with escapes
void append_double(std::string& out, double v);  // shortest round trip, "1.0", "1e-5", "2.5e16"

}  // namespace morvenal::proto::wire
