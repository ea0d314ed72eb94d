// The associative index of the embedded store. Postings live in the index partition and are
// staged and read through views like every other cell; the index itself holds no cells and no
// changing state. It can give every posting a lifetime (whole seconds; 0: postings never expire).
#pragma once

#include <chrono>
#include <cstdint>

#include "memory/associative_index.h"

namespace morvenal::memory::embedded {

class EmbeddedIndex final : public AssociativeIndex {
 public:
  // `ttl_secs` below 0 counts as 0. The realm fits the model (the store checked it).
  EmbeddedIndex(hv::Model model, uint16_t realm, int32_t ttl_secs)
      : model_(model), realm_(realm), ttl_secs_(ttl_secs > 0 ? ttl_secs : 0) {}

  // Stages the posting (empty value) through the view's `set`; with a lifetime, it expires that
  // many seconds from now.
  hv::Status impress(SubstrateMutableView& view, IndexKind band, uint32_t slot, uint64_t domain_id,
                     uint64_t pod_seed) override;
  // Scans the slot's posting prefix through the view (served from the posting cache when it can).
  hv::Status iterate(SubstrateView& view, IndexKind band, uint32_t slot, const KeyCallback& callback) override;
  // For views of this store: counts straight off the cached posting lists (expired postings
  // passed over); a slot whose postings the cache cannot give as they are seen is read through
  // `iterate`. Other views take the common path.
  hv::Result<std::vector<ItemCount>> count_items(SubstrateView& view, IndexKind band, std::span<const uint32_t> slots,
                                                 uint32_t floor) override;
  std::chrono::nanoseconds ttl() const override { return std::chrono::seconds(ttl_secs_); }

  hv::Model model() const { return model_; }
  uint16_t realm() const { return realm_; }

 private:
  hv::Model model_;
  uint16_t realm_;
  int32_t ttl_secs_;
};

}  // namespace morvenal::memory::embedded
