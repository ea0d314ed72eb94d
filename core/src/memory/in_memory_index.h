// The associative index of the in-memory store: postings are cells of the store's own map, staged
// through mutable views and committed with the items. Realm 0; postings never expire.
#pragma once

#include "memory/associative_index.h"

namespace morvenal::memory {

class InMemoryIndex final : public AssociativeIndex {
 public:
  explicit InMemoryIndex(hv::Model model) : model_(model) {}

  // Stages the posting cell (empty value, expiration 0) through the view's `set` (`set_posting` for
  // a mutable view of this store).
  hv::Status impress(SubstrateMutableView& view, IndexKind band, uint32_t slot, uint64_t domain_id,
                     uint64_t pod_seed) override;
  // For a mutable view of this store: the slots that fit staged at once (`set_postings`), then
  // the refusal of the first that does not.
  hv::Status impress_slots(SubstrateMutableView& view, IndexKind band, std::span<const uint32_t> slots,
                           uint64_t domain_id, uint64_t pod_seed) override;
  hv::Status iterate(SubstrateView& view, IndexKind band, uint32_t slot, const KeyCallback& callback) override;
  // For views of this store: counts straight off the compact posting lists into a dense array by
  // item ordinal; a slot with ordinary cells or staged changes under its prefix is read through
  // `iterate` instead. Other views take the common path.
  hv::Result<std::vector<ItemCount>> count_items(SubstrateView& view, IndexKind band, std::span<const uint32_t> slots,
                                                 uint32_t floor) override;

  hv::Model model() const { return model_; }
  uint32_t realm() const { return 0; }

 private:
  hv::Model model_;
};

}  // namespace morvenal::memory
