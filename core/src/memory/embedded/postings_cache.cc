/*
 * Holds posting lists per posting prefix under a shared mutex, bounded by an estimated byte total.
 * Lookups take the shared lock and stamp a use tick; fills take the exclusive lock and land only
 * if the generation still equals the one noted before the engine was read. `end_commit` and
 * `clear` drop entries and raise the generation, so a fill begun earlier is refused.
 */
#include "memory/embedded/postings_cache.h"

#include <algorithm>
#include <mutex>

namespace morvenal::memory::embedded {

// An estimate: a null list counts only overhead and prefix, so a 6-byte prefix with 100 postings
// is 102 + 100 * sizeof(Posting).
size_t PostingsCache::entry_bytes(std::string_view prefix, const SharedPostingList& list) {
  constexpr size_t kOverhead = 96;  // map node, entry and list header
  return kOverhead + prefix.size() + (list ? list->size() * sizeof(Posting) : 0);
}

std::optional<SharedPostingList> PostingsCache::lookup(std::string_view prefix) const {
  std::shared_lock lock(mutex_);
  auto it = map_.find(prefix);
  if (it == map_.end()) return std::nullopt;
  // Both counters are atomic, so the stamp is safe under the shared lock; ticks only rank entries
  // for eviction.
  it->second.last_used.store(clock_.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
  hits_.fetch_add(1, std::memory_order_relaxed);
  return it->second.list;
}

bool PostingsCache::insert_if_current(std::string_view prefix, SharedPostingList list, uint64_t noted) {
  const size_t bytes = entry_bytes(prefix, list);
  // An entry over the whole bound is refused before locking, so it cannot evict everything else.
  if (bytes > byte_bound_) return false;
  std::unique_lock lock(mutex_);
  if (generation_.load(std::memory_order_acquire) != noted) return false;
  const uint64_t now = clock_.fetch_add(1, std::memory_order_relaxed);
  auto it = map_.find(prefix);
  // A replaced entry's bytes are subtracted first, keeping `bytes_` the sum of the entries.
  if (it != map_.end()) {
    bytes_ -= it->second.bytes;
    map_.erase(it);
  }
  map_.try_emplace(std::string(prefix), std::move(list), bytes, now);
  bytes_ += bytes;
  fills_.fetch_add(1, std::memory_order_relaxed);
  if (bytes_ > byte_bound_) evict_locked();
  return true;
}

void PostingsCache::evict_locked() {
  std::vector<std::pair<uint64_t, const std::string*>> order;
  order.reserve(map_.size());
  for (const auto& [key, entry] : map_) order.emplace_back(entry.last_used.load(std::memory_order_relaxed), &key);
  std::sort(order.begin(), order.end());
  // Least recently used go first, down to three quarters of the bound (1000 gives 750), leaving
  // room before the next sort.
  const size_t target = byte_bound_ / 4 * 3;
  for (const auto& [tick, key] : order) {
    if (bytes_ <= target) break;
    auto it = map_.find(*key);
    bytes_ -= it->second.bytes;
    map_.erase(it);
  }
}

void PostingsCache::end_commit(const std::vector<std::string>& touched_prefixes) {
  {
    std::unique_lock lock(mutex_);
    for (const std::string& prefix : touched_prefixes) {
      auto it = map_.find(prefix);
      if (it == map_.end()) continue;
      bytes_ -= it->second.bytes;
      map_.erase(it);
    }
    // Raised before the lock is released: a fill that read the engine before the write finished
    // either lands before this section (and was dropped just now) or finds the generation moved.
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
}

void PostingsCache::clear() {
  std::unique_lock lock(mutex_);
  // Raised with the map cleared under one lock, so an older fill cannot land afterwards.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  map_.clear();
  bytes_ = 0;
}

size_t PostingsCache::entries() const {
  std::shared_lock lock(mutex_);
  return map_.size();
}

size_t PostingsCache::bytes() const {
  std::shared_lock lock(mutex_);
  return bytes_;
}

}  // namespace morvenal::memory::embedded
