// `OnlyDomain`: keeps the picks of another selection whose identity lies in one domain (same id,
// same prefix and same name), handing them over unchanged with their extras; others are skipped.
#pragma once

#include "hv/domain.h"
#include "select/nested_selector.h"

namespace morvenal::select {

class OnlyDomain final : public WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<OnlyDomain>> make(hv::Domain domain, ChunkSelectorPtr inner);
  // Over parts whose depths gave `depth`.
  OnlyDomain(Depth depth, hv::Domain domain, ChunkSelectorPtr inner)
      : WrappingSelector(depth, std::move(inner)), domain_(std::move(domain)) {}

  // "OnlyDomain({inner}, 0x{domain id})".
  std::string fmt() const override;
  // The inner selection's result, unchanged.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 21: the domain's description and the inner description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

 private:
  hv::Domain domain_;
};

}  // namespace morvenal::select
