// Core calls that can block for long on another process or on the file system (waiting for a
// store's creator, opening the engine, the store's last flush) run with the interpreter lock
// released, so that the process's other Python threads run meanwhile.
//
// What runs without the lock touches no Python object: it is handed plain C++ values, and what it
// returns (or destroys) is C++ alone. A core wait that asks its interruption check
// (base/interruption.h) takes the lock back for a moment to run Python's signal handlers
// (PyErr_CheckSignals, which runs them on the thread that handles signals only): a handler that
// raises (KeyboardInterrupt on Ctrl-C) ends the wait, and its exception is raised in place of the
// call's result.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <utility>

#include "base/interruption.h"
#include "bind/error.h"

namespace morvenal::bind {

// The interpreter lock released from construction to destruction (which takes it back).
class Unlocked {
 public:
  Unlocked() : state_(PyEval_SaveThread()) {}
  ~Unlocked() { PyEval_RestoreThread(state_); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

  // Takes the lock back for a moment to run the signal handlers: true when one raised, its
  // exception then set.
  bool signal_raised();

 private:
  PyThreadState* state_;
};

// Runs `body` with the interpreter lock released and answers what it answered; raises the Python
// exception of a signal handler that interrupted it (PyErrorSet) instead.
template <typename F>
auto without_interpreter_lock(F&& body) {
  std::optional<decltype(body())> result;
  {
    Unlocked unlocked;
    // Off the thread that runs the signal handlers, PyErr_CheckSignals runs none and answers 0.
    hv::InterruptionScope scope([&unlocked] { return unlocked.signal_raised(); });
    result.emplace(body());
  }
  if (PyErr_Occurred()) throw_error_set();
  return std::move(*result);
}

}  // namespace morvenal::bind
