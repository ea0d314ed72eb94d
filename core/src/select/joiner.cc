/*
 * Builds and runs `Joiner`. `make` derives the combined nesting depth from the inner selectors'
 * depths and refuses one past the limit. `select` runs each inner selector only to its first pick
 * and hands those picks on in order.
 */
#include "select/joiner.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<Joiner>> Joiner::make(std::vector<ChunkSelectorPtr> selectors) {
  std::vector<int> depths;
  depths.reserve(selectors.size());
  for (const ChunkSelectorPtr& s : selectors) depths.push_back(s->nesting_depth());
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over(depths));
  return std::make_unique<Joiner>(depth, std::move(selectors));
}

std::string Joiner::fmt() const { return "Joiner(" + std::to_string(selectors_.size()) + ")"; }

hv::Status Joiner::select(memory::SubstrateView& view, const Visitor& visitor) const {
  for (size_t i = 0; i < selectors_.size(); ++i) {
    HV_ASSIGN_OR_RETURN(Picked pick, first_picked(view, *selectors_[i]));
    // The extra carries the inner selector's index, not the inner pick's idx; only the weight is
    // kept. A fresh extra never vouches for a read at identity.
    const SelectorExtra extra{static_cast<int32_t>(i), pick.extra ? pick.extra->weight : 0u};
    // A visitor error, Aborted included, returns before the later inner selectors run.
    HV_TRY(visitor(pick.chunk, &extra));
  }
  return hv::Status::Ok();
}

hv::Result<describe::ChunkSelectorProto> Joiner::to_proto() const {
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kJoiner;
  auto& joiner = record.joiner.emplace();
  joiner.selectors.reserve(selectors_.size());
  for (const ChunkSelectorPtr& s : selectors_) {
    // The first inner description error is returned unchanged and drops the record.
    HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto inner, s->to_proto());
    joiner.selectors.push_back(std::move(inner));
  }
  return record;
}

}  // namespace morvenal::select
