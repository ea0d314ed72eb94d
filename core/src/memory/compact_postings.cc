/*
 * Keeps bare postings as per-prefix lists of item ordinals. `insert` maps a short id to an ordinal
 * through `ordinal_for`, then adds that ordinal to the list for the key's band and word. `erase`
 * undoes both steps. `refs_` counts the postings of each ordinal, and once that count drops to
 * zero the ordinal is freed for reuse. `short_ids_` maps an ordinal back to its id, and `ids`
 * sorts the short ids so that `PostingCursor` can walk the postings in key order.
 */
#include "memory/compact_postings.h"

#include <algorithm>

namespace morvenal::memory {

std::optional<uint32_t> CompactPostings::ordinal(uint64_t short_id) const {
  auto it = ordinals_.find(short_id);
  if (it == ordinals_.end()) return std::nullopt;
  return it->second;
}

const OrdinalList* CompactPostings::list(char band_letter, uint32_t word) const {
  return lists_.find(posting_dir(band_letter, word));
}

bool CompactPostings::contains(std::string_view key) const {
  // A key without the posting shape cannot be held here, and a short id without an ordinal has no
  // posting at all.
  if (!shaped(key)) return false;
  const auto ord = ordinal(posting_item_id(key));
  if (!ord) return false;
  const OrdinalList* l = list(key[1], posting_key_word(key));
  return l != nullptr && l->contains(*ord);
}

void CompactPostings::insert(std::string_view key) {
  // Reads `key[1]` unchecked: the caller must already know the key is `shaped`.
  insert_ordinal(key[1], posting_key_word(key), ordinal_for(posting_item_id(key)));
}

uint32_t CompactPostings::ordinal_for(uint64_t id) {
  // The 0 is only a placeholder. A fresh id takes the most recently freed ordinal, otherwise the
  // next new one. For example, with 0 to 2 in use and 1 freed, the next id gets 1 and the one
  // after gets 3.
  auto [it, fresh] = ordinals_.try_emplace(id, 0);
  if (fresh) {
    if (!free_.empty()) {
      it->second = free_.back();
      free_.pop_back();
      short_ids_[it->second] = id;
    } else {
      it->second = static_cast<uint32_t>(short_ids_.size());
      // `short_ids_` and `refs_` grow together, so both stay indexed by ordinal.
      short_ids_.push_back(id);
      refs_.push_back(0);
    }
  }
  return it->second;
}

void CompactPostings::insert_ordinal(char band_letter, uint32_t word, uint32_t ord) {
  // Only a new posting is counted, so inserting a duplicate leaves `refs_` and `postings_`
  // unchanged.
  if (lists_.get(posting_dir(band_letter, word)).insert(ord)) {
    ++refs_[ord];
    ++postings_;
  }
}

bool CompactPostings::erase(std::string_view key) {
  if (!shaped(key)) return false;
  auto oit = ordinals_.find(posting_item_id(key));
  if (oit == ordinals_.end()) return false;
  const uint64_t dir = posting_dir(key[1], posting_key_word(key));
  // Every check comes before any change, and `find` comes first so that `get` is reached only for
  // a list that exists.
  if (lists_.find(dir) == nullptr) return false;
  const uint32_t ord = oit->second;
  if (!lists_.get(dir).erase(ord)) return false;
  lists_.settle(dir);
  --postings_;
  // When an ordinal's last posting goes, it leaves `ordinals_` and joins `free_`. Its `short_ids_`
  // entry stays until `ordinal_for` reuses it.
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

std::vector<uint64_t> CompactPostings::dirs_under(std::string_view prefix) const {
  return dirs_of(
      letter_, prefix, [&](uint64_t dir) { return lists_.find(dir) != nullptr; },
      [&](auto&& f) { lists_.for_each_dir(f); });
}

void CompactPostings::ids(uint64_t dir, std::vector<uint64_t>& out) const {
  const OrdinalList* l = list(dir_band(dir), dir_word(dir));
  if (l == nullptr) return;
  for (uint32_t ord : l->view()) out.push_back(short_id(ord));
  // Lists are in ordinal order, not short-id order. The sort covers the whole of `out`, so
  // anything already in it is ordered together with the new ids.
  std::sort(out.begin(), out.end());
}

}  // namespace morvenal::memory
