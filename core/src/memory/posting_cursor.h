// A walk in key order over posting keys held by posting prefix, shared by the committed compact
// postings of the in-memory store and the postings a mutable view has staged.
//
// A source names its posting prefixes by directory key (band letter << 32 | 32-bit word) and
// hands out the short ids held under one of them. The walk builds the 14-byte keys (the source's
// model letter, band letter, word, short id) and delivers those that begin with the walk's prefix
// and are not below its start, in ascending key order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/index_compact_entry_key.h"

namespace morvenal::memory {

inline uint64_t posting_dir(char band_letter, uint32_t word) {
  return (uint64_t{static_cast<uint8_t>(band_letter)} << 32) | word;
}
inline char dir_band(uint64_t dir) { return static_cast<char>(dir >> 32); }
inline uint32_t dir_word(uint64_t dir) { return static_cast<uint32_t>(dir); }

class PostingSource {
 public:
  virtual ~PostingSource() = default;
  // The directory keys under which a key beginning with `prefix` may be held, ascending.
  virtual std::vector<uint64_t> dirs_under(std::string_view prefix) const = 0;
  // The short ids held under a directory key, ascending, without repeats.
  virtual void ids(uint64_t dir, std::vector<uint64_t>& out) const = 0;
};

// Whether a key of a store with model letter `letter` that begins with `p` can be a posting key.
inline bool posting_prefix_possible(char letter, std::string_view p) {
  if (!p.empty() && p[0] != letter) return false;
  if (p.size() >= 2 && p[1] != 'i' && p[1] != 'I') return false;
  return p.size() <= kPostingKeySize;
}

// The directory keys that may hold a key beginning with `prefix` in a store with model letter
// `letter`, ascending, given whether a directory key is present and a pass over the present ones
// (`for_each_dir(f)` calls f(dir) for each): one lookup when the prefix fixes the posting prefix, else a pass over all.
template <class Has, class ForEach>
std::vector<uint64_t> dirs_of(char letter, std::string_view p, Has&& has, ForEach&& for_each_dir) {
  std::vector<uint64_t> out;
  if (!posting_prefix_possible(letter, p)) return out;
  if (p.size() >= kPostingPrefixSize) {
    const uint64_t dir = posting_dir(p[1], posting_key_word(p));
    if (has(dir)) out.push_back(dir);
    return out;
  }
  char head[kPostingPrefixSize];
  head[0] = letter;
  for_each_dir([&](uint64_t dir) {
    head[1] = dir_band(dir);
    store_be32(head + 2, dir_word(dir));
    if (std::string_view(head, kPostingPrefixSize).starts_with(p)) out.push_back(dir);
  });
  // Band letters compare as bytes ('I' < 'i'), then words big-endian: the order of the keys.
  std::sort(out.begin(), out.end());
  return out;
}

class PostingCursor {
 public:
  PostingCursor(const PostingSource& source, char letter, std::string_view prefix, std::string_view start);
  bool valid() const { return valid_; }
  std::string_view key() const { return std::string_view(key_, kPostingKeySize); }
  void next();

 private:
  // Loads the next list whose keys may lie in range; answers whether one was found.
  bool load_list();
  void settle();

  const PostingSource& source_;
  std::string prefix_;
  std::string start_;
  std::vector<uint64_t> lists_;  // directory keys in key order
  size_t list_at_ = 0;
  std::vector<uint64_t> ids_;  // short ids of the current list, ascending
  size_t id_at_ = 0;
  bool valid_ = false;
  char key_[kPostingKeySize];
};

}  // namespace morvenal::memory
