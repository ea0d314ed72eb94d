/*
 * Turns each chunk the inner selector picks into at most one stored chunk for the visitor. select
 * checks the index, then builds a fresh PickSampler for each pick. The sampler draws kSamples
 * pseudo-random ON-bit positions from the picked code, seeded by the pick's id hash. At each
 * position it collects posting items from the id band and then the semantic band, and reads each
 * item's stored values through ValueCollector. It hands over the first decoded chunk whose overlap
 * with the picked code reaches kOverlapFloor. All sampler state, including the rejected items,
 * lasts for one pick only.
 */
#include "select/learner_sampler.h"

#include <unordered_set>
#include <vector>

#include "hv/measures.h"
#include "hv/sparse_segmented.h"
#include "memory/associative_index.h"
#include "memory/cell_consumer.h"
#include "memory/helpers.h"
#include "memory/item_memory_key.h"
#include "memory/row_column_selector.h"
#include "select/item_chunks.h"

namespace morvenal::select {

namespace learner_sampler {

// One 64-bit linear step yields four 16-bit windows, taken from the top down: sample i reads bits
// 48-16·(i%4) and up. With b=10 and a window of 0xABCD, the segment is 0xABCD & 0x3FF = 0x3CD. The
// step runs on i=0,4,8,…, before the first window is read, so samples must be drawn in order from
// i=0 for the sequence to repeat.
uint32_t segment_of_sample(uint64_t& state, int i, uint32_t b) {
  if (i % 4 == 0) state = state * kMultiplier + kIncrement;
  const uint32_t window = static_cast<uint32_t>(state >> (48 - 16 * (i % 4))) & 0xFFFF;
  return window & ((uint32_t{1} << b) - 1);
}

}  // namespace learner_sampler

namespace {

// The values of the live cells under a prefix, in key order.
class ValueCollector final : public memory::CellConsumer {
 public:
  bool value_needed() const override { return true; }
  hv::Status consume(memory::Cell cell) override {
    values.push_back(std::move(cell.value));
    return hv::Status::Ok();
  }
  // The borrowed view is copied into an owned string so the value stays readable after the scan
  // returns.
  hv::Status consume_borrowed(std::string_view, std::string_view value, int64_t) override {
    values.emplace_back(value);
    return hv::Status::Ok();
  }
  std::vector<std::string> values;
};

// The sampling of one picked chunk. Scans are finished before the visitor runs.
class PickSampler {
 public:
  PickSampler(memory::SubstrateView& view, std::string key_prefix, const Visitor& visitor)
      : view_(view), key_prefix_(std::move(key_prefix)), visitor_(visitor) {}

  // Ok when the sampling of this pick ended (found, nothing found, or stopped by the visitor).
  hv::Status run(const memory::Chunk& picked, uint32_t b) {
    const hv::SparseSegmented code(picked.code.core());
    uint64_t state = picked.id().stable_hash();
    for (int i = 0; i < learner_sampler::kSamples; ++i) {
      const uint32_t g = learner_sampler::segment_of_sample(state, i, b);
      HV_ASSIGN_OR_RETURN(const uint32_t offset, code.offset(g));
      // The absolute bit position is the segment times 2^b plus the code's offset in it: g=3, b=10
      // and offset 5 give 3077.
      const uint32_t position = (g << b) + offset;
      for (memory::IndexKind band : {memory::IndexKind::Id, memory::IndexKind::Semantic}) {
        hv::Status st = sample(code, band, position);
        // Aborted, whether the visitor's or the sampler's own after a hand-over, ends this pick's
        // sampling with success; any other error ends the whole selection.
        if (!st.ok()) return st.error().code == hv::Code::Aborted ? hv::Status::Ok() : st;
      }
    }
    return hv::Status::Ok();
  }

 private:
  // One band at one position: Aborted once a chunk was handed over (or the visitor stopped).
  hv::Status sample(const hv::SparseSegmented& code, memory::IndexKind band, uint32_t position) {
    // Posting items are gathered in full before any item is scanned, so the index iteration is
    // over before the store is read and before the visitor runs.
    std::vector<uint64_t> items;
    const memory::KeyCallback collect = [&](std::string_view key) {
      if (auto item = memory::posting_key_item(key)) items.push_back(*item);
      return hv::Status::Ok();
    };
    HV_TRY(view_.index()->iterate(view_, band, position, collect));
    for (uint64_t item : items) {
      // An item whose values all fell below the floor at an earlier position or band of this pick
      // is not scanned again.
      if (rejected_.contains(item)) continue;
      ValueCollector cells;
      HV_TRY(view_.scan(memory::PrefixSelector(item_prefix(key_prefix_, item)), cells));
      for (const std::string& value : cells.values) {
        HV_ASSIGN_OR_RETURN(const memory::Chunk candidate, memory::helpers::decode_item_chunk(value));
        HV_ASSIGN_OR_RETURN(const uint32_t shared, hv::hyper_binary::overlap(code, candidate.code));
        // Too little overlap: try the item's next value.
        if (shared < learner_sampler::kOverlapFloor) continue;
        HV_TRY(visitor_(candidate, nullptr));
        // This Aborted status stops the current band and all remaining samples, and run turns it
        // into success.
        return aborted("sampled");
      }
      // Reached only when no value of the item qualified.
      rejected_.insert(item);
    }
    return hv::Status::Ok();
  }

  memory::SubstrateView& view_;
  std::string key_prefix_;
  const Visitor& visitor_;
  std::unordered_set<uint64_t> rejected_;
};

}  // namespace

// The wrapper sits one level above the learner, so a learner already at depth 64 is refused.
hv::Result<std::unique_ptr<LearnerSampler>> LearnerSampler::make(ChunkSelectorPtr learner) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({learner->nesting_depth()}));
  return std::make_unique<LearnerSampler>(depth, std::move(learner));
}

std::string LearnerSampler::fmt() const { return "LearnerSampler(" + inner().fmt() + ")"; }

hv::Status LearnerSampler::select(memory::SubstrateView& view, const Visitor& visitor) const {
  // Checked once, before the inner selector runs, because every pick needs the index for its
  // postings.
  if (view.index() == nullptr) return hv::HvError(hv::Code::FailedPrecondition, "no index");
  return inner().select(view, [&](const memory::Chunk& picked, const SelectorExtra*) -> hv::Status {
    const hv::Model model = view.model();
    HV_ASSIGN_OR_RETURN(std::string key_prefix, memory::ItemMemoryKey::prefix_for(model));
    if (picked.code.model() > model) return hv::HvError(hv::Code::InvalidArgument, "model mismatch");
    PickSampler sampler(view, std::move(key_prefix), visitor);
    // b, the view's offset width, sizes both the segment draw and the position arithmetic.
    return sampler.run(picked, hv::sparsity_bits(model));
  });
}

// A failure to describe the inner selector is returned before any record is built.
hv::Result<describe::ChunkSelectorProto> LearnerSampler::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription inner_record, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kLearnerSampler;
  record.learner_sampler = describe::chunk_selector_proto::LearnerSampler{std::move(inner_record)};
  return record;
}

}  // namespace morvenal::select
