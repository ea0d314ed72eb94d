// The associative index: posting cells from the on-bit positions of vectors to the items they
// belong to, kept as ordinary cells of the store in two bands (Id: chunk identities, Semantic:
// chunk codes).
//
// Slots: the on bit of segment s at offset o of a vector of model m (b = 2m + 6) has slot
// o + s × 2^b, its absolute bit position. A vector yields 2^b postings per band. A posting names
// its item by the short id of the item's domain id and pod seed (index_compact_entry_key.h).
// Postings are staged in mutable views and committed with the item cells.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/hv_error.h"
#include "hv/hyper_binary.h"
#include "hv/sparkle.h"
#include "hv/model.h"
#include "memory/index_compact_entry_key.h"
#include "memory/item_tally.h"
#include "memory/key_only_consumer.h"
#include "memory/substrate_view.h"

namespace morvenal::memory {

class AssociativeIndex {
 public:
  virtual ~AssociativeIndex() = default;

  // Builds the posting key with the index's own model and realm and stages one posting cell (empty
  // value, an expiration of the index's choosing) through the view's `set`. Returns the key
  // builder's refusal or the result of `set`.
  virtual hv::Status impress(SubstrateMutableView& view, IndexKind band, uint32_t slot, uint64_t domain_id,
                             uint64_t pod_seed) = 0;
  // `impress` of each slot in list order, for one item; the first refusal ends the call and is
  // returned, the postings staged before it stay staged. A store may stage them all at once.
  virtual hv::Status impress_slots(SubstrateMutableView& view, IndexKind band, std::span<const uint32_t> slots,
                                   uint64_t domain_id, uint64_t pod_seed);
  // Calls the callback with the 14-byte key of every posting of (band, slot) that the view sees, in
  // ascending key order (by short id). Values are never read. The first callback error ends the
  // scan and is returned; a band or slot the key builder refuses fails before anything is read.
  virtual hv::Status iterate(SubstrateView& view, IndexKind band, uint32_t slot, const KeyCallback& callback) = 0;
  // `iterate` for each slot in list order with the same callback; the first error ends the call.
  virtual hv::Status iterate_slots(SubstrateView& view, IndexKind band, std::span<const uint32_t> slots,
                                   const KeyCallback& callback);
  // Counts, for every item, the listed slots (a slot listed twice counts twice) at which the view
  // sees a posting of the item in the band, and answers the items whose count reaches `floor` (a
  // floor of 0 acts as 1), in no particular order. An item is named by the last 8 bytes of a
  // posting key (big-endian); keys shorter than 10 bytes name none. Slots are checked as
  // `iterate` checks them, in list order; the first refusal is returned. The common path reads
  // the postings through `iterate`; the stores walk their posting lists directly. No callback
  // runs and nothing is held after the call returns.
  virtual hv::Result<std::vector<ItemCount>> count_items(SubstrateView& view, IndexKind band,
                                                         std::span<const uint32_t> slots, uint32_t floor);
  // The lifetime given to new postings; zero means postings never expire.
  virtual std::chrono::nanoseconds ttl() const { return std::chrono::nanoseconds::zero(); }
  // Nothing to release in either store; succeeds.
  virtual hv::Status close() { return hv::Status::Ok(); }
};

// The common `iterate`: scans the posting prefix of (model, band, realm, slot) with a
// `PrefixSelector` and a `KeyOnlyConsumer` around the callback.
hv::Status iterate_postings(SubstrateView& view, hv::Model model, IndexKind band, uint32_t realm, uint32_t slot,
                            const KeyCallback& callback);

// The item a posting key names, or nothing for a key shorter than 10 bytes.
inline std::optional<uint64_t> posting_key_item(std::string_view key) {
  if (key.size() < 10) return std::nullopt;
  return posting_item_id(key);
}

namespace associative_index {

// Writes the postings of every on bit of `vector` (any hypervector; its core is materialised) into
// the band, for the item named by the id's domain id and pod seed. Callers impress the id itself in
// the Id band and, when the chunk asks for it, the code in the Semantic band. Behaves as
// `impress_offsets` with the vector's model and packed offsets.
hv::Status impress_index(AssociativeIndex* index, SubstrateMutableView& view, IndexKind band,
                         const hv::HyperBinary& vector, const hv::Sparkle& id);

// Stages, through `index.impress_slots`, the postings of every on bit of a vector given as its model and
// packed offsets (empty for the identity vector, whose offsets are all 0), for the item named by
// the domain id and pod seed. Segments go in ascending order; the first error ends the loop and is
// returned, postings already staged stay staged. The vector's model is not compared with the
// store's: slots too wide for the store's model are refused by the key builder. Without an index,
// succeeds and stages nothing. Model 0 is a programming error ("invalid model").
hv::Status impress_offsets(AssociativeIndex* index, SubstrateMutableView& view, IndexKind band, hv::Model model,
                           std::span<const uint8_t> packed_offsets, uint64_t domain_id, uint64_t pod_seed);

}  // namespace associative_index

}  // namespace morvenal::memory
