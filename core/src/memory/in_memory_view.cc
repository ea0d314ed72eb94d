#include "memory/in_memory_view.h"

#include <optional>
#include <vector>

#include "memory/cell_step.h"
#include "memory/clock.h"

namespace morvenal::memory {

namespace {

// The cells of one layer under the selector's prefix from its start, in ascending key order: the
// ordinary cells of a map and the bare postings of a posting source (never the same key) merged.
// The committed cells are one layer, a mutable view's staged writes another.
class LayerWalk {
 public:
  LayerWalk(const CellMap& map, const PostingSource& postings, char letter, const RowColumnSelector& selector)
      : prefix_(selector.prefix()),
        map_(map.lower_bound(selector.start())),
        map_end_(map.end()),
        compact_(postings, letter, selector.prefix(), selector.start()) {
    settle();
  }

  bool valid() const { return from_map_ || compact_.valid(); }
  std::string_view key() const { return from_map_ ? std::string_view(map_->first) : compact_.key(); }
  std::string_view value() const { return from_map_ ? std::string_view(map_->second.value) : std::string_view(); }
  int64_t expiration() const { return from_map_ ? map_->second.expiration : 0; }
  void next() {
    if (from_map_) ++map_; else compact_.next();
    settle();
  }

 private:
  void settle() {
    const bool map_left = map_ != map_end_ && std::string_view(map_->first).starts_with(prefix_);
    if (!map_left) map_ = map_end_;
    from_map_ = map_left && (!compact_.valid() || std::string_view(map_->first) < compact_.key());
  }

  std::string_view prefix_;
  CellMap::const_iterator map_, map_end_;
  PostingCursor compact_;
  bool from_map_ = false;
};

// What a mutable view has staged.
struct Staged {
  const CellMap& writes;
  const StagedPostings& postings;
  const KeySet& deletes;
};

// The walk shared by scans and deletes: the committed cells merged with the staged writes (a
// staged key replaces the stored one), in ascending key order from the selector's start, ending at
// the first key without the selector's prefix, passing over keys with a staged delete. `visit` gets
// each remaining key with its value and expiration and answers nothing to go on, or a status that
// ends the walk.
template <typename Visit>
hv::Status walk(const InMemoryState& state, const Staged* staged, const RowColumnSelector& selector, Visit&& visit) {
  const char letter = state.postings.letter();
  LayerWalk stored(state.cells, state.postings, letter, selector);
  std::optional<LayerWalk> mine;
  if (staged != nullptr) mine.emplace(staged->writes, staged->postings, letter, selector);
  const bool any_deletes = staged != nullptr && !staged->deletes.empty();
  while (true) {
    const bool stored_left = stored.valid();
    const bool staged_left = mine && mine->valid();
    std::string_view key, value;
    int64_t expiration;
    bool from_staged = false;
    if (staged_left && (!stored_left || mine->key() <= stored.key())) {
      if (stored_left && mine->key() == stored.key()) stored.next();
      key = mine->key();
      value = mine->value();
      expiration = mine->expiration();
      from_staged = true;
    } else if (stored_left) {
      key = stored.key();
      value = stored.value();
      expiration = stored.expiration();
    } else {
      break;
    }
    if (!any_deletes || !staged->deletes.contains(key)) {
      std::optional<hv::Status> end = visit(key, value, expiration);
      if (end) return std::move(*end);
    }
    if (from_staged) mine->next(); else stored.next();
  }
  return hv::Status::Ok();
}

// Scans hand each live in-range cell to the consumer, borrowed.
hv::Status scan_cells(const InMemoryState& state, const Staged* staged, const RowColumnSelector& selector,
                      CellConsumer& consumer) {
  CellStep step(selector, consumer);
  return walk(state, staged, selector, step);
}

// The answer of `get` for the committed cell under a key (nothing: absent or expired).
std::optional<std::string> live_value(const InMemoryState& state, std::string_view key) {
  std::string_view value;
  int64_t expiration;
  if (!state.find(key, value, expiration) || is_expired(expiration)) return std::nullopt;
  return std::string(value);
}

bool live_key(const InMemoryState& state, std::string_view key) {
  std::string_view value;
  int64_t expiration;
  return state.find(key, value, expiration) && !is_expired(expiration);
}

}  // namespace

// ---- read view -----------------------------------------------------------------------------

hv::Result<bool> InMemoryView::key_exists(std::string_view key) { return live_key(*state_, key); }

hv::Result<std::optional<std::string>> InMemoryView::get(std::string_view key) { return live_value(*state_, key); }

hv::Status InMemoryView::scan(const RowColumnSelector& selector, CellConsumer& consumer) {
  return scan_cells(*state_, nullptr, selector, consumer);
}

// ---- mutable view --------------------------------------------------------------------------

std::optional<std::string_view> InMemoryMutableView::visible(std::string_view key) const {
  if (!deletes_.empty() && deletes_.contains(key)) return std::nullopt;
  if (auto it = writes_.find(key); it != writes_.end()) {
    if (is_expired(it->second.expiration)) return std::nullopt;
    return std::string_view(it->second.value);
  }
  if (!postings_.empty() && state_->postings.shaped(key) &&
      postings_.contains(key[1], posting_key_word(key), posting_item_id(key))) {
    return std::string_view();
  }
  std::string_view value;
  int64_t expiration;
  if (!state_->find(key, value, expiration) || is_expired(expiration)) return std::nullopt;
  return value;
}

hv::Result<bool> InMemoryMutableView::key_exists(std::string_view key) { return visible(key).has_value(); }

hv::Result<std::optional<std::string>> InMemoryMutableView::get(std::string_view key) {
  const auto value = visible(key);
  if (!value) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*value));
}

hv::Status InMemoryMutableView::scan(const RowColumnSelector& selector, CellConsumer& consumer) {
  const Staged staged{writes_, postings_, deletes_};
  return scan_cells(*state_, &staged, selector, consumer);
}

bool InMemoryMutableView::stages_under(std::string_view prefix) const {
  auto under = [&](std::string_view key) { return key.starts_with(prefix); };
  auto w = writes_.lower_bound(prefix);
  auto d = deletes_.lower_bound(prefix);
  auto p = purge_.lower_bound(prefix);
  return (w != writes_.end() && under(w->first)) || (d != deletes_.end() && under(*d)) ||
         (p != purge_.end() && under(*p)) || postings_.any_under(prefix);
}

hv::Status InMemoryMutableView::set(Cell cell) {
  const int64_t expiration = apply_session(session_, cell.expiration);
  // A key with a staged delete stays hidden and ends deleted: its later writes are never applied.
  if (!deletes_.empty() && deletes_.contains(cell.key)) return hv::Status::Ok();
  const CompactPostings& held = state_->postings;
  const std::string_view key = cell.key;
  if (held.holds(key, cell.value, expiration)) {
    stage_posting(key[1], posting_key_word(key), posting_item_id(key));
    return hv::Status::Ok();
  }
  if (held.shaped(key)) {
    // The newest write of the key is this ordinary one.
    if (!postings_.empty()) postings_.remove(key[1], posting_key_word(key), posting_item_id(key));
    shaped_writes_ = true;
  }
  writes_.insert_or_assign(std::move(cell.key), CellEntry{std::move(cell.value), expiration});
  return hv::Status::Ok();
}

hv::Status InMemoryMutableView::set_posting(const IndexCompactEntryKey& key) {
  const char band = key.kind == IndexKind::Id ? 'i' : 'I';
  if (!bare_postings_ || !deletes_.empty()) {
    // A session gives the cell an expiration (an ordinary cell then); a delete may hide the key.
    Cell cell;
    HV_TRY(key.marshal_to(cell.key));
    return set(std::move(cell));
  }
  stage_posting(band, key.word(), key.short_id());
  return hv::Status::Ok();
}

hv::Status InMemoryMutableView::set_postings(const IndexCompactEntryKey& key, std::span<const uint32_t> slots) {
  IndexCompactEntryKey one = key;
  if (!bare_postings_ || !deletes_.empty() || shaped_writes_) {
    for (uint32_t slot : slots) {
      one.slot = slot;
      HV_TRY(set_posting(one));
    }
    return hv::Status::Ok();
  }
  one.slot = 0;
  postings_.add_slots(key.kind == IndexKind::Id ? 'i' : 'I', one.word(), slots, key.short_id());
  return hv::Status::Ok();
}

void InMemoryMutableView::stage_posting(char band_letter, uint32_t word, uint64_t short_id) {
  if (shaped_writes_) {
    // The newest write of the key is this posting.
    char key[kPostingKeySize];
    key[0] = state_->postings.letter();
    key[1] = band_letter;
    store_be32(key + 2, word);
    store_be64(key + kPostingPrefixSize, short_id);
    if (auto it = writes_.find(std::string_view(key, kPostingKeySize)); it != writes_.end()) writes_.erase(it);
  }
  postings_.add(band_letter, word, short_id);
}

hv::Status InMemoryMutableView::del(const RowColumnSelector& selector) {
  const bool continuous = selector.continuous();
  LazyNow now;
  std::vector<std::string> live;
  const Staged staged{writes_, postings_, deletes_};
  hv::Status st = walk(*state_, &staged, selector,
                       [&](std::string_view key, std::string_view, int64_t expiration) -> std::optional<hv::Status> {
                         if (!selector.in_range(key)) {
                           if (continuous) return hv::Status::Ok();
                           return std::nullopt;
                         }
                         if (now.expired(expiration)) {
                           purge_.emplace(key);
                         } else {
                           live.emplace_back(key);
                         }
                         return std::nullopt;
                       });
  if (!st.ok()) return st;
  // Staged deletes hide their keys, and their staged writes can never be applied any more.
  const CompactPostings& held = state_->postings;
  for (std::string& key : live) {
    if (auto it = writes_.find(key); it != writes_.end()) {
      writes_.erase(it);
    } else if (!postings_.empty() && held.shaped(key)) {
      postings_.remove(key[1], posting_key_word(key), posting_item_id(key));
    }
    deletes_.insert(std::move(key));
  }
  return hv::Status::Ok();
}

hv::Status InMemoryMutableView::commit() {
  for (const std::string& key : deletes_) state_->erase(key);
  for (const std::string& key : purge_) state_->erase(key);
  // Move the staged nodes into the store: no copy of keys or values.
  while (!writes_.empty()) {
    auto node = writes_.extract(writes_.begin());
    if (!deletes_.empty() && deletes_.contains(node.key())) continue;
    state_->put(std::move(node));
  }
  // Staged postings never have a staged delete (`set` and `del` see to it): one pass, one lookup
  // of each item's ordinal.
  if (!postings_.empty()) {
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> ordinals(postings_.items(), kNone);
    CompactPostings& held = state_->postings;
    postings_.for_each(
        [&](char band_letter, uint32_t word, uint32_t item) {
          uint32_t& ordinal = ordinals[item];
          if (ordinal == kNone) ordinal = held.ordinal_for(postings_.item_id(item));
          state_->put_posting(band_letter, word, postings_.item_id(item), ordinal);
        },
        [&](char band_letter, uint32_t word) { prefetch_line(held.place(band_letter, word)); },
        [&](char band_letter, uint32_t word) { prefetch_line(held.end_of(band_letter, word)); });
  }
  postings_.clear();
  shaped_writes_ = false;
  deletes_.clear();
  purge_.clear();
  return hv::Status::Ok();
}

}  // namespace morvenal::memory
