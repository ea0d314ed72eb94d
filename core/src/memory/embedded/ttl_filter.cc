/*
 * Implements the expiry decision and hands it to the engine: the shared factory makes one filter
 * per compaction, stamped with the clock reading taken when it is made, and each filter passes
 * every value it is asked about to `ttl_should_remove` against that fixed instant.
 */
#include "memory/embedded/ttl_filter.h"

#include "memory/clock.h"
#include "memory/embedded/value_envelope.h"

namespace morvenal::memory::embedded {

bool ttl_should_remove(std::string_view v, int64_t now) noexcept {
  // A value shorter than the 10-byte header, a bare value, or an envelope of another version is
  // kept without being judged.
  if (v.size() < kEnvelopeHeaderSize || v[0] != '\0' || v[1] != kEnvelopeVersion) return false;
  uint64_t e = 0;
  // Big-endian: bytes 2 to 9 fold into e, the first most significant, so 00 00 00 00 00 00 01 00
  // gives 256.
  for (int i = 0; i < 8; ++i) e = (e << 8) | static_cast<uint8_t>(v[2 + i]);
  return is_expired(static_cast<int64_t>(e), now);
}

bool TtlCompactionFilter::Filter(int, const rocksdb::Slice&, const rocksdb::Slice& existing_value, std::string*,
                                 bool*) const {
  return ttl_should_remove(std::string_view(existing_value.data(), existing_value.size()), now_);
}

std::unique_ptr<rocksdb::CompactionFilter> TtlFilterFactory::CreateCompactionFilter(
    const rocksdb::CompactionFilter::Context&) {
  // Nothing may escape into the engine: should the allocation fail, no filter keeps every item.
  try {
    return std::make_unique<TtlCompactionFilter>(now_micros());
  } catch (...) {
    return nullptr;
  }
}

const std::shared_ptr<TtlFilterFactory>& ttl_filter_factory() {
  static const std::shared_ptr<TtlFilterFactory> factory = std::make_shared<TtlFilterFactory>();
  return factory;
}

}  // namespace morvenal::memory::embedded
