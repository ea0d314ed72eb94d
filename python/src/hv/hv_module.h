// The `hv` submodule: its catalog of classes and functions, and its registration.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "bind/catalog.h"

namespace morvenal::py {

// Every source that defines an `hv` class or function records it here (at load time); the
// registration adds them in the module's fixed order.
bind::Catalog& hv_catalog();

// Builds "morvenal_py.hv" (constants, classes, functions, in that order), adds it to `parent`
// as `hv` and enters it in `sys.modules`. Throws PyErrorSet.
void register_hv(PyObject* parent);

}  // namespace morvenal::py
