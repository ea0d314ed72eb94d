/*
 * Keeps the table at a power-of-two size, so a slot is the top bits of the hashed id and probes
 * wrap with mask_; grow rehashes every used slot into twice the room.
 */
#include "memory/item_tally.h"

#include <algorithm>
#include <bit>

namespace morvenal::memory {

namespace {
// Expected 100 gives bit_ceil(200) = 256 slots; expected 0 gives 16.
size_t capacity_for(size_t expected) { return std::bit_ceil(std::max<size_t>(16, expected * 2)); }
}  // namespace

ItemTally::ItemTally(size_t expected) {
  const size_t cap = capacity_for(expected);
  ids_.assign(cap, 0);
  counts_.assign(cap, 0);
  mask_ = cap - 1;
  // 256 slots have 8 trailing zeros, so shift_ is 56 and slot_of keeps 8 top bits.
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
}

void ItemTally::grow() {
  std::vector<uint64_t> ids = std::move(ids_);
  std::vector<uint32_t> counts = std::move(counts_);
  const size_t cap = counts.size() * 2;
  ids_.assign(cap, 0);
  counts_.assign(cap, 0);
  mask_ = cap - 1;
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    size_t at = slot_of(ids[i]);
    while (counts_[at] != 0) at = (at + 1) & mask_;
    ids_[at] = ids[i];
    counts_[at] = counts[i];
  }
}

void ItemTally::collect(uint32_t floor, std::vector<ItemCount>& out) const {
  const uint32_t least = floor == 0 ? 1 : floor;
  for (size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] >= least) out.push_back(ItemCount{ids_[i], counts_[i]});
  }
}

}  // namespace morvenal::memory
