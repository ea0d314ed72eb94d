/*
 * Passes each pick of the inner selection to the visitor unchanged while counting the picks. It
 * reports NotFound when the inner selection succeeds without any pick.
 */
#include "select/not_found_labeler.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<NotFoundLabeler>> NotFoundLabeler::make(ChunkSelectorPtr inner) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({inner->nesting_depth()}));
  return std::make_unique<NotFoundLabeler>(depth, std::move(inner));
}

std::string NotFoundLabeler::fmt() const { return "NotFoundLabeler(" + inner_->fmt() + ")"; }

hv::Status NotFoundLabeler::select(memory::SubstrateView& view, const Visitor& visitor) const {
  uint32_t picks = 0;
  HV_TRY(inner_->select(view, [&](const memory::Chunk& chunk, const SelectorExtra* extra) {
    // Counted before the visitor runs, so a pick the visitor rejects still counts.
    ++picks;
    return visitor(chunk, extra);
  }));
  // Reached only when the inner selection succeeds; any error it returns leaves earlier through
  // HV_TRY.
  if (picks == 0) return nothing_picked();
  return hv::Status::Ok();
}

hv::Result<describe::ChunkSelectorProto> NotFoundLabeler::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription inner, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kNotFound;
  record.not_found = describe::chunk_selector_proto::NotFoundLabeller{std::move(inner)};
  return record;
}

}  // namespace morvenal::select
