// The posting cache of an embedded store, shared by all its views: posting prefixes (the first 6
// bytes of a posting key) mapped to the postings stored under them, so that repeated scans of one
// slot walk a shared, immutable list instead of the engine.
//
// Consistency: every non-empty commit raises `generation` before it writes and again after it has
// dropped the entries of the prefixes it touched. A fill notes the generation before it reads the
// engine and inserts its list only when the generation is unchanged, checked under the write lock,
// so a list read before or during a commit is never kept after it. Entries of prefixes changed by
// the expiry filter stay; their lists carry the expirations, which readers test.
//
// The cache holds at most `byte_bound` bytes of lists (and keys); beyond that the entries used
// least recently are dropped. Eviction is invisible to results.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvenal::memory::embedded {

// One stored posting: its item's short id (bytes 6 to 13 of the key, big-endian) and expiration.
struct Posting {
  uint64_t short_id = 0;
  int64_t expiration = 0;
};
using PostingList = std::vector<Posting>;
using SharedPostingList = std::shared_ptr<const PostingList>;

class PostingsCache {
 public:
  static constexpr size_t kDefaultByteBound = size_t{64} << 20;

  explicit PostingsCache(size_t byte_bound = kDefaultByteBound) : byte_bound_(byte_bound) {}

  // A miss answers nothing. A hit answers the list, or null for a prefix cached as having no list
  // (some cell under it is not a bare posting); such prefixes are scanned in the engine.
  std::optional<SharedPostingList> lookup(std::string_view prefix) const;

  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  // Inserts (or replaces) the entry when the generation still equals `noted`; answers whether it
  // did. `list` may be null (the prefix has no list).
  bool insert_if_current(std::string_view prefix, SharedPostingList list, uint64_t noted);

  // The two halves of a commit: raise the generation before writing; afterwards drop the entries
  // of the touched prefixes and raise it again.
  void begin_commit() { generation_.fetch_add(1, std::memory_order_acq_rel); }
  void end_commit(const std::vector<std::string>& touched_prefixes);

  // Drops every entry (the generation is raised, so no fill in progress lands afterwards).
  void clear();

  size_t entries() const;
  size_t bytes() const;
  // Lookups that found an entry, and lists inserted, since the cache was made.
  uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
  uint64_t fills() const { return fills_.load(std::memory_order_relaxed); }

 private:
  struct Entry {
    Entry(SharedPostingList l, size_t b, uint64_t t) : list(std::move(l)), bytes(b), last_used(t) {}
    SharedPostingList list;
    size_t bytes;
    mutable std::atomic<uint64_t> last_used;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;

  static size_t entry_bytes(std::string_view prefix, const SharedPostingList& list);
  // Drops the least recently used entries until at most 3/4 of the bound is held. Write lock held.
  void evict_locked();

  const size_t byte_bound_;
  mutable std::shared_mutex mutex_;
  Map map_;
  size_t bytes_ = 0;
  std::atomic<uint64_t> generation_{0};
  mutable std::atomic<uint64_t> clock_{0};
  mutable std::atomic<uint64_t> hits_{0};
  std::atomic<uint64_t> fills_{0};
};

}  // namespace morvenal::memory::embedded
