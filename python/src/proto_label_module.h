// The `proto_label` submodule: the schema's enum label table, read from Python.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace morvenal::py {

// Builds the module "proto_label" (its plain `__name__`), adds it to `parent` as `proto_label`
// and enters it in `sys.modules` under "morvenal_py.proto_label". Throws PyErrorSet.
void register_proto_label(PyObject* parent);

}  // namespace morvenal::py
