// Lazy selection: a selection run on a pull fiber (base/pull_fiber.h), handing over one pick per
// `next`, never running ahead of its caller.
//
// Each pick is handed over as a copy of its chunk and of its extra, so that the caller can build
// what it needs after the fiber has suspended; nothing else runs on the fiber's stack. Each
// step checks the room left on the fiber's stack first and ends the selection with
// ResourceExhausted rather than running past it. Dropping the selection while it is suspended
// cancels it by value: the pending hand-over returns Aborted and the selection unwinds by
// returning, releasing what it holds, before the drop returns.
#pragma once

#include <memory>
#include <optional>

#include "base/pull_fiber.h"
#include "memory/substrate_view.h"
#include "select/chunk_selector.h"

namespace morvenal::select {

struct LazyPick {
  memory::Chunk chunk;
  std::optional<SelectorExtra> extra;
};

using LazySelection = base::PullFiber<LazyPick>;

// The room a selection step must find left on the fiber's stack: far more than the hand-over and
// the deepest frames of any selector kind below the visitor need.
inline constexpr std::size_t kLazyStepStackMargin = 64 * 1024;

// The selection of `selector` over `view`, not yet started; ResourceExhausted when no fiber stack
// can be obtained. The view must outlive the selection; the selector is dropped with it.
hv::Result<std::unique_ptr<LazySelection>> lazy_selection(std::shared_ptr<const ChunkSelector> selector,
                                                          memory::SubstrateView& view);

}  // namespace morvenal::select
