// `RangeSelector`: passes a window of another selection. Picks before `start` are skipped; the
// next `limit` picks are handed over unchanged (with their extras); the first pick past the window
// ends the selection with Aborted "range done", the normal end for `select_all`, `first_picked`
// and lazy iteration. A start below 1 skips nothing; a limit below 1 sets no bound.
#pragma once

#include <cstdint>

#include "select/nested_selector.h"

namespace morvenal::select {

class RangeSelector final : public WrappingSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<RangeSelector>> make(ChunkSelectorPtr inner, int64_t start, int64_t limit);
  // Over parts whose depths gave `depth`.
  RangeSelector(Depth depth, ChunkSelectorPtr inner, int64_t start, int64_t limit)
      : WrappingSelector(depth, std::move(inner)), start_(start), limit_(limit) {}

  // "Range({inner}, {start}, {limit})".
  std::string fmt() const override;
  // The inner selection's result, unchanged.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 20: the inner description, start and limit (their full 64-bit values).
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  int64_t start() const { return start_; }
  int64_t limit() const { return limit_; }

 private:
  int64_t start_;
  int64_t limit_;
};

}  // namespace morvenal::select
