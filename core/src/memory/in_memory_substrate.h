// The store held in process memory under one gate: an ordered map of cells, and bare postings kept
// apart as compact per-slot lists of item ordinals (scans merge the two in key order). Uses the
// shared key layouts, so everything written to it has the same bytes as in the persistent store.
// Nothing is persisted.
//
// Locking: any number of read views, or one mutable view, at a time. A request the gate cannot
// grant at once (a read view while a mutable view is open; a mutable view or `disconnect` while
// any view is open) is refused with FailedPrecondition and changes nothing; nothing ever waits.
// Views keep the store's state alive after the store object is dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "memory/in_memory_state.h"
#include "memory/substrate.h"

namespace morvenal::memory {

class InMemorySubstrate final : public Substrate {
 public:
  // An empty store. Models without key layout (0, 4, 5) fail with the refusal of
  // `validate_index_realm` ("index does not support model {}").
  // The generator is of the process default kind (`env::flag_rng`), seeded with the two words.
  static hv::Result<std::unique_ptr<InMemorySubstrate>> create(hv::Model model, uint64_t seed_hi, uint64_t seed_lo);

  hv::SparseOperation& so() override { return so_; }
  void reseed(uint64_t seed_hi, uint64_t seed_lo) override;

  // The read view ignores the session.
  hv::Result<std::unique_ptr<SubstrateView>> new_view(std::optional<int32_t> session) override;
  hv::Result<std::unique_ptr<SubstrateMutableView>> new_mutable_view(std::optional<int32_t> session) override;
  AssociativeIndex* index() override { return state_->index.get(); }
  std::shared_ptr<AssociativeIndex> index_arc() override { return state_->index; }
  // Removes every cell (items, postings, raw cells).
  hv::Status disconnect() override;

  hv::Model model() const { return state_->model; }

 private:
  InMemorySubstrate(hv::Model model, hv::RngHint hint, uint64_t seed_hi, uint64_t seed_lo)
      : so_(model, hint, seed_hi, seed_lo), state_(std::make_shared<InMemoryState>(model)) {}

  hv::SparseOperation so_;
  std::shared_ptr<InMemoryState> state_;
};

}  // namespace morvenal::memory
