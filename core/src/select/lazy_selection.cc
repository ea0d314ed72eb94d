#include "select/lazy_selection.h"

#include <utility>

#include "base/stack_room.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<LazySelection>> lazy_selection(std::shared_ptr<const ChunkSelector> selector,
                                                          memory::SubstrateView& view) {
  return LazySelection::make([selector = std::move(selector), &view](const LazySelection::Yield& yield) -> hv::Status {
    HV_TRY(base::check_stack_room(kLazyStepStackMargin));
    // Each step goes on only while the view can still be read, as the selection's start required
    // (between two picks the process may have forked): otherwise the selection ends with the
    // view's error, whatever the selector makes of its visitor's failure, and hands over nothing.
    hv::Status unusable = hv::Status::Ok();
    hv::Status selected = selector->select(view, [&](const memory::Chunk& chunk, const SelectorExtra* extra) -> hv::Status {
      if (!unusable.ok()) return unusable;
      HV_TRY(base::check_stack_room(kLazyStepStackMargin));
      LazyPick pick{chunk, extra != nullptr ? std::optional(*extra) : std::nullopt};
      HV_TRY(yield(std::move(pick)));
      unusable = view.usable();
      return unusable;
    });
    return unusable.ok() ? selected : unusable;
  });
}

}  // namespace morvenal::select
