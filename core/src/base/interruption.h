// Lets a long wait inside the library end early when the thread that waits is asked to stop (a
// user pressing Ctrl-C in the program that called the library, say).
//
// The library does not know who asks: a caller installs a check for its own thread
// (`InterruptionScope`), and a wait that can last long on another process or on the file system
// calls `interrupted()` every few milliseconds. A wait that finds the check answering true gives
// up, undoes what it did, and fails with `interruption_error()`. Without a check installed
// nothing is interrupted, so callers that install none never see that error.
#pragma once

#include <functional>

#include "base/hv_error.h"

namespace morvenal::hv {

// Answers whether the waiting thread is to stop waiting. Runs on the waiting thread, inside the
// wait; it may block briefly (to take a lock of its caller's, say).
using InterruptionCheck = std::function<bool()>;

// Installs a check for the calling thread for the scope's lifetime; the check installed before
// is restored at its end.
class InterruptionScope {
 public:
  explicit InterruptionScope(InterruptionCheck check);
  ~InterruptionScope();
  InterruptionScope(const InterruptionScope&) = delete;
  InterruptionScope& operator=(const InterruptionScope&) = delete;

 private:
  InterruptionCheck check_;
  const InterruptionCheck* previous_;
};

// Whether the check installed for the calling thread, if any, asks it to stop.
bool interrupted();

// Cancelled "interrupted": the failure of a call that gave up because its caller asked it to.
HvError interruption_error();

}  // namespace morvenal::hv
