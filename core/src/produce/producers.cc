/*
 * Runs a primary producer and its followers in order against one view and index, keeps only the
 * primary's chunk, and composes their descriptions. The composition's depth is checked once, at
 * construction, over the primary's and every other's depth.
 */
#include "produce/producers.h"

namespace morvenal::produce {

hv::Result<std::unique_ptr<Producers>> Producers::make(ChunkProducerPtr primary, std::vector<ChunkProducerPtr> others) {
  // Primary's depth first, then each other's in order; `nesting_depth_over` decides from all of
  // them.
  std::vector<int> depths{primary->nesting_depth()};
  for (const ChunkProducerPtr& p : others) depths.push_back(p->nesting_depth());
  HV_ASSIGN_OR_RETURN(select::Depth depth, select::nesting_depth_over(depths));
  return std::make_unique<Producers>(depth, std::move(primary), std::move(others));
}

std::string Producers::fmt() const {
  return "Producers(" + primary_->fmt() + ", " + std::to_string(others_.size()) + " others)";
}

hv::Result<memory::Chunk> Producers::produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const {
  HV_ASSIGN_OR_RETURN(memory::Chunk chunk, primary_->produce(view, index));
  // The primary's chunk is already held in a local, so what the others stage afterwards does not
  // change the returned value.
  for (const ChunkProducerPtr& other : others_) HV_TRY(other->produce(view, index));
  return chunk;
}

hv::Result<describe::ChunkProducerProto> Producers::to_proto() const {
  describe::ChunkProducerProto record;
  record.hint = describe::producer_hint::kProducers;
  auto& producers = record.producers.emplace();
  HV_ASSIGN_OR_RETURN(describe::ChunkProducerProto primary, primary_->to_proto());
  producers.primary = std::move(primary);
  producers.others.reserve(others_.size());
  for (const ChunkProducerPtr& other : others_) {
    HV_ASSIGN_OR_RETURN(describe::ChunkProducerProto described, other->to_proto());
    producers.others.push_back(std::move(described));
  }
  return record;
}

}  // namespace morvenal::produce
