// The posting lists of the in-memory store by directory key (band letter << 32 | word), in a hash
// map; once the map holds kArrayFrom lists, the lists of the words below 2^dense_bits (with realm
// 0, every slot of a model whose slots fit) move to a flat array indexed by band and word, so
// finding a slot's list is one array access (a small store keeps the smaller map). The array is
// zero-filled memory (an all-zero OrdinalList is empty): its pages become resident only as lists
// are written. A list is present exactly while it is not empty.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "memory/ordinal_list.h"
#include "memory/posting_cursor.h"

namespace morvenal::memory {

// Asks the processor to bring the cache line of `p` closer; never faults, whatever `p` is. (GCC
// drops a __builtin_prefetch whose address it computes under some conditions, so x86-64 gets the
// instruction itself.)
inline void prefetch_line(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

class PostingDirectory {
 public:
  // `dense_bits` 0: everything in the hash map.
  explicit PostingDirectory(uint32_t dense_bits) : dense_bits_(dense_bits) {}
  ~PostingDirectory() { clear(); }
  PostingDirectory(const PostingDirectory&) = delete;
  PostingDirectory& operator=(const PostingDirectory&) = delete;

  // The list under the key, or null when it is empty.
  const OrdinalList* find(uint64_t dir) const {
    if (array_ != nullptr && in_array(dir)) {
      const OrdinalList* d = &array_[array_index(dir)];
      return d->empty() ? nullptr : d;
    }
    auto it = sparse_.find(dir);
    return it == sparse_.end() ? nullptr : &it->second;
  }
  // The list under the key, empty when there was none; `settle` it after taking ordinals away.
  OrdinalList& get(uint64_t dir) {
    if (array_ == nullptr && dense_bits_ != 0 && sparse_.size() >= kArrayFrom) move_to_array();
    if (array_ != nullptr && in_array(dir)) return array_[array_index(dir)];
    return sparse_[dir];
  }
  // Forgets the list under the key when it became empty.
  void settle(uint64_t dir) {
    if (array_ != nullptr && in_array(dir)) return;
    if (auto it = sparse_.find(dir); it != sparse_.end() && it->second.empty()) sparse_.erase(it);
  }
  void clear();

  // For cache hints ahead of a coming `get(dir).insert`: first the place of the list, later (once
  // that has arrived) the end of its ordinals (`prefetch_line`); null for lists outside the array.
  const void* place(uint64_t dir) const {
    return array_ != nullptr && in_array(dir) ? &array_[array_index(dir)] : nullptr;
  }
  const void* end_of(uint64_t dir) const {
    if (array_ == nullptr || !in_array(dir)) return nullptr;
    const OrdinalList& list = array_[array_index(dir)];
    return list.view().data() + list.size();
  }

  // Calls f(dir) for every present list, in no particular order.
  template <class F>
  void for_each_dir(F&& f) const {
    if (array_ != nullptr) {
      const size_t words = size_t{1} << dense_bits_;
      for (size_t i = 0; i < 2 * words; ++i) {
        if (!array_[i].empty()) f(posting_dir(i < words ? 'i' : 'I', static_cast<uint32_t>(i & (words - 1))));
      }
    }
    for (const auto& [dir, list] : sparse_) f(dir);
  }

 private:
  bool in_array(uint64_t dir) const {
    const char band = dir_band(dir);
    return dense_bits_ != 0 && dir_word(dir) >> dense_bits_ == 0 && (band == 'i' || band == 'I');
  }
  size_t array_index(uint64_t dir) const {
    return (dir_band(dir) == 'I' ? size_t{1} << dense_bits_ : 0) + dir_word(dir);
  }
  // Allocates the array and moves the map's lists of its range into it.
  void move_to_array();

  static constexpr size_t kArrayFrom = 16384;  // about the map's size at the array's resident size
  uint32_t dense_bits_;
  OrdinalList* array_ = nullptr;  // 2 × 2^dense_bits lists: band 'i', then band 'I'
  std::unordered_map<uint64_t, OrdinalList> sparse_;
};

}  // namespace morvenal::memory
