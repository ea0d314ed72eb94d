// `NotFoundLabeler`: hands over the picks of another selection unchanged and turns an empty
// selection into NotFound "nothing picked".
#pragma once

#include "select/nested_selector.h"

namespace morvenal::select {

class NotFoundLabeler final : public WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<NotFoundLabeler>> make(ChunkSelectorPtr inner);
  // Over parts whose depths gave `depth`.
  NotFoundLabeler(Depth depth, ChunkSelectorPtr inner) : WrappingSelector(depth, std::move(inner)) {}

  // "NotFoundLabeler({inner})".
  std::string fmt() const override;
  // The inner selection's error when it fails; NotFound "nothing picked" when it succeeds without a
  // pick; else success.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 19: the inner description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

 private:
};

}  // namespace morvenal::select
