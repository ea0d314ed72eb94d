// Near-neighbour search over the associative index: from the ON bits of the codes an attractor
// picks to the stored items whose postings lie under the most of them.
//
// `NearNeighborSearch` searches the id band (from a composite's code to the items bound into it),
// `Similar` the semantic band (from a member to the composites written with semantic indexing
// that contain it). Both hand over stored chunks level by level, from the highest count down,
// while the count reaches the floor; within a level by ascending domain id, then pod seed, of the
// chunk's code; each with the extra {rank over the whole run, count}. A visitor's Aborted ends
// the search with success.
#pragma once

#include <cstdint>
#include <optional>

#include "memory/index_compact_entry_key.h"
#include "select/nested_selector.h"

namespace morvenal::select {

namespace near_neighbor_search {

// The floor when no threshold is given.
inline constexpr uint32_t kDefaultFloor = 8;

// One search. Failures, in order: no index, FailedPrecondition "no index"; a view model without
// item keys, FailedPrecondition "ItemMemoryKey: unsupported model {}"; the attractor's error (an
// Aborted too); the index's refusal of a position too wide for the view's model; an item value
// that is no chunk ("proto decode: {}") or no valid chunk; a visitor error other than Aborted.
// Counts are 32-bit and compared with the full floor.
hv::Status run(const ChunkSelector& attractor, std::optional<uint32_t> threshold, memory::IndexKind band,
               memory::SubstrateView& view, const Visitor& visitor);

}  // namespace near_neighbor_search

class NearNeighborSearch final : public WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<NearNeighborSearch>> make(std::optional<uint32_t> threshold,
                                                               ChunkSelectorPtr attractor);
  NearNeighborSearch(Depth depth, std::optional<uint32_t> threshold, ChunkSelectorPtr attractor)
      : WrappingSelector(depth, std::move(attractor)), threshold_(threshold) {}

  // "NearNeighborSearch({attractor})"; the threshold is not shown.
  std::string fmt() const override;
  // The search over the id band with the threshold as floor (8 when absent).
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 24: `near` with the threshold and the attractor's description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  std::optional<uint32_t> threshold() const { return threshold_; }

 private:
  std::optional<uint32_t> threshold_;
};

// The best pick of the search: the chunk it delivers first, unless more chunks are delivered at that
// same top count (items that share every posting, or an equal count by chance); then the one whose
// identity overlaps the attractor's codes most (summed over them; a code of another model than the
// identity's adds nothing), the earliest in delivery order on equal overlaps. Its extra is {its
// rank, the count}. Reads no lower level than the first one holding a stored chunk. NotFound
// "nothing picked" when nothing is delivered; the failures of the search otherwise.
hv::Result<Picked> best_picked(memory::SubstrateView& view, const NearNeighborSearch& search);

class Similar final : public WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<Similar>> make(ChunkSelectorPtr attractor);
  Similar(Depth depth, ChunkSelectorPtr attractor) : WrappingSelector(depth, std::move(attractor)) {}

  // "SimilarComposite({attractor})".
  std::string fmt() const override;
  // The search over the semantic band with the floor 8.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 45: `similar_composite` with no threshold and the attractor's description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;
};

}  // namespace morvenal::select
