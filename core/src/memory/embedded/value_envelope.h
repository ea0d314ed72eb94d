// How a cell's value and expiration are stored in the engine.
//
// A cell with expiration 0 is stored as its bare value; any other cell is stored in the value
// envelope:
//   0      0x00
//   1      version byte 'K' (0x4B)
//   2-9    expiration, signed 64-bit microseconds since the Unix epoch, big-endian
//   10-    the value bytes
// The envelope is recognised by its first byte, so a bare value that begins with 0x00 would be
// misread as one: such a value is stored in an envelope with expiration 0 instead (which also never
// expires in the expiry filter). Every other value keeps its stored format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hv_error.h"

namespace morvenal::memory::embedded {

inline constexpr size_t kEnvelopeHeaderSize = 10;
inline constexpr char kEnvelopeVersion = 'K';

// A decoded stored value: the payload (a view into the stored bytes) and the expiration.
struct StoredValue {
  std::string_view payload;
  int64_t expiration = 0;
};

// Whether the cell must be stored in an envelope.
constexpr bool needs_envelope(std::string_view value, int64_t expiration) {
  return expiration != 0 || (!value.empty() && value[0] == '\0');
}

// Empties `out` and writes the stored form of the cell into it.
void encode_value(std::string_view value, int64_t expiration, std::string& out);
std::string encode_value(std::string_view value, int64_t expiration);

// Reads a stored value. An empty value or one not beginning with 0x00 is a bare value with
// expiration 0. An envelope of one byte, or with the version 'K' and fewer than 10 bytes, fails
// with DataLoss "truncated envelope"; another version byte fails with DataLoss
// "unknown envelope version: {}" (the byte in decimal).
hv::Result<StoredValue> decode_value(std::string_view stored);

}  // namespace morvenal::memory::embedded
