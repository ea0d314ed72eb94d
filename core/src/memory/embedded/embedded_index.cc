/*
 * Writes and counts the postings of the embedded store through views. `impress` builds a posting
 * key, gives it an expiration from the lifetime and stages it as an empty-valued cell. `iterate`
 * hands the slot's posting prefix to the shared scan. `count_items` tallies items straight from
 * the view's cached posting lists where it can. Slots the cache cannot answer are read through the
 * ordinary slot iteration instead.
 */
#include "memory/embedded/embedded_index.h"

#include "memory/clock.h"
#include "memory/embedded/embedded_view.h"

namespace morvenal::memory::embedded {

hv::Status EmbeddedIndex::impress(SubstrateMutableView& view, IndexKind band, uint32_t slot, uint64_t domain_id,
                                  uint64_t pod_seed) {
  HV_ASSIGN_OR_RETURN(const IndexCompactEntryKey key,
                      IndexCompactEntryKey::make(model_, band, realm_, slot, domain_id, pod_seed));
  Cell cell;
  HV_TRY(key.marshal_to(cell.key));
  // With a lifetime of 60 seconds, for example, the expiration is `now_micros()` plus 60,000,000.
  // With no lifetime it is 0, which never expires.
  cell.expiration = ttl_secs_ == 0 ? 0 : micros_after_seconds(ttl_secs_);
  return view.set(std::move(cell));
}

hv::Status EmbeddedIndex::iterate(SubstrateView& view, IndexKind band, uint32_t slot, const KeyCallback& callback) {
  return iterate_postings(view, model_, band, realm_, slot, callback);
}

hv::Result<std::vector<ItemCount>> EmbeddedIndex::count_items(SubstrateView& view, IndexKind band,
                                                              std::span<const uint32_t> slots, uint32_t floor) {
  auto* own = dynamic_cast<EmbeddedView*>(&view);
  // Only a view of this store that uses this very index can serve from its cache; any other view
  // takes the base class path.
  if (own == nullptr || own->index() != this) return AssociativeIndex::count_items(view, band, slots, floor);
  // The cached lists first, so the table is sized once; slots the cache cannot answer as this
  // view sees them are read through `iterate` afterwards.
  std::vector<std::string> prefixes;
  prefixes.reserve(slots.size());
  // Prefixes are built in slot order, so `stored[i]` belongs to `slots[i]`.
  for (uint32_t slot : slots) {
    HV_ASSIGN_OR_RETURN(std::string prefix, posting_prefix(model_, band, realm_, slot));
    prefixes.push_back(std::move(prefix));
  }
  HV_ASSIGN_OR_RETURN(std::vector<SharedPostingList> stored, own->stored_postings(prefixes));
  std::vector<SharedPostingList> lists;
  std::vector<uint32_t> unlisted;
  size_t postings = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    // A null list means the cache cannot give this slot as the view sees it.
    if (!stored[i]) {
      unlisted.push_back(slots[i]);
      continue;
    }
    postings += stored[i]->size();
    lists.push_back(std::move(stored[i]));
  }
  ItemTally tally(postings);
  // One clock reading judges every cached posting, and the clock is read only when some posting
  // has a positive expiration.
  LazyNow now;
  for (const SharedPostingList& list : lists) {
    for (const Posting& posting : *list) {
      if (!now.expired(posting.expiration)) tally.add(posting.short_id);
    }
  }
  const KeyCallback add = [&](std::string_view key) {
    // A key that does not decode to an item is skipped, and returning Ok keeps the scan going.
    if (auto item = posting_key_item(key)) tally.add(*item);
    return hv::Status::Ok();
  };
  HV_TRY(iterate_slots(view, band, unlisted, add));
  std::vector<ItemCount> out;
  tally.collect(floor, out);
  return out;
}

}  // namespace morvenal::memory::embedded
