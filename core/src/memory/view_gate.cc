/*
 * Keeps the gate's state in one atomic word: the reader count, or -1 while a writer holds it.
 */
#include "memory/view_gate.h"

namespace morvenal::memory {

bool ViewGate::try_read() {
  int64_t seen = state_.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop retries on the fresh count and stops once a
  // writer made it negative.
  while (seen >= 0) {
    if (state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  }
  return false;
}

bool ViewGate::try_write() {
  int64_t expected = 0;
  return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed);
}

void ViewGate::release_read() { state_.fetch_sub(1, std::memory_order_release); }

void ViewGate::release_write() { state_.store(0, std::memory_order_release); }

void GateHold::release() {
  if (gate_ == nullptr) return;
  if (exclusive_) {
    gate_->release_write();
  } else {
    gate_->release_read();
  }
  // Clearing the gate makes any later release, such as the destructor after a move, do nothing.
  gate_ = nullptr;
}

}  // namespace morvenal::memory
