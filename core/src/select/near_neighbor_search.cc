#include "select/near_neighbor_search.h"

#include <algorithm>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/measures.h"
#include "memory/associative_index.h"
#include "memory/item_memory_key.h"
#include "select/item_chunks.h"

namespace morvenal::select {

namespace near_neighbor_search {

namespace {

// Appends the absolute position of every ON bit of a code's core: segment s of the code's own
// model at offset o gives o + s × 2^b, with b the view's offset width.
void append_positions(const hv::HvCore& core, uint32_t b, std::vector<uint32_t>& positions) {
  const hv::Model model = core.model();
  const uint64_t segments = hv::cardinality(model);
  const std::span<const uint8_t> bytes = core.offsets().bytes();
  positions.reserve(positions.size() + segments);
  for (uint64_t s = 0; s < segments; s += 4) {
    const hv::bit_ops::Group group = hv::bit_ops::raw_batch_get(model, bytes, s);
    for (uint64_t i = 0; i < 4; ++i) positions.push_back(group[i] + static_cast<uint32_t>((s + i) << b));
  }
}

// The items that reached one count.
struct Level {
  uint32_t count = 0;
  std::vector<uint64_t> items;
};

// The levels, highest count first: a counting sort by count while the span of counts is small
// beside the number of items, else a comparison sort (an attractor with many chunks can spread the
// counts over millions of values, most of them unused).
std::vector<Level> levels_of(std::vector<memory::ItemCount> items) {
  uint32_t least = UINT32_MAX, most = 0;
  for (const memory::ItemCount& item : items) {
    least = std::min(least, item.count);
    most = std::max(most, item.count);
  }
  std::vector<Level> levels;
  if (items.empty()) return levels;
  if (size_t{most - least} <= 2 * items.size() + 64) {
    levels.resize(size_t{most - least} + 1);
    for (size_t i = 0; i < levels.size(); ++i) levels[i].count = most - static_cast<uint32_t>(i);
    for (const memory::ItemCount& item : items) levels[most - item.count].items.push_back(item.item_id);
    std::erase_if(levels, [](const Level& level) { return level.items.empty(); });
    return levels;
  }
  std::sort(items.begin(), items.end(),
            [](const memory::ItemCount& x, const memory::ItemCount& y) { return x.count > y.count; });
  for (const memory::ItemCount& item : items) {
    if (levels.empty() || levels.back().count != item.count) levels.push_back(Level{item.count, {}});
    levels.back().items.push_back(item.item_id);
  }
  return levels;
}

struct Candidate {
  memory::Chunk chunk;
  uint64_t domain_id;
  uint64_t pod_seed;
  bool read_at_identity;
};

// The stored chunks of one level, read by item prefix, in delivery order.
hv::Result<std::vector<Candidate>> read_level(memory::SubstrateView& view, std::string_view key_prefix,
                                              const std::vector<uint64_t>& items) {
  std::vector<Candidate> candidates;
  const ChunkSink take = [&](memory::Chunk chunk, bool read_at_identity) {
    const uint64_t domain_id = chunk.code.domain().id;
    const uint64_t pod_seed = chunk.code.pod().seed;
    candidates.push_back(Candidate{std::move(chunk), domain_id, pod_seed, read_at_identity});
    return hv::Status::Ok();
  };
  for (uint64_t item : items) HV_TRY(scan_item_chunks(view, item_prefix(key_prefix, item), take));
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    return x.domain_id != y.domain_id ? x.domain_id < y.domain_id : x.pod_seed < y.pod_seed;
  });
  return candidates;
}

// What a search knows before it reads any chunk: the item-key prefix of the view's model, the
// levels that reach the floor (highest count first) and, when asked for, the cores of the
// attractor's codes.
struct Counted {
  std::string key_prefix;
  std::vector<Level> levels;
  std::vector<hv::HvCore> codes;
};

hv::Result<Counted> count(const ChunkSelector& attractor, std::optional<uint32_t> threshold, memory::IndexKind band,
                          memory::SubstrateView& view, bool keep_codes) {
  memory::AssociativeIndex* index = view.index();
  if (index == nullptr) return hv::HvError(hv::Code::FailedPrecondition, "no index");
  Counted counted;
  const hv::Model model = view.model();
  HV_ASSIGN_OR_RETURN(counted.key_prefix, memory::ItemMemoryKey::prefix_for(model));
  const uint32_t b = hv::sparsity_bits(model);

  std::vector<uint32_t> positions;
  HV_TRY(attractor.select(view, [&](const memory::Chunk& chunk, const SelectorExtra*) {
    hv::HvCore core = chunk.code.core();
    append_positions(core, b, positions);
    if (keep_codes) counted.codes.push_back(std::move(core));
    return hv::Status::Ok();
  }));

  const uint32_t floor = threshold.value_or(kDefaultFloor);
  HV_ASSIGN_OR_RETURN(std::vector<memory::ItemCount> counts, index->count_items(view, band, positions, floor));
  counted.levels = levels_of(std::move(counts));
  return counted;
}

// How much a candidate's identity overlaps the attractor's codes, summed over them; a code of
// another model than the identity's adds nothing.
uint64_t overlap_with(const memory::Chunk& chunk, const std::vector<hv::HvCore>& codes) {
  const hv::HvCore identity = chunk.id().core();
  uint64_t total = 0;
  for (const hv::HvCore& code : codes) {
    auto shared = hv::hyper_binary::overlap(identity, code);
    if (shared.ok()) total += *shared;
  }
  return total;
}

}  // namespace

hv::Status run(const ChunkSelector& attractor, std::optional<uint32_t> threshold, memory::IndexKind band,
               memory::SubstrateView& view, const Visitor& visitor) {
  HV_ASSIGN_OR_RETURN(const Counted counted, count(attractor, threshold, band, view, false));
  // Levels are read one at a time, and only up to where the visitor stops; nothing read from the
  // store is held while the visitor runs but the chunks of the current level.
  int32_t rank = 0;
  for (const Level& level : counted.levels) {
    HV_ASSIGN_OR_RETURN(std::vector<Candidate> candidates, read_level(view, counted.key_prefix, level.items));
    for (const Candidate& candidate : candidates) {
      SelectorExtra extra{rank++, level.count};
      if (candidate.read_at_identity) extra.read_at_identity = &candidate.chunk;
      hv::Status st = visitor(candidate.chunk, &extra);
      if (!st.ok()) return st.error().code == hv::Code::Aborted ? hv::Status::Ok() : st;
    }
  }
  return hv::Status::Ok();
}

}  // namespace near_neighbor_search

// ---- NearNeighborSearch ----------------------------------------------------------------------

hv::Result<std::unique_ptr<NearNeighborSearch>> NearNeighborSearch::make(std::optional<uint32_t> threshold,
                                                                         ChunkSelectorPtr attractor) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({attractor->nesting_depth()}));
  return std::make_unique<NearNeighborSearch>(depth, threshold, std::move(attractor));
}

std::string NearNeighborSearch::fmt() const { return "NearNeighborSearch(" + inner().fmt() + ")"; }

hv::Status NearNeighborSearch::select(memory::SubstrateView& view, const Visitor& visitor) const {
  return near_neighbor_search::run(inner(), threshold_, memory::IndexKind::Id, view, visitor);
}

hv::Result<Picked> best_picked(memory::SubstrateView& view, const NearNeighborSearch& search) {
  using namespace near_neighbor_search;
  HV_ASSIGN_OR_RETURN(const Counted counted,
                      count(search.inner(), search.threshold(), memory::IndexKind::Id, view, true));
  // The first level with a stored chunk is the one the search delivers first.
  for (const Level& level : counted.levels) {
    HV_ASSIGN_OR_RETURN(std::vector<Candidate> candidates, read_level(view, counted.key_prefix, level.items));
    if (candidates.empty()) continue;
    size_t best = 0;
    if (candidates.size() > 1) {
      uint64_t most = overlap_with(candidates[0].chunk, counted.codes);
      for (size_t i = 1; i < candidates.size(); ++i) {
        const uint64_t shared = overlap_with(candidates[i].chunk, counted.codes);
        if (shared > most) most = shared, best = i;
      }
    }
    return Picked{std::move(candidates[best].chunk), SelectorExtra{static_cast<int32_t>(best), level.count}};
  }
  return nothing_picked();
}

hv::Result<describe::ChunkSelectorProto> NearNeighborSearch::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription attractor, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kNear;
  record.near = describe::chunk_selector_proto::NearNeighborSearch{threshold_, std::move(attractor)};
  return record;
}

// ---- Similar ---------------------------------------------------------------------------------

hv::Result<std::unique_ptr<Similar>> Similar::make(ChunkSelectorPtr attractor) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({attractor->nesting_depth()}));
  return std::make_unique<Similar>(depth, std::move(attractor));
}

std::string Similar::fmt() const { return "SimilarComposite(" + inner().fmt() + ")"; }

hv::Status Similar::select(memory::SubstrateView& view, const Visitor& visitor) const {
  return near_neighbor_search::run(inner(), std::nullopt, memory::IndexKind::Semantic, view, visitor);
}

hv::Result<describe::ChunkSelectorProto> Similar::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription attractor, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kSimilarComposite;
  record.similar_composite = describe::chunk_selector_proto::NearNeighborSearch{std::nullopt, std::move(attractor)};
  return record;
}

}  // namespace morvenal::select
