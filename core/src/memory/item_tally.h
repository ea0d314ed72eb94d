// Per-item posting counts of one near-neighbour query: a flat open-addressing table from 64-bit
// item ids to 32-bit counts, grown by doubling. No per-entry allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvenal::memory {

// An item and the number of listed positions at which it has a posting.
struct ItemCount {
  uint64_t item_id = 0;
  uint32_t count = 0;

  bool operator==(const ItemCount&) const = default;
};

class ItemTally {
 public:
  // Room for about `expected` items before the first growth.
  explicit ItemTally(size_t expected = 0);

  void add(uint64_t item_id, uint32_t n = 1) {
    size_t at = slot_of(item_id);
    while (counts_[at] != 0 && ids_[at] != item_id) at = (at + 1) & mask_;
    if (counts_[at] == 0) {
      ids_[at] = item_id;
      if (++used_ * 2 > counts_.size()) {
        counts_[at] = n;
        grow();
        return;
      }
    }
    counts_[at] += n;
  }
  // Appends every item whose count is at least `floor` (a floor of 0 acts as 1).
  void collect(uint32_t floor, std::vector<ItemCount>& out) const;
  size_t size() const { return used_; }

 private:
  size_t slot_of(uint64_t id) const { return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_); }
  void grow();

  std::vector<uint64_t> ids_;
  std::vector<uint32_t> counts_;  // 0: free slot
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t used_ = 0;
};

}  // namespace morvenal::memory
