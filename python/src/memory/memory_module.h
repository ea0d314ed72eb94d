// The `memory` submodule: its catalog of classes and functions, and its registration.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "bind/catalog.h"

namespace morvenal::py {

// Every source that defines a `memory` class or function records it here (at load time); the
// registration adds them in the module's fixed order.
bind::Catalog& memory_catalog();

// Builds "morvenal_py.memory" (classes 1 to 7, functions 1 to 26, the two iteration classes,
// functions 27 to 45), adds it to `parent` as `memory` and enters it in `sys.modules`. Throws
// PyErrorSet; a failure leaves the module neither attached nor entered.
void register_memory(PyObject* parent);

}  // namespace morvenal::py
