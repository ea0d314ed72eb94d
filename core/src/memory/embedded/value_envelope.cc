/*
 * Writes and reads the stored form of a cell: `encode_value` emits a bare value or the 10-byte
 * envelope, as `needs_envelope` decides, and `decode_value` reverses it. The decoded payload is a
 * view into the stored bytes, so those bytes must outlive the result.
 */
#include "memory/embedded/value_envelope.h"

namespace morvenal::memory::embedded {

void encode_value(std::string_view value, int64_t expiration, std::string& out) {
  out.clear();
  if (!needs_envelope(value, expiration)) {
    out.assign(value);
    return;
  }
  out.resize(kEnvelopeHeaderSize + value.size());
  out[0] = '\0';
  out[1] = kEnvelopeVersion;
  const uint64_t e = static_cast<uint64_t>(expiration);
  // Byte 2+i takes bits 63-8i down to 56-8i, so expiration 1 yields seven zero bytes followed by
  // 0x01.
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<char>(e >> (56 - 8 * i));
  value.copy(out.data() + kEnvelopeHeaderSize, value.size());
}

std::string encode_value(std::string_view value, int64_t expiration) {
  std::string out;
  encode_value(value, expiration, out);
  return out;
}

hv::Result<StoredValue> decode_value(std::string_view stored) {
  // A leading byte other than 0x00 can only be a bare value, because encoding puts every value
  // that starts with 0x00 into an envelope.
  if (stored.empty() || stored[0] != '\0') return StoredValue{stored, 0};
  if (stored.size() == 1) return hv::HvError(hv::Code::DataLoss, "truncated envelope");
  if (stored[1] != kEnvelopeVersion) {
    return hv::HvError(hv::Code::DataLoss,
                       "unknown envelope version: " + std::to_string(static_cast<uint8_t>(stored[1])));
  }
  if (stored.size() < kEnvelopeHeaderSize) return hv::HvError(hv::Code::DataLoss, "truncated envelope");
  uint64_t e = 0;
  for (int i = 0; i < 8; ++i) e = (e << 8) | static_cast<uint8_t>(stored[2 + i]);
  return StoredValue{stored.substr(kEnvelopeHeaderSize), static_cast<int64_t>(e)};
}

}  // namespace morvenal::memory::embedded
