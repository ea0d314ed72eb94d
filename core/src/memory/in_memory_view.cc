#include "memory/in_memory_view.h"

#include <vector>

#include "memory/cell_step.h"
#include "memory/clock.h"

namespace morvenal::memory {

namespace {

// The walk shared by scans and deletes: the stored map merged with the staged writes (a staged key
// replaces the stored one), in ascending key order from the selector's start, ending at the first
// key without the selector's prefix, passing over keys with a staged delete. `visit` gets each
// remaining key with its cell and answers nothing to go on, or a status that ends the walk.
template <typename Visit>
hv::Status walk(const CellMap& stored, const CellMap* staged, const KeySet* deletes, const RowColumnSelector& selector,
                Visit&& visit) {
  const std::string_view prefix = selector.prefix();
  const std::string_view start = selector.start();
  auto si = stored.lower_bound(start);
  const auto se = stored.end();
  CellMap::const_iterator ti, te;
  if (staged != nullptr) {
    ti = staged->lower_bound(start);
    te = staged->end();
  }
  const bool any_deletes = deletes != nullptr && !deletes->empty();
  while (true) {
    const bool stored_left = si != se;
    const bool staged_left = staged != nullptr && ti != te;
    const CellMap::value_type* cell;
    if (staged_left && (!stored_left || ti->first <= si->first)) {
      if (stored_left && ti->first == si->first) ++si;
      cell = &*ti++;
    } else if (stored_left) {
      cell = &*si++;
    } else {
      break;
    }
    if (!std::string_view(cell->first).starts_with(prefix)) break;
    if (any_deletes && deletes->contains(cell->first)) continue;
    std::optional<hv::Status> end = visit(cell->first, cell->second);
    if (end) return std::move(*end);
  }
  return hv::Status::Ok();
}

// Scans hand each live in-range cell to the consumer, borrowed.
hv::Status scan_cells(const CellMap& stored, const CellMap* staged, const KeySet* deletes,
                      const RowColumnSelector& selector, CellConsumer& consumer) {
  CellStep step(selector, consumer);
  return walk(stored, staged, deletes, selector, [&](const std::string& key, const CellEntry& entry) {
    return step(key, entry.value, entry.expiration);
  });
}

const CellEntry* live_entry(const CellMap& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end() || is_expired(it->second.expiration)) return nullptr;
  return &it->second;
}

// The answer of `get` for the cell found under a key (null: absent, deleted or expired).
std::optional<std::string> value_of(const CellEntry* entry) {
  if (entry == nullptr) return std::nullopt;
  return entry->value;
}

}  // namespace

// ---- read view -----------------------------------------------------------------------------

bool InMemoryView::key_exists(std::string_view key) { return live_entry(state_->cells, key) != nullptr; }

hv::Result<std::optional<std::string>> InMemoryView::get(std::string_view key) {
  return value_of(live_entry(state_->cells, key));
}

hv::Status InMemoryView::scan(const RowColumnSelector& selector, CellConsumer& consumer) {
  return scan_cells(state_->cells, nullptr, nullptr, selector, consumer);
}

// ---- mutable view --------------------------------------------------------------------------

const CellEntry* InMemoryMutableView::visible(std::string_view key) const {
  if (!deletes_.empty() && deletes_.contains(key)) return nullptr;
  if (auto it = writes_.find(key); it != writes_.end()) {
    return is_expired(it->second.expiration) ? nullptr : &it->second;
  }
  return live_entry(state_->cells, key);
}

bool InMemoryMutableView::key_exists(std::string_view key) { return visible(key) != nullptr; }

hv::Result<std::optional<std::string>> InMemoryMutableView::get(std::string_view key) {
  return value_of(visible(key));
}

hv::Status InMemoryMutableView::scan(const RowColumnSelector& selector, CellConsumer& consumer) {
  return scan_cells(state_->cells, &writes_, &deletes_, selector, consumer);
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
  std::vector<const std::string*> live;
  hv::Status st = walk(state_->cells, &writes_, &deletes_, selector,
                       [&](const std::string& key, const CellEntry& entry) -> std::optional<hv::Status> {
                         if (!selector.in_range(key)) {
                           if (continuous) return hv::Status::Ok();
                           return std::nullopt;
                         }
                         if (now.expired(entry.expiration)) {
                           purge_.insert(key);
                         } else {
                           live.push_back(&key);
                         }
                         return std::nullopt;
                       });
  if (!st.ok()) return st;
  // Keys point into the maps, which the walk left untouched; stage them, then drop their writes.
  for (const std::string* key : live) deletes_.insert(*key);
  // Their staged writes can never be applied any more; a pointer is not used after its node goes.
  for (const std::string* key : live) {
    if (auto it = writes_.find(*key); it != writes_.end()) writes_.erase(it);
  }
  return hv::Status::Ok();
}

hv::Status InMemoryMutableView::commit() {
  CellMap& cells = state_->cells;
  for (const std::string& key : deletes_) cells.erase(key);
  for (const std::string& key : purge_) cells.erase(key);
  // Move the staged nodes into the store's map: no copy of keys or values.
  while (!writes_.empty()) {
    auto node = writes_.extract(writes_.begin());
    if (!deletes_.empty() && deletes_.contains(node.key())) continue;
    auto placed = cells.insert(std::move(node));
    if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
  }
  deletes_.clear();
  purge_.clear();
  return hv::Status::Ok();
}

}  // namespace morvenal::memory
