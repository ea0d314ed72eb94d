/*
 * Stages postings as log appends, each tagged with a dense item number per short id; removal marks
 * entries dead, and live_ counts the rest. Reads use by_dir_, which maps a directory key to log
 * positions and which catch_up extends from indexed_ before each use; through dirs_under and ids
 * the view feeds PostingCursor.
 */
#include "memory/staged_postings.h"

#include <algorithm>

namespace morvenal::memory {

uint32_t StagedPostings::item_of(uint64_t short_id) {
  // The postings of one item come one after another: the last item is the common answer.
  if (last_item_ != kDead && last_id_ == short_id) return last_item_;
  // A few items are searched in place; from kFewItems on they are hashed.
  constexpr size_t kFewItems = 16;
  uint32_t item;
  if (item_ids_.size() < kFewItems) {
    item = static_cast<uint32_t>(std::find(item_ids_.begin(), item_ids_.end(), short_id) - item_ids_.begin());
    if (item == item_ids_.size()) {
      item_ids_.push_back(short_id);
      if (item_ids_.size() == kFewItems) {
        // At the sixteenth id the map takes all ids so far; an item number stays its id's index in
        // item_ids_.
        for (uint32_t i = 0; i < kFewItems; ++i) items_.emplace(item_ids_[i], i);
      }
    }
  } else {
    auto [it, fresh] = items_.try_emplace(short_id, static_cast<uint32_t>(item_ids_.size()));
    if (fresh) item_ids_.push_back(short_id);
    item = it->second;
  }
  last_id_ = short_id;
  last_item_ = item;
  return item;
}

void StagedPostings::add(char band_letter, uint32_t word, uint64_t short_id) {
  const uint32_t item = item_of(short_id);
  // Room for the postings of a model-1 vector at once: a view that stages one chunk grows once.
  if (log_.capacity() == 0) log_.reserve(256);
  // Band 'I' sets the low bit: item 5 under 'I' is tagged 11.
  log_.push_back(Entry{word, item << 1 | (band_letter == 'I' ? 1u : 0u)});
  ++live_;
}

void StagedPostings::add_slots(char band_letter, uint32_t base, std::span<const uint32_t> slots, uint64_t short_id) {
  const uint32_t tagged = item_of(short_id) << 1 | (band_letter == 'I' ? 1u : 0u);
  const size_t needed = log_.size() + slots.size();
  // Growing to at least double keeps repeated calls amortised and keeps the loop below free of
  // reallocation.
  if (log_.capacity() < needed) log_.reserve(std::max(2 * log_.capacity(), needed));
  for (uint32_t slot : slots) log_.push_back(Entry{base | slot, tagged});
  live_ += slots.size();
}

void StagedPostings::catch_up() const {
  for (; indexed_ < log_.size(); ++indexed_) {
    const Entry& e = log_[indexed_];
    // Each entry is indexed once; dead ones are skipped.
    if (e.tagged != kDead) by_dir_[posting_dir(band_of(e), e.word)].push_back(static_cast<uint32_t>(indexed_));
  }
}

const std::vector<uint32_t>* StagedPostings::positions(uint64_t dir) const {
  catch_up();
  auto it = by_dir_.find(dir);
  return it == by_dir_.end() ? nullptr : &it->second;
}

bool StagedPostings::remove(char band_letter, uint32_t word, uint64_t short_id) {
  const uint64_t dir = posting_dir(band_letter, word);
  if (positions(dir) == nullptr) return false;
  std::vector<uint32_t>& at = by_dir_.find(dir)->second;
  const size_t before = at.size();
  // Kills every live entry of this item under the key, so a posting staged twice goes at once.
  std::erase_if(at, [&](uint32_t pos) {
    Entry& e = log_[pos];
    if (e.tagged == kDead || item_ids_[e.tagged >> 1] != short_id) return false;
    e.tagged = kDead;
    --live_;
    return true;
  });
  const bool removed = at.size() != before;
  // An emptied list is dropped so dirs_under never names a key with nothing staged.
  if (at.empty()) by_dir_.erase(dir);
  return removed;
}

bool StagedPostings::contains(char band_letter, uint32_t word, uint64_t short_id) const {
  const std::vector<uint32_t>* at = positions(posting_dir(band_letter, word));
  if (at == nullptr) return false;
  // No dead check is needed: catch_up skips dead entries and remove erases the ones it kills.
  return std::any_of(at->begin(), at->end(),
                     [&](uint32_t pos) { return item_ids_[log_[pos].tagged >> 1] == short_id; });
}

bool StagedPostings::any_under(std::string_view prefix) const {
  if (empty()) return false;
  // Starting at the prefix itself, the cursor is valid exactly when a staged key begins with it.
  return PostingCursor(*this, letter_, prefix, prefix).valid();
}

std::vector<uint64_t> StagedPostings::dirs_under(std::string_view prefix) const {
  if (empty() || !posting_prefix_possible(letter_, prefix)) return {};
  catch_up();
  return dirs_of(
      letter_, prefix, [&](uint64_t dir) { return by_dir_.contains(dir); },
      [&](auto&& f) {
        // by_dir_ is unordered; dirs_of sorts what this pass collects.
        for (const auto& entry : by_dir_) f(entry.first);
      });
}

void StagedPostings::ids(uint64_t dir, std::vector<uint64_t>& out) const {
  const std::vector<uint32_t>* at = positions(dir);
  if (at == nullptr) return;
  for (uint32_t pos : *at) out.push_back(item_ids_[log_[pos].tagged >> 1]);
  // An item staged twice under one key has two positions, hence the sort and unique.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void StagedPostings::clear() {
  log_.clear();
  live_ = 0;
  item_ids_.clear();
  items_.clear();
  // Item numbers restart at 0, so the fast path of item_of is switched off.
  last_item_ = kDead;
  by_dir_.clear();
  indexed_ = 0;
}

}  // namespace morvenal::memory
