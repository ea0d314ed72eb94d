/*
 * Creates the in-memory store and hands out its views, each taking a hold on the shared state's
 * gate before it is built. Read views ask for a shared grant, while mutable views and `disconnect`
 * ask for an exclusive one. A refused try returns FailedPrecondition from `held` at once and
 * changes nothing. The hold is moved into the view, so the gate stays held while that view lives.
 */
#include "memory/in_memory_substrate.h"

#include "hv/env.h"
#include "memory/in_memory_view.h"
#include "memory/key_layout.h"

namespace morvenal::memory {

namespace {
// `by` names what blocks the request: a read view is refused only by a mutable view, and an
// exclusive request by any view.
hv::HvError held(const char* by) {
  return hv::HvError(hv::Code::FailedPrecondition, std::string("in-memory store is held by an open ") + by);
}
}  // namespace

hv::Result<std::unique_ptr<InMemorySubstrate>> InMemorySubstrate::create(hv::Model model, uint64_t seed_hi,
                                                                         uint64_t seed_lo) {
  HV_TRY(validate_index_realm(model, 0));
  return std::unique_ptr<InMemorySubstrate>(new InMemorySubstrate(model, hv::env::flag_rng(), seed_hi, seed_lo));
}

void InMemorySubstrate::reseed(uint64_t seed_hi, uint64_t seed_lo) {
  // Only the seeds change; the model and generator kind are taken from the current operation.
  so_ = hv::SparseOperation(so_.model(), so_.rng_hint(), seed_hi, seed_lo);
}

hv::Result<std::unique_ptr<SubstrateView>> InMemorySubstrate::new_view(std::optional<int32_t>) {
  if (!state_->gate.try_read()) return held("mutable view");
  GateHold hold(&state_->gate, false);
  return std::unique_ptr<SubstrateView>(new InMemoryView(state_, std::move(hold)));
}

hv::Result<std::unique_ptr<SubstrateMutableView>> InMemorySubstrate::new_mutable_view(std::optional<int32_t> session) {
  if (!state_->gate.try_write()) return held("view");
  GateHold hold(&state_->gate, true);
  return std::unique_ptr<SubstrateMutableView>(new InMemoryMutableView(state_, std::move(hold), session));
}

hv::Status InMemorySubstrate::disconnect() {
  if (!state_->gate.try_write()) return held("view");
  // The exclusive grant is wrapped in `hold` only for the clear, so it ends with this call.
  GateHold hold(&state_->gate, true);
  state_->clear();
  return hv::Status::Ok();
}

}  // namespace morvenal::memory
