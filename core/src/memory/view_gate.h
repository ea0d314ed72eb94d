// The lock of the in-memory store: a small atomic gate that admits any number of readers or one
// writer, never waits, and may be released from any thread.
//
// Views hold the gate for their whole life, and every caller runs with the Python interpreter lock
// held, so a request that waited for a view to be dropped could wait forever: a request the gate
// cannot grant at once is refused instead. A Python view object can be finalised on another thread
// than the one that opened it, so release is not tied to a thread (unlike `std::shared_mutex`).
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace morvenal::memory {

class ViewGate {
 public:
  // Take the gate shared (true) unless a writer holds it.
  bool try_read();
  // Take the gate exclusively (true) when nobody holds it.
  bool try_write();
  void release_read();
  void release_write();

  // Readers holding the gate; -1 while a writer holds it.
  int64_t holders() const { return state_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> state_{0};
};

// A granted hold on a gate, released when dropped (on whichever thread drops it).
class GateHold {
 public:
  GateHold() = default;
  GateHold(ViewGate* gate, bool exclusive) : gate_(gate), exclusive_(exclusive) {}
  GateHold(GateHold&& other) noexcept
      : gate_(std::exchange(other.gate_, nullptr)), exclusive_(other.exclusive_) {}
  GateHold& operator=(GateHold&& other) noexcept {
    if (this != &other) {
      release();
      gate_ = std::exchange(other.gate_, nullptr);
      exclusive_ = other.exclusive_;
    }
    return *this;
  }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold() { release(); }

 private:
  void release();

  ViewGate* gate_ = nullptr;
  bool exclusive_ = false;
};

}  // namespace morvenal::memory
