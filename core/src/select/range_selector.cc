/*
 * Counts the inner selection's picks in one counter held by the closure. Only picks inside the
 * window are forwarded, and the inner walk is cut short at the first pick past it.
 */
#include "select/range_selector.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<RangeSelector>> RangeSelector::make(ChunkSelectorPtr inner, int64_t start, int64_t limit) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({inner->nesting_depth()}));
  return std::make_unique<RangeSelector>(depth, std::move(inner), start, limit);
}

std::string RangeSelector::fmt() const {
  return "Range(" + inner_->fmt() + ", " + std::to_string(start_) + ", " + std::to_string(limit_) + ")";
}

hv::Status RangeSelector::select(memory::SubstrateView& view, const Visitor& visitor) const {
  // The counter lives only for one `select` call, so every call counts again from zero. Example
  // with start 2 and limit 3: picks 0 and 1 are skipped and picks 2 to 4 are handed over. At pick
  // 5 the test 5 < 5 is false, so the walk aborts.
  int64_t count = 0;
  return inner_->select(view, [&](const memory::Chunk& chunk, const SelectorExtra* extra) -> hv::Status {
    const int64_t c = count++;
    // A start of 0 or below never skips, because the count starts at 0.
    if (c < start_) return hv::Status::Ok();
    // c < start + limit, computed wide so that no start or limit overflows.
    if (limit_ < 1 || static_cast<__int128>(c) < static_cast<__int128>(start_) + limit_) return visitor(chunk, extra);
    return aborted("range done");
  });
}

hv::Result<describe::ChunkSelectorProto> RangeSelector::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription inner, describe_inner());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kRange;
  record.range = describe::chunk_selector_proto::Range{std::move(inner), start_, limit_};
  return record;
}

}  // namespace morvenal::select
