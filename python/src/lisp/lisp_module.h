// The `lisp` submodule: the class `LispEnv`, one Lisp interpreter environment over a store.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace morvenal::py {

// Builds "morvenal_py.lisp" with its class, adds it to `parent` as `lisp` and enters it in
// `sys.modules`. Throws PyErrorSet.
void register_lisp(PyObject* parent);

}  // namespace morvenal::py
