// The background compaction thread of an embedded store.
//
// It major-compacts the items partition and then the index partition one interval after it
// starts and then one interval after the end of each previous cycle (measured on the monotonic
// clock), so the expiry filter reclaims expired cells. A failed compaction is skipped until the
// next cycle. Stopping is checked before every wait and before every cycle, and wakes a waiting
// thread at once; a stop requested during a cycle takes effect after it. Nothing escapes the
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/hv_error.h"
#include "memory/embedded/engine.h"

namespace morvenal::memory::embedded {

class GcThread {
 public:
  // Starts the thread with its own handle to the engine. A thread the system cannot start is
  // Internal "failed to spawn thread".
  static hv::Result<std::unique_ptr<GcThread>> start(std::shared_ptr<Engine> engine, std::chrono::seconds interval);

  // Stops and joins the thread.
  ~GcThread();
  GcThread(const GcThread&) = delete;
  GcThread& operator=(const GcThread&) = delete;

  // Sets the stop flag, wakes the thread and waits for it to end. Idempotent.
  void stop();
  // Completed compaction cycles (both partitions attempted).
  uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }

 private:
  GcThread(std::shared_ptr<Engine> engine, std::chrono::seconds interval)
      : engine_(std::move(engine)), interval_(interval) {}
  void run() noexcept;

  std::shared_ptr<Engine> engine_;
  std::chrono::seconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<uint64_t> cycles_{0};
  std::thread thread_;
};

}  // namespace morvenal::memory::embedded
