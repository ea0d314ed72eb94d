#include "select/lazy_selection.h"

#include <utility>

#include "base/stack_room.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<LazySelection>> lazy_selection(std::shared_ptr<const ChunkSelector> selector,
                                                          memory::SubstrateView& view) {
  return LazySelection::make([selector = std::move(selector), &view](const LazySelection::Yield& yield) -> hv::Status {
    HV_TRY(base::check_stack_room(kLazyStepStackMargin));
    return selector->select(view, [&yield](const memory::Chunk& chunk, const SelectorExtra* extra) -> hv::Status {
      HV_TRY(base::check_stack_room(kLazyStepStackMargin));
      LazyPick pick{chunk, extra != nullptr ? std::optional(*extra) : std::nullopt};
      return yield(std::move(pick));
    });
  });
}

}  // namespace morvenal::select
