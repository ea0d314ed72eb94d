#include "memory/in_memory_view.h"

#include <vector>

#include "memory/cell_step.h"
#include "memory/clock.h"

namespace morvenal::memory {

namespace {

// The committed cells under the selector's prefix from its start, in ascending key order: the
// ordinary cells and the compact postings (never the same key) merged.
class StoredWalk {
 public:
  StoredWalk(const InMemoryState& state, const RowColumnSelector& selector)
      : prefix_(selector.prefix()),
        map_(state.cells.lower_bound(selector.start())),
        map_end_(state.cells.end()),
        compact_(state.postings, selector.prefix(), selector.start()) {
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
  CompactPostings::Cursor compact_;
  bool from_map_ = false;
};

// The walk shared by scans and deletes: the committed cells merged with the staged writes (a
// staged key replaces the stored one), in ascending key order from the selector's start, ending at
// the first key without the selector's prefix, passing over keys with a staged delete. `visit` gets
// each remaining key with its value and expiration and answers nothing to go on, or a status that
// ends the walk.
template <typename Visit>
hv::Status walk(const InMemoryState& state, const CellMap* staged, const KeySet* deletes,
                const RowColumnSelector& selector, Visit&& visit) {
  const std::string_view prefix = selector.prefix();
  StoredWalk stored(state, selector);
  CellMap::const_iterator ti, te;
  if (staged != nullptr) {
    ti = staged->lower_bound(selector.start());
    te = staged->end();
  }
  const bool any_deletes = deletes != nullptr && !deletes->empty();
  while (true) {
    const bool stored_left = stored.valid();
    const bool staged_left = staged != nullptr && ti != te && std::string_view(ti->first).starts_with(prefix);
    std::string_view key, value;
    int64_t expiration;
    bool from_staged = false;
    if (staged_left && (!stored_left || std::string_view(ti->first) <= stored.key())) {
      if (stored_left && std::string_view(ti->first) == stored.key()) stored.next();
      key = ti->first;
      value = ti->second.value;
      expiration = ti->second.expiration;
      from_staged = true;
    } else if (stored_left) {
      key = stored.key();
      value = stored.value();
      expiration = stored.expiration();
    } else {
      break;
    }
    if (!any_deletes || !deletes->contains(key)) {
      std::optional<hv::Status> end = visit(key, value, expiration);
      if (end) return std::move(*end);
    }
    if (from_staged) ++ti; else stored.next();
  }
  return hv::Status::Ok();
}

// Scans hand each live in-range cell to the consumer, borrowed.
hv::Status scan_cells(const InMemoryState& state, const CellMap* staged, const KeySet* deletes,
                      const RowColumnSelector& selector, CellConsumer& consumer) {
  CellStep step(selector, consumer);
  return walk(state, staged, deletes, selector, step);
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
  return scan_cells(*state_, nullptr, nullptr, selector, consumer);
}

// ---- mutable view --------------------------------------------------------------------------

std::optional<std::string_view> InMemoryMutableView::visible(std::string_view key) const {
  if (!deletes_.empty() && deletes_.contains(key)) return std::nullopt;
  if (auto it = writes_.find(key); it != writes_.end()) {
    if (is_expired(it->second.expiration)) return std::nullopt;
    return std::string_view(it->second.value);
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
  return scan_cells(*state_, &writes_, &deletes_, selector, consumer);
}

bool InMemoryMutableView::stages_under(std::string_view prefix) const {
  auto under = [&](std::string_view key) { return key.starts_with(prefix); };
  auto w = writes_.lower_bound(prefix);
  auto d = deletes_.lower_bound(prefix);
  auto p = purge_.lower_bound(prefix);
  return (w != writes_.end() && under(w->first)) || (d != deletes_.end() && under(*d)) ||
         (p != purge_.end() && under(*p));
}

hv::Status InMemoryMutableView::set(Cell cell) {
  const int64_t expiration = apply_session(session_, cell.expiration);
  // A key with a staged delete stays hidden and ends deleted: its later writes are never applied.
  if (!deletes_.empty() && deletes_.contains(cell.key)) return hv::Status::Ok();
  writes_.insert_or_assign(std::move(cell.key), CellEntry{std::move(cell.value), expiration});
  return hv::Status::Ok();
}

hv::Status InMemoryMutableView::del(const RowColumnSelector& selector) {
  const bool continuous = selector.continuous();
  LazyNow now;
  std::vector<std::string> live;
  hv::Status st = walk(*state_, &writes_, &deletes_, selector,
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
  for (std::string& key : live) {
    if (auto it = writes_.find(key); it != writes_.end()) writes_.erase(it);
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
  deletes_.clear();
  purge_.clear();
  return hv::Status::Ok();
}

}  // namespace morvenal::memory
