/*
 * Filters the inner selection down to chunks whose code's domain equals the stored domain. It
 * prints and describes that domain alongside the inner selector.
 */
#include "select/only_domain.h"

#include "select/domain_pod_description.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<OnlyDomain>> OnlyDomain::make(hv::Domain domain, ChunkSelectorPtr inner) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({inner->nesting_depth()}));
  return std::make_unique<OnlyDomain>(depth, std::move(domain), std::move(inner));
}

// The domain is shown by its id in hex only.
std::string OnlyDomain::fmt() const { return "OnlyDomain(" + inner_->fmt() + ", " + hex64(domain_.id) + ")"; }

hv::Status OnlyDomain::select(memory::SubstrateView& view, const Visitor& visitor) const {
  return inner_->select(view, [&](const memory::Chunk& chunk, const SelectorExtra* extra) -> hv::Status {
    // The identity's domain is the code's domain.
    if (!(chunk.code.domain() == domain_)) return hv::Status::Ok();
    return visitor(chunk, extra);
  });
}

hv::Result<describe::ChunkSelectorProto> OnlyDomain::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription inner, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kDomain;
  record.domain = describe::chunk_selector_proto::OnlyDomain{describe_domain(domain_), std::move(inner)};
  return record;
}

}  // namespace morvenal::select
