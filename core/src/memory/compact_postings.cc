#include "memory/compact_postings.h"

#include <algorithm>

namespace morvenal::memory {

namespace {
uint32_t key_word(std::string_view key) { return load_be32(key.data() + 2); }
uint64_t key_id(std::string_view key) { return load_be64(key.data() + kPostingPrefixSize); }
}  // namespace

std::optional<uint32_t> CompactPostings::ordinal(uint64_t short_id) const {
  auto it = ordinals_.find(short_id);
  if (it == ordinals_.end()) return std::nullopt;
  return it->second;
}

const OrdinalList* CompactPostings::list(char band_letter, uint32_t word) const {
  auto it = lists_.find(dir_key(band_letter, word));
  return it == lists_.end() ? nullptr : &it->second;
}

bool CompactPostings::contains(std::string_view key) const {
  if (!shaped(key)) return false;
  const auto ord = ordinal(key_id(key));
  if (!ord) return false;
  const OrdinalList* l = list(key[1], key_word(key));
  return l != nullptr && l->contains(*ord);
}

void CompactPostings::insert(std::string_view key) {
  const uint64_t id = key_id(key);
  auto [it, fresh] = ordinals_.try_emplace(id, 0);
  if (fresh) {
    if (!free_.empty()) {
      it->second = free_.back();
      free_.pop_back();
      short_ids_[it->second] = id;
    } else {
      it->second = static_cast<uint32_t>(short_ids_.size());
      short_ids_.push_back(id);
      refs_.push_back(0);
    }
  }
  const uint32_t ord = it->second;
  if (lists_[dir_key(key[1], key_word(key))].insert(ord)) {
    ++refs_[ord];
    ++postings_;
  }
}

bool CompactPostings::erase(std::string_view key) {
  if (!shaped(key)) return false;
  auto oit = ordinals_.find(key_id(key));
  if (oit == ordinals_.end()) return false;
  auto lit = lists_.find(dir_key(key[1], key_word(key)));
  if (lit == lists_.end()) return false;
  const uint32_t ord = oit->second;
  if (!lit->second.erase(ord)) return false;
  if (lit->second.empty()) lists_.erase(lit);
  --postings_;
  if (--refs_[ord] == 0) {
    ordinals_.erase(oit);
    free_.push_back(ord);
  }
  return true;
}

void CompactPostings::clear() {
  lists_.clear();
  ordinals_.clear();
  short_ids_.clear();
  refs_.clear();
  free_.clear();
  postings_ = 0;
}

// ---- ordered walk ----------------------------------------------------------------------------

CompactPostings::Cursor::Cursor(const CompactPostings& postings, std::string_view prefix, std::string_view start)
    : postings_(postings), prefix_(prefix), start_(start) {
  key_[0] = postings.letter_;
  // The 6-byte posting prefixes the walk may touch: one lookup when the prefix fixes one, else
  // every list of the store whose prefix agrees with the scan's prefix.
  const std::string_view p = prefix_;
  if (!p.empty() && p[0] != postings.letter_) return;
  if (p.size() >= 2 && p[1] != 'i' && p[1] != 'I') return;
  if (p.size() > kPostingKeySize) return;
  if (p.size() >= kPostingPrefixSize) {
    if (postings.list(p[1], key_word(p)) != nullptr) lists_.push_back(dir_key(p[1], key_word(p)));
  } else {
    char head[kPostingPrefixSize];
    head[0] = postings.letter_;
    for (const auto& [dk, list] : postings.lists_) {
      head[1] = static_cast<char>(dk >> 32);
      store_be32(head + 2, static_cast<uint32_t>(dk));
      if (std::string_view(head, kPostingPrefixSize).starts_with(p)) lists_.push_back(dk);
    }
    // Band letters compare as bytes ('I' < 'i'), then words big-endian: the order of the keys.
    std::sort(lists_.begin(), lists_.end());
  }
  if (load_list()) settle();
}

bool CompactPostings::Cursor::load_list() {
  while (list_at_ < lists_.size()) {
    const uint64_t dk = lists_[list_at_++];
    key_[1] = static_cast<char>(dk >> 32);
    store_be32(key_ + 2, static_cast<uint32_t>(dk));
    // Skip a list whose greatest possible key lies below the start.
    char last[kPostingKeySize];
    std::copy(key_, key_ + kPostingPrefixSize, last);
    std::fill(last + kPostingPrefixSize, last + kPostingKeySize, '\xff');
    if (std::string_view(last, kPostingKeySize) < start_) continue;
    const OrdinalList* list = postings_.list(key_[1], static_cast<uint32_t>(dk));
    ids_.clear();
    for (uint32_t ord : list->view()) ids_.push_back(postings_.short_id(ord));
    std::sort(ids_.begin(), ids_.end());
    id_at_ = 0;
    return true;
  }
  valid_ = false;
  return false;
}

// Moves to the first key at or after the current position that lies in range.
void CompactPostings::Cursor::settle() {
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

void CompactPostings::Cursor::next() {
  ++id_at_;
  settle();
}

}  // namespace morvenal::memory
