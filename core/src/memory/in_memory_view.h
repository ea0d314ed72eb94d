// The views of the in-memory store. A view holds the store's gate from its opening until it is
// dropped: shared for a read view, exclusive for a mutable view, so everything a view reads stays
// stable while it lives and a commit is never seen half-applied.
#pragma once

#include <memory>
#include <optional>

#include "memory/clock.h"
#include "memory/in_memory_state.h"
#include "memory/staged_postings.h"
#include "memory/substrate_view.h"

namespace morvenal::memory {

class InMemoryView final : public SubstrateView {
 public:
  // `hold` is the granted shared hold on `state->gate`.
  InMemoryView(std::shared_ptr<InMemoryState> state, GateHold hold)
      : state_(std::move(state)), hold_(std::move(hold)) {}

  // A read view has no session.
  std::optional<int32_t> session() const override { return std::nullopt; }
  hv::Result<bool> key_exists(std::string_view key) override;
  hv::Result<std::optional<std::string>> get(std::string_view key) override;
  hv::Status scan(const RowColumnSelector& selector, CellConsumer& consumer) override;
  hv::Model model() const override { return state_->model; }
  AssociativeIndex* index() const override { return state_->index.get(); }
  void discard() override {}

  const InMemoryState& state() const { return *state_; }

 private:
  std::shared_ptr<InMemoryState> state_;
  GateHold hold_;  // declared after state_: released before the state can go
};

// Staged state, indexed: the newest ordinary write per key in key order, the bare postings in a
// log (StagedPostings: no heap node per posting; the newest write of a key is in exactly one of
// the two), and the staged deletes as a set, so lookups and merge scans stay logarithmic however
// many cells a view stages, and commit applies the postings in one pass.
class InMemoryMutableView final : public SubstrateMutableView {
 public:
  // `hold` is the granted exclusive hold on `state->gate`.
  InMemoryMutableView(std::shared_ptr<InMemoryState> state, GateHold hold, std::optional<int32_t> session)
      : state_(std::move(state)),
        hold_(std::move(hold)),
        session_(session),
        bare_postings_(apply_session(session, 0) == 0),
        postings_(state_->postings.letter()) {}

  std::optional<int32_t> session() const override { return session_; }
  hv::Result<bool> key_exists(std::string_view key) override;
  hv::Result<std::optional<std::string>> get(std::string_view key) override;
  hv::Status scan(const RowColumnSelector& selector, CellConsumer& consumer) override;
  hv::Model model() const override { return state_->model; }
  AssociativeIndex* index() const override { return state_->index.get(); }
  void discard() override {}

  // Always succeeds.
  hv::Status set(Cell cell) override;
  // `set` of the posting cell (empty value, expiration 0) under a key that
  // `IndexCompactEntryKey::make` gave for this store's model, without building the key bytes.
  hv::Status set_posting(const IndexCompactEntryKey& key);
  // `set_posting` of the key with each of the slots (each fitting the model) in place of its own.
  hv::Status set_postings(const IndexCompactEntryKey& key, std::span<const uint32_t> slots);
  // Stages the deletion of every live key the same scan would deliver (stored or staged). Expired
  // stored cells the walk meets are removed at commit too, without hiding later writes of their key.
  hv::Status del(const RowColumnSelector& selector) override;
  // Removes the staged deletes, then inserts the staged writes whose keys are not deleted. Always
  // succeeds; the view and its hold stay.
  hv::Status commit() override;

  // Whether a staged write or delete has a key that begins with the prefix.
  bool stages_under(std::string_view prefix) const;
  const InMemoryState& state() const { return *state_; }

 private:
  // The value visible under the key in this view, or nothing (deleted, absent or expired).
  std::optional<std::string_view> visible(std::string_view key) const;
  // Stages a bare posting whose key has no staged delete.
  void stage_posting(char band_letter, uint32_t word, uint64_t short_id);

  std::shared_ptr<InMemoryState> state_;
  GateHold hold_;
  std::optional<int32_t> session_;
  bool bare_postings_;  // whether the session leaves a posting's expiration 0
  CellMap writes_;
  StagedPostings postings_;
  bool shaped_writes_ = false;  // whether `writes_` may hold a key of posting shape
  KeySet deletes_;
  KeySet purge_;
};

}  // namespace morvenal::memory
