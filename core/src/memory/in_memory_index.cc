/*
 * Writes and counts postings for the in-memory store. Each method first checks that the view
 * belongs to this very index; only then does it work on the state's compact postings directly,
 * staging posting keys without their bytes or counting straight off ordinal lists. Otherwise it
 * builds ordinary cells or falls back to the base class's common path.
 */
#include "memory/in_memory_index.h"

#include <typeinfo>

#include "memory/in_memory_view.h"
#include "memory/key_layout.h"

namespace morvenal::memory {

hv::Status InMemoryIndex::impress(SubstrateMutableView& view, IndexKind band, uint32_t slot, uint64_t domain_id,
                                  uint64_t pod_seed) {
  HV_ASSIGN_OR_RETURN(auto key, IndexCompactEntryKey::make(model_, band, realm(), slot, domain_id, pod_seed));
  // A view of this store stages the posting without its key bytes.
  if (typeid(view) == typeid(InMemoryMutableView) && view.index() == this) {
    return static_cast<InMemoryMutableView&>(view).set_posting(key);
  }
  Cell cell;
  HV_TRY(key.marshal_to(cell.key));
  return view.set(std::move(cell));
}

hv::Status InMemoryIndex::impress_slots(SubstrateMutableView& view, IndexKind band, std::span<const uint32_t> slots,
                                       uint64_t domain_id, uint64_t pod_seed) {
  if (slots.empty() || typeid(view) != typeid(InMemoryMutableView) || view.index() != this) {
    return AssociativeIndex::impress_slots(view, band, slots, domain_id, pod_seed);
  }
  // The model, band and realm are checked as the first slot's `make` checks them.
  HV_ASSIGN_OR_RETURN(auto key, IndexCompactEntryKey::make(model_, band, realm(), 0, domain_id, pod_seed));
  const uint32_t bits = slot_bits(model_);
  size_t fit = 0;
  while (fit < slots.size() && slots[fit] >> bits == 0) ++fit;
  HV_TRY(static_cast<InMemoryMutableView&>(view).set_postings(key, slots.first(fit)));
  if (fit == slots.size()) return hv::Status::Ok();
  // Returns the refusal `make` gives the first slot that does not fit; the slots after it are not
  // staged.
  return IndexCompactEntryKey::make(model_, band, realm(), slots[fit], domain_id, pod_seed).error();
}

hv::Status InMemoryIndex::iterate(SubstrateView& view, IndexKind band, uint32_t slot, const KeyCallback& callback) {
  return iterate_postings(view, model_, band, realm(), slot, callback);
}

hv::Result<std::vector<ItemCount>> InMemoryIndex::count_items(SubstrateView& view, IndexKind band,
                                                              std::span<const uint32_t> slots, uint32_t floor) {
  const InMemoryState* state = nullptr;
  const InMemoryMutableView* staging = nullptr;
  if (const auto* read = dynamic_cast<const InMemoryView*>(&view)) {
    state = &read->state();
  } else if (const auto* mut = dynamic_cast<const InMemoryMutableView*>(&view)) {
    state = &mut->state();
    staging = mut;
  }
  // A view of another store or another index takes the common path, since the dense path needs
  // this state's ordinals.
  if (state == nullptr || state->index.get() != this) return AssociativeIndex::count_items(view, band, slots, floor);

  const CompactPostings& postings = state->postings;
  std::vector<uint32_t> counts(postings.ordinal_bound());
  ItemTally others;  // items without a compact posting, met through ordinary or staged cells
  const KeyCallback add = [&](std::string_view key) {
    if (auto item = posting_key_item(key)) {
      if (auto ord = postings.ordinal(*item)) ++counts[*ord]; else others.add(*item);
    }
    return hv::Status::Ok();
  };
  // The lists of all slots first (independent lookups, their data prefetched), then the counting.
  HV_ASSIGN_OR_RETURN(const std::string checked, posting_prefix(model_, band, realm(), 0));  // the band
  // Where ordinary cells share a posting prefix, or the view stages changes, each slot's prefix
  // must be checked, because the compact list alone would miss those cells.
  const bool overlays = !state->shared_prefixes.empty() || staging != nullptr;
  const char band_letter = band == IndexKind::Id ? 'i' : 'I';
  std::vector<const OrdinalList*> lists;
  lists.reserve(slots.size());
  for (uint32_t slot : slots) {
    if (slot >> slot_bits(model_) != 0 || overlays) {
      HV_ASSIGN_OR_RETURN(const std::string prefix, posting_prefix(model_, band, realm(), slot));
      if (state->ordinary_under(prefix) || (staging != nullptr && staging->stages_under(prefix))) {
        HV_TRY(iterate(view, band, slot, add));
        continue;
      }
    }
    const OrdinalList* list = postings.list(band_letter, slot);
    if (list == nullptr) continue;
    __builtin_prefetch(list->view().data());
    lists.push_back(list);
  }
  for (const OrdinalList* list : lists) {
    for (uint32_t ord : list->view()) ++counts[ord];
  }
  std::vector<ItemCount> out;
  // A floor of 0 still reports only items met at least once; with floor 3, an ordinal counted
  // twice is left out.
  const uint32_t least = floor == 0 ? 1 : floor;
  for (uint32_t ord = 0; ord < counts.size(); ++ord) {
    if (counts[ord] >= least) out.push_back(ItemCount{postings.short_id(ord), counts[ord]});
  }
  // Items without an ordinal were tallied separately and are appended after the dense ones under
  // the same floor.
  others.collect(floor, out);
  return out;
}

}  // namespace morvenal::memory
