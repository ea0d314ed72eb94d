// The NLP entry: `_train_parse_response` on the top-level module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace morvenal::py {

// Adds `_train_parse_response` to `module` (the top-level module itself). Throws PyErrorSet.
void register_nlp(PyObject* module);

}  // namespace morvenal::py
