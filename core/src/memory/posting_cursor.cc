#include "memory/posting_cursor.h"

namespace morvenal::memory {

PostingCursor::PostingCursor(const PostingSource& source, char letter, std::string_view prefix, std::string_view start)
    : source_(source), prefix_(prefix), start_(start), lists_(source.dirs_under(prefix)) {
  key_[0] = letter;
  if (load_list()) settle();
}

bool PostingCursor::load_list() {
  while (list_at_ < lists_.size()) {
    const uint64_t dir = lists_[list_at_++];
    key_[1] = dir_band(dir);
    store_be32(key_ + 2, dir_word(dir));
    // Skip a list whose greatest possible key lies below the start.
    char last[kPostingKeySize];
    std::copy(key_, key_ + kPostingPrefixSize, last);
    std::fill(last + kPostingPrefixSize, last + kPostingKeySize, '\xff');
    if (std::string_view(last, kPostingKeySize) < start_) continue;
    ids_.clear();
    source_.ids(dir, ids_);
    id_at_ = 0;
    return true;
  }
  valid_ = false;
  return false;
}

// Moves to the first key at or after the current position that lies in range.
void PostingCursor::settle() {
  while (true) {
    while (id_at_ < ids_.size()) {
      store_be64(key_ + kPostingPrefixSize, ids_[id_at_]);
      const std::string_view k = key();
      if (k >= std::string_view(start_) && k.starts_with(prefix_)) {
        valid_ = true;
        return;
      }
      ++id_at_;
    }
    if (!load_list()) return;
  }
}

void PostingCursor::next() {
  ++id_at_;
  settle();
}

}  // namespace morvenal::memory
