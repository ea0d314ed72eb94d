#include "memory/embedded/gc_thread.h"

namespace morvenal::memory::embedded {

hv::Result<std::unique_ptr<GcThread>> GcThread::start(std::shared_ptr<Engine> engine, std::chrono::seconds interval) {
  std::unique_ptr<GcThread> gc(new GcThread(std::move(engine), interval));
  try {
    gc->thread_ = std::thread([raw = gc.get()] { raw->run(); });
  } catch (...) {
    return hv::HvError(hv::Code::Internal, "failed to spawn thread");
  }
  return gc;
}

GcThread::~GcThread() { stop(); }

void GcThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GcThread::run() noexcept {
  try {
    while (true) {
      const auto deadline = std::chrono::steady_clock::now() + interval_;
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, deadline, [this] { return stop_; })) return;
      }
      // A failure of one partition does not keep the other from being compacted.
      (void)engine_->major_compact(engine_->items());
      (void)engine_->major_compact(engine_->index());
      cycles_.fetch_add(1, std::memory_order_acq_rel);
    }
  } catch (...) {
    // The loop ends; the store goes on without background compaction.
  }
}

}  // namespace morvenal::memory::embedded
