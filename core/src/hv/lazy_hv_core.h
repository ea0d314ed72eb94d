// The shared, lazily composed core of a composite hypervector.
//
// A `LazyHvCore` is a reference-counted handle; copies share one record holding
//   - the metadata: an `HvCore` shell with the vector's domain, pod, model and exponent;
//   - the cell: the composed core, if any, guarded by a lock held only to read or replace it and
//     while the recipe runs;
//   - the known stable hash: 0 while no core has been composed or supplied, then that core's
//     hash (computed on the first request, kept from then on, and never reset);
//   - the recipe (optional): composes the core from the composite's own inputs (and, when it
//     takes it, the metadata); it is called once per fill and every call returns the same core.
//     It is kept in the record itself, so making a lazy core allocates once.
//
// Promises:
//   - `filled` composes at most once per fill, however many threads ask at once;
//   - a recipe that fails (throws) leaves the cell empty, and the failure reaches the caller
//     unchanged; nothing is poisoned, so the next `filled` composes again;
//   - `compact` drops the composed core only when a recipe can compose it again; the known hash
//     survives it, so `stable_hash` needs no recomposition afterwards.
// Locks are taken from a composite inward to its members (a recipe fills its inputs' cells while
// holding its own lock); the composition tree has no cycles.
//
// A `CompositionTrial` (below) lets a caller find out whether a vector composes without the
// vector, or anything it holds, showing a trace of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "hv/hv_core.h"

namespace morvenal::hv {

class LazyHvCore {
 public:
  // Read access to a filled cell: the composed core, kept alive for as long as the caller holds
  // it, even if the cell is compacted meanwhile.
  using Filled = std::shared_ptr<const HvCore>;

  // A handle whose cell holds `core` from the start and which has no recipe: it stays filled.
  static LazyHvCore from_core(HvCore core);
  // A handle with an empty cell that `recipe` fills on first use. `metadata` is the shell of the
  // vector to be composed (see `HvCore::metadata`). The recipe composes a fresh core from owned
  // inputs, called as `recipe(metadata)` when it takes the shell, else as `recipe()`; it may be
  // called any number of times.
  template <typename F>
  static LazyHvCore with_recipe(HvCore metadata, F recipe) {
    auto inner = std::make_shared<WithRecipe<std::decay_t<F>>>(std::move(recipe));
    inner->metadata = std::move(metadata);
    inner->compose = &WithRecipe<std::decay_t<F>>::run;
    return LazyHvCore(std::move(inner));
  }

  // The composed core, composing it first if the cell is empty (see `CompositionTrial` for how
  // a trial open on this thread takes part).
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
  bool has_recipe() const { return inner_->compose != nullptr; }
  // Whether the cell holds a composed core right now (a snapshot; for tests and diagnostics).
  bool is_filled() const;
  // Whether the cell holds a composed core, or a trial composition running on this thread has
  // composed one for it.
  bool is_composed() const;
  // Whether both handles share one record.
  bool shares_with(const LazyHvCore& other) const { return inner_ == other.inner_; }
  // The address of the shared record: one per composed vector, whichever copy asks.
  const void* identity() const { return inner_.get(); }

 private:
  struct Inner {
    HvCore metadata;
    // Runs the recipe kept beside this record; null without one.
    HvCore (*compose)(const Inner&) = nullptr;
    mutable std::mutex lock;
    std::shared_ptr<const HvCore> cell;  // guarded by `lock`
    std::atomic<uint64_t> known_hash{0};  // 0 or the hash of the composed core
  };
  template <typename F>
  struct WithRecipe final : Inner {
    explicit WithRecipe(F f) : recipe(std::move(f)) {}
    static HvCore run(const Inner& inner) {
      const auto& self = static_cast<const WithRecipe&>(inner);
      if constexpr (std::is_invocable_v<const F&, const HvCore&>) {
        return self.recipe(self.metadata);
      } else {
        return self.recipe();
      }
    }
    F recipe;
  };
  explicit LazyHvCore(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  // The hash of the composed core, recorded as the known hash; 0 with an empty cell.
  uint64_t hash_of_cell() const;

  // What a `CompositionTrial` keeps; one per thread at most.
  friend class CompositionTrial;
  struct TrialState;
  // The trial open on this thread, or null.
  static TrialState*& open_trial();
  // Composes the core into the running trial (the record's lock held, its cell empty).
  Filled compose_on_trial(TrialState& trial) const;
  // Takes the cores that the trial composed into their cells: the cells that the recipe of this
  // record asked for first, innermost first, then this record's, which the trial composed (its
  // lock held, its cell empty).
  Filled take_from_trial(const TrialState& trial) const;

  std::shared_ptr<Inner> inner_;
};

// A trial composition, for an operation that must refuse a vector that cannot be composed before
// it changes anything, while the vectors it is given stay exactly as they were: their cells and
// their known hashes (which decide lazy equality) included.
//
// While `run` runs, `LazyHvCore::filled` of an empty cell composes the core into the trial, not
// into the cell, and `stable_hash` records nothing; the trial remembers each core with the cells
// its recipe asked for. After `run`, until the trial closes, a core composed in earnest is taken
// from the trial when it is there: first the cells its recipe asked for are filled the same way,
// then its own, so every cell ends as a composition in earnest would leave it and nothing is
// composed twice within the operation.
//
// A trial belongs to the thread that opens it; one opened while another is open on the thread
// joins that one, and the outermost closes it. The trial keeps what it composed alive until it
// closes. Shared cells are only read on trial, so the locking rules above are unchanged.
class CompositionTrial {
 public:
  CompositionTrial();
  ~CompositionTrial();
  CompositionTrial(const CompositionTrial&) = delete;
  CompositionTrial& operator=(const CompositionTrial&) = delete;

  // Runs `compose` with compositions on trial; what it throws reaches the caller unchanged.
  void run(const std::function<void()>& compose) const;
  // Whether a trial composition runs on this thread right now.
  static bool running();

 private:
  // Null when this trial joined one already open.
  std::unique_ptr<LazyHvCore::TrialState> own_;
};

}  // namespace morvenal::hv
