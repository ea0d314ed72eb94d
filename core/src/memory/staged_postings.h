// The bare postings a mutable view of the in-memory store has staged, without a heap node per
// posting: a log of entries (band, 32-bit word, item) in staging order, where an item is the
// view's own number for a short id, so staging a posting is an append. Commit walks the log once.
//
// Reads that need the staged postings of a posting prefix (a key lookup, a scan, a count) go
// through an index from directory key to log positions, built from the log when a read first
// needs it and brought up to date by later reads; a write-only batch never builds it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/posting_cursor.h"

namespace morvenal::memory {

class StagedPostings final : public PostingSource {
 public:
  explicit StagedPostings(char letter) : letter_(letter) {}

  // Whether no posting is staged.
  bool empty() const { return live_ == 0; }
  // Stages a posting (band 'i' or 'I'); staging one twice is allowed.
  void add(char band_letter, uint32_t word, uint64_t short_id);
  // `add` of the words `base | slot` for each slot.
  void add_slots(char band_letter, uint32_t base, std::span<const uint32_t> slots, uint64_t short_id);
  // Unstages every entry of the posting; answers whether there was one.
  bool remove(char band_letter, uint32_t word, uint64_t short_id);
  bool contains(char band_letter, uint32_t word, uint64_t short_id) const;
  // Whether a staged posting's key begins with the prefix.
  bool any_under(std::string_view prefix) const;
  void clear();

  // Calls `f(band letter, word, item)` for every staged entry in staging order (an item staged
  // twice under one prefix comes twice); `item_id(item)` is its short id. Items are numbered from
  // 0 up to `items()`.
  // `far` and `near` get (band letter, word) of the entries 16 and 8 places ahead, for the caller
  // to prefetch what `f` will touch.
  template <class F, class Far, class Near>
  void for_each(F&& f, Far&& far, Near&& near) const {
    const size_t n = log_.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + 32 < n) far(band_of(log_[i + 32]), log_[i + 32].word);
      if (i + 16 < n) near(band_of(log_[i + 16]), log_[i + 16].word);
      const Entry& e = log_[i];
      if (e.tagged != kDead) f(band_of(e), e.word, e.tagged >> 1);
    }
  }
  uint32_t items() const { return static_cast<uint32_t>(item_ids_.size()); }
  uint64_t item_id(uint32_t item) const { return item_ids_[item]; }

  // PostingSource, for `PostingCursor`: the staged keys in key order.
  std::vector<uint64_t> dirs_under(std::string_view prefix) const override;
  void ids(uint64_t dir, std::vector<uint64_t>& out) const override;

 private:
  struct Entry {
    uint32_t word;
    uint32_t tagged;  // item << 1 | (band letter is 'I'); kDead once unstaged
  };
  static constexpr uint32_t kDead = UINT32_MAX;
  static char band_of(const Entry& e) { return (e.tagged & 1) != 0 ? 'I' : 'i'; }

  uint32_t item_of(uint64_t short_id);
  // The log positions under a directory key (dead ones included), or null; indexes the log first.
  const std::vector<uint32_t>* positions(uint64_t dir) const;
  void catch_up() const;

  char letter_;
  std::vector<Entry> log_;
  size_t live_ = 0;
  std::vector<uint64_t> item_ids_;
  std::unordered_map<uint64_t, uint32_t> items_;  // short id -> item
  uint64_t last_id_ = 0;
  uint32_t last_item_ = kDead;
  mutable std::unordered_map<uint64_t, std::vector<uint32_t>> by_dir_;
  mutable size_t indexed_ = 0;  // log entries in `by_dir_`
};

}  // namespace morvenal::memory
