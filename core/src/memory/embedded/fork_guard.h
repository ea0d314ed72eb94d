// The embedded store across `fork`.
//
// The engine runs a process-wide pool of background threads. A child forked after the first engine
// was opened inherits the pool's bookkeeping but none of its threads: the engine cannot be used
// there, and its teardown at exit would wait for (or join) threads that do not exist. So, in such a
// child:
// - every operation of the embedded store, inherited stores and views included, and every opening
//   of a store, at any path and even after every store was released before the fork, fail with
//   `forked_child_error` (a child started by "spawn" or "forkserver" is a fresh process and can);
// - dropping an inherited store, view or engine releases nothing of the engine: its threads,
//   handles and files are left to the parent;
// - a normal exit (`exit`, the end of a program) ends the process with its exit status as soon
//   as the exit handlers registered after the fork have run, before the engine's own teardown:
//   the other handlers registered before the fork (static destructors among them) do not run in
//   the child; standard C streams are flushed first.
// The parent is not affected.
#pragma once

#include "base/hv_error.h"

namespace morvenal::memory::embedded {

// Called before an engine is opened: from then on, children forked by this process are marked.
// Idempotent and thread-safe.
void guard_forks();

// Whether this process is a child forked after an engine was opened (in it or in an ancestor).
bool in_forked_child();

// FailedPrecondition "embedded stores can be neither used nor opened in a child forked after this
// process opened one; use the "spawn" or "forkserver" start method of multiprocessing for workers
// that need them".
hv::HvError forked_child_error();

// `forked_child_error` in a forked child, else Ok.
hv::Status check_not_forked();

}  // namespace morvenal::memory::embedded
