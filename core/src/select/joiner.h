// `Joiner`: the first pick of each of several selectors, in order: exactly one chunk per inner
// selector, no deduplication; a later pick of an inner selector is never seen.
#pragma once

#include <vector>

#include "select/nested_selector.h"

namespace morvenal::select {

class Joiner final : public NestedSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<Joiner>> make(std::vector<ChunkSelectorPtr> selectors);
  // Over parts whose depths gave `depth`.
  Joiner(Depth depth, std::vector<ChunkSelectorPtr> selectors) : NestedSelector(depth), selectors_(std::move(selectors)) {}

  // "Joiner({n})" with the number of inner selectors.
  std::string fmt() const override;
  // For each inner selector i: its `first_picked`, handed over with the extra {i, the pick's
  // weight or 0}. An inner failure (NotFound "nothing picked" included) ends the selection; the
  // picks already handed over stay handed over. An empty joiner picks nothing and succeeds.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 18: the inner descriptions, in order.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

 private:
  std::vector<ChunkSelectorPtr> selectors_;
};

}  // namespace morvenal::select
