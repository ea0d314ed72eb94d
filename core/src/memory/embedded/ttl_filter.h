// The expiry filter: the engine consults it for every item a compaction rewrites, in every
// partition, and drops enveloped cells whose expiration has passed.
//
// Registered under the name "morvenal.ttl". Each compaction gets a fresh filter that judges all of
// its items against the moment the filter was made. Malformed envelopes and bare values are always
// kept. The decision allocates nothing, never throws and never calls back into anything.
#pragma once

#include <rocksdb/compaction_filter.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace morvenal::memory::embedded {

inline constexpr const char* kTtlFilterName = "morvenal.ttl";

// The decision on one stored value at the instant `now` (microseconds since the Unix epoch): true
// removes it. Removed is exactly an envelope (0x00, 'K', at least 8 expiration bytes) whose
// expiration e has 0 < e < now.
bool ttl_should_remove(std::string_view stored_value, int64_t now) noexcept;

class TtlCompactionFilter final : public rocksdb::CompactionFilter {
 public:
  explicit TtlCompactionFilter(int64_t now) : now_(now) {}

  bool Filter(int level, const rocksdb::Slice& key, const rocksdb::Slice& existing_value, std::string* new_value,
              bool* value_changed) const override;
  const char* Name() const override { return kTtlFilterName; }

  int64_t now() const { return now_; }

 private:
  int64_t now_;
};

class TtlFilterFactory final : public rocksdb::CompactionFilterFactory {
 public:
  std::unique_ptr<rocksdb::CompactionFilter> CreateCompactionFilter(
      const rocksdb::CompactionFilter::Context& context) override;
  const char* Name() const override { return kTtlFilterName; }
};

// The one factory shared by every partition of every store.
const std::shared_ptr<TtlFilterFactory>& ttl_filter_factory();

}  // namespace morvenal::memory::embedded
