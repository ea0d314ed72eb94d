// A store backend: hands out views and owns the store's generator state and associative index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/hv_error.h"
#include "hv/sparse_operation.h"
#include "memory/associative_index.h"
#include "memory/substrate_view.h"

namespace morvenal::memory {

// Views are owned by the caller and keep the store's state alive while they live.
class Substrate {
 public:
  virtual ~Substrate() = default;

  // The store's sparse operation (model, generator kind, 128-bit seed, seeded generator);
  // producers and the Python API draw fresh seeds and vectors from it.
  virtual hv::SparseOperation& so() = 0;
  // Replaces the seed of the sparse operation (the domain becomes the bare id `seed_hi`, the pod
  // the bare seed `seed_lo`) and seeds a new generator of the same kind with the two words.
  virtual void reseed(uint64_t seed_hi, uint64_t seed_lo) = 0;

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
