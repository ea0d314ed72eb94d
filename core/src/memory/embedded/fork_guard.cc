#include "memory/embedded/fork_guard.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace morvenal::memory::embedded {

namespace {

std::atomic<bool> forked_child{false};

// Runs at exit in a marked child, before every handler registered before the fork.
void leave_before_engine_teardown(int status, void*) {
  fflush(nullptr);
  _exit(status);
}

// Runs in the child right after the fork, on its only thread.
void on_fork_child() {
  if (forked_child.exchange(true, std::memory_order_acq_rel)) return;  // inherited from an earlier fork
  (void)on_exit(leave_before_engine_teardown, nullptr);
}

}  // namespace

void guard_forks() {
  static std::once_flag once;
  std::call_once(once, [] { (void)pthread_atfork(nullptr, nullptr, on_fork_child); });
}

bool in_forked_child() { return forked_child.load(std::memory_order_acquire); }

hv::HvError forked_child_error() {
  return hv::HvError(hv::Code::FailedPrecondition,
                     "embedded stores can be neither used nor opened in a child forked after this process opened "
                     "one; use the \"spawn\" or \"forkserver\" start method of multiprocessing for workers that "
                     "need them");
}

hv::Status check_not_forked() {
  if (in_forked_child()) return forked_child_error();
  return hv::Status::Ok();
}

}  // namespace morvenal::memory::embedded
