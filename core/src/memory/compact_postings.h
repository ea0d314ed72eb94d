// The posting cells of an in-memory store, held compactly: per posting prefix (band letter and
// 32-bit word of a posting key) a sorted list of 32-bit item ordinals, and one table from ordinals
// to the items' short ids. A posting costs about four bytes instead of a map node.
//
// Only bare postings live here: 14-byte keys that begin with the store's model letter and a band
// letter ("i" or "I"), with an empty value and expiration 0. Every other cell, including one that
// merely looks like a posting but carries a value or an expiration, stays an ordinary cell; the
// store keeps each key in exactly one of the two places, so what a read or a scan sees is the same
// as with one ordered map.
//
// Ordinals are given out in increasing order (a freed one is reused), so the postings of new items
// are appended at the ends of their lists and a posting list is walked in ordinal order when it is
// counted. Key order (by short id) is produced on demand for scans (`PostingCursor`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/index_compact_entry_key.h"
#include "memory/ordinal_list.h"
#include "memory/posting_cursor.h"
#include "memory/posting_directory.h"

namespace morvenal::memory {

class CompactPostings final : public PostingSource {
 public:
  // `dense_bits`: the words below 2^dense_bits have their lists in a flat array (PostingDirectory).
  CompactPostings(char letter, uint32_t dense_bits) : letter_(letter), lists_(dense_bits) {}

  // Whether a cell with this key, value and expiration is held here rather than as an ordinary cell.
  bool holds(std::string_view key, std::string_view value, int64_t expiration) const {
    return expiration == 0 && value.empty() && shaped(key);
  }
  // Whether the key has the shape of a posting of this store (14 bytes, letter, band letter).
  bool shaped(std::string_view key) const {
    return key.size() == kPostingKeySize && key[0] == letter_ && (key[1] == 'i' || key[1] == 'I');
  }
  // Whether a key of at least 6 bytes begins like a posting of this store: such ordinary cells
  // share a posting prefix with the compact postings.
  bool shares_prefix(std::string_view key) const {
    return key.size() >= kPostingPrefixSize && key[0] == letter_ && (key[1] == 'i' || key[1] == 'I');
  }

  // The store's model letter.
  char letter() const { return letter_; }
  bool contains(std::string_view key) const;
  // `key` must be `shaped`. Adding a present key changes nothing.
  void insert(std::string_view key);
  // The ordinal of a short id, given out now when no posting names it yet: the caller then inserts
  // at least one posting of it with `insert_ordinal` before anything else changes the postings.
  uint32_t ordinal_for(uint64_t short_id);
  // Adds the posting of an ordinal from `ordinal_for` under (band 'i' or 'I', 32-bit word);
  // adding a present posting changes nothing.
  void insert_ordinal(char band_letter, uint32_t word, uint32_t ordinal);
  // For cache hints ahead of a coming `insert_ordinal` (PostingDirectory::place, end_of).
  const void* place(char band_letter, uint32_t word) const { return lists_.place(posting_dir(band_letter, word)); }
  const void* end_of(char band_letter, uint32_t word) const { return lists_.end_of(posting_dir(band_letter, word)); }
  // Answers whether the key was held.
  bool erase(std::string_view key);
  void clear();

  // The list of a posting prefix (band 'i' or 'I', 32-bit word), or null.
  const OrdinalList* list(char band_letter, uint32_t word) const;
  // The short id of an ordinal that some list holds.
  uint64_t short_id(uint32_t ordinal) const { return short_ids_[ordinal]; }
  // The ordinal of a short id, or none when no posting names it.
  std::optional<uint32_t> ordinal(uint64_t short_id) const;
  // One past the largest ordinal in use.
  uint32_t ordinal_bound() const { return static_cast<uint32_t>(short_ids_.size()); }
  size_t size() const { return postings_; }

  // PostingSource, for `PostingCursor`: the held keys in key order.
  std::vector<uint64_t> dirs_under(std::string_view prefix) const override;
  void ids(uint64_t dir, std::vector<uint64_t>& out) const override;

 private:
  char letter_;
  PostingDirectory lists_;
  std::unordered_map<uint64_t, uint32_t> ordinals_;
  std::vector<uint64_t> short_ids_;
  std::vector<uint32_t> refs_;  // postings per ordinal; 0: free
  std::vector<uint32_t> free_;
  size_t postings_ = 0;
};

}  // namespace morvenal::memory
