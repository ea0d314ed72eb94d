// The shared, lazily composed core of a composite hypervector.
//
// A `LazyHvCore` is a reference-counted handle; copies share one record holding
//   - the metadata: an `HvCore` shell with the vector's domain, pod, model and exponent;
//   - the cell: the composed core, if any, guarded by a reader-writer lock;
//   - the known stable hash: 0 while no core has been composed or supplied, then that core's
//     hash (computed on the first request, kept from then on, and never reset);
//   - the recipe (optional): composes the core from the composite's own inputs; it is called
//     once per fill and every call returns the same core.
//
// Promises:
//   - `filled` composes at most once per fill, however many threads ask at once;
//   - a recipe that fails (throws) leaves the cell empty, and the failure reaches the caller
//     unchanged; nothing is poisoned, so the next `filled` composes again;
//   - `compact` drops the composed core only when a recipe can compose it again; the known hash
//     survives it, so `stable_hash` needs no recomposition afterwards.
// Locks are taken from a composite inward to its members (a recipe fills its inputs' cells while
// holding its own write lock); the composition tree has no cycles.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>

#include "hv/hv_core.h"

namespace morvenal::hv {

class LazyHvCore {
 public:
  // Composes a fresh core from owned inputs; may be called any number of times.
  using Recipe = std::function<HvCore()>;
  // Read access to a filled cell: the composed core, kept alive for as long as the caller holds
  // it, even if the cell is compacted meanwhile.
  using Filled = std::shared_ptr<const HvCore>;

  // A handle whose cell holds `core` from the start and which has no recipe: it stays filled.
  static LazyHvCore from_core(HvCore core);
  // A handle with an empty cell that `recipe` fills on first use. `metadata` is the shell of the
  // vector to be composed (see `HvCore::metadata`).
  static LazyHvCore with_recipe(HvCore metadata, Recipe recipe);

  // The composed core, composing it first if the cell is empty.
  Filled filled() const;
  // The known stable hash when it is not 0, else the hash of the filled core.
  uint64_t stable_hash() const;
  // The known stable hash, 0 when nothing was composed yet. Never composes.
  uint64_t known_hash() const {
    const uint64_t known = inner_->known_hash.load(std::memory_order_acquire);
    return known != 0 ? known : hash_of_cell();
  }
  // Drops the composed core if a recipe can compose it again.
  void compact() const;

  const HvCore& metadata() const { return inner_->metadata; }
  bool has_recipe() const { return static_cast<bool>(inner_->recipe); }
  // Whether the cell holds a composed core right now (a snapshot; for tests and diagnostics).
  bool is_filled() const;
  // Whether both handles share one record.
  bool shares_with(const LazyHvCore& other) const { return inner_ == other.inner_; }
  // The address of the shared record: one per composed vector, whichever copy asks.
  const void* identity() const { return inner_.get(); }

 private:
  struct Inner {
    HvCore metadata;
    Recipe recipe;
    mutable std::shared_mutex lock;
    std::shared_ptr<const HvCore> cell;  // guarded by `lock`
    std::atomic<uint64_t> known_hash{0};  // 0 or the hash of the composed core
  };
  explicit LazyHvCore(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  // The hash of the composed core, recorded as the known hash; 0 with an empty cell.
  uint64_t hash_of_cell() const;

  std::shared_ptr<Inner> inner_;
};

}  // namespace morvenal::hv
