// A store backend: hands out views and owns the store's associative index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "hv/hv_error.h"
#include "memory/associative_index.h"
#include "memory/substrate_view.h"

namespace morvenal::memory {

// Views are owned by the caller and keep the store's state alive while they live. The generator
// state operations (`so`, `reseed`) join this interface with the store's sparse operation.
class Substrate {
 public:
  virtual ~Substrate() = default;

  // A new read view. The session (seconds) is kept by stores that use it. A store that cannot grant
  // the view at once refuses it with an error (the in-memory store: FailedPrecondition while a
  // mutable view is open); it never waits.
  virtual hv::Result<std::unique_ptr<SubstrateView>> new_view(std::optional<int32_t> session) = 0;
  // A new mutable view with empty staging; cells staged with expiration 0 get the session rule.
  virtual hv::Result<std::unique_ptr<SubstrateMutableView>> new_mutable_view(std::optional<int32_t> session) = 0;
  // The store's index (both stores always have one).
  virtual AssociativeIndex* index() = 0;
  // A new shared handle to the same index.
  virtual std::shared_ptr<AssociativeIndex> index_arc() = 0;
  // The in-memory store removes every cell; the embedded store does nothing and succeeds.
  virtual hv::Status disconnect() = 0;
};

}  // namespace morvenal::memory
