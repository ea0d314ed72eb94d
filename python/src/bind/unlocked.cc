/*
 * Briefly retakes the interpreter lock to check pending signals, then releases it.
 */
#include "bind/unlocked.h"

namespace morvenal::bind {

bool Unlocked::signal_raised() {
  PyEval_RestoreThread(state_);
  const bool raised = PyErr_CheckSignals() != 0;
  state_ = PyEval_SaveThread();
  return raised;
}

}  // namespace morvenal::bind
