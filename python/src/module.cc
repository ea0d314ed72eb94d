// Entry point of the extension module `morvenal_py` (multi-phase initialisation) and the module
// function that fills the top-level module, step by step in a fixed order. The first failing
// step ends the import with its Python error; what earlier steps added stays in place.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <iterator>

#include "bind/error.h"
#include "bind/module_builder.h"
#include "hv/hv_module.h"
#include "lisp/lisp_module.h"
#include "memory/memory_module.h"
#include "nlp_entry.h"
#include "proto_label_module.h"

namespace morvenal::py {
namespace {

// The status constants, in code order (their values are the core's status codes).
constexpr const char* kReasonNames[] = {
    "REASON_OK",
    "REASON_CANCELLED",
    "REASON_UNKNOWN",
    "REASON_INVALID_ARGUMENT",
    "REASON_DEADLINE_EXCEEDED",
    "REASON_NOT_FOUND",
    "REASON_ALREADY_EXISTS",
    "REASON_PERMISSION_DENIED",
    "REASON_RESOURCE_EXHAUSTED",
    "REASON_FAILED_PRECONDITION",
    "REASON_ABORTED",
    "REASON_OUT_OF_RANGE",
    "REASON_UNIMPLEMENTED",
    "REASON_INTERNAL",
    "REASON_UNAVAILABLE",
    "REASON_DATA_LOSS",
    "REASON_UNAUTHENTICATED",
};
static_assert(std::size(kReasonNames) == hv::kCodeCount);

void fill_module(PyObject* module) {
  // 1. The version.
  bind::Ref version = bind::check(PyUnicode_FromString("5.0.0"));
  bind::add_object(module, "__version__", version.get());
  // 2. The hv submodule.
  register_hv(module);
  // 3. The exception type (one per process).
  bind::add_object(module, "HvError", bind::hv_error_type());
  // 4. The status constants.
  for (int code = 0; code < hv::kCodeCount; ++code) bind::add_int(module, kReasonNames[code], code);
  // 5. The lisp submodule.
  register_lisp(module);
  // 6. The memory submodule.
  register_memory(module);
  // 7. `_train_parse_response` on this module.
  register_nlp(module);
  // 8. The proto_label submodule.
  register_proto_label(module);
}

int morvenal_exec(PyObject* module) {
  return bind::guard<int>(-1, [&] {
    if (!PyModule_Check(module)) {
      bind::raise(PyExc_TypeError, std::string("'") + Py_TYPE(module)->tp_name + "' object cannot be converted to 'PyModule'");
    }
    fill_module(module);
    return 0;
  });
}

PyModuleDef_Slot morvenal_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(morvenal_exec)},
    {0, nullptr},
};

PyModuleDef morvenal_module = {
    PyModuleDef_HEAD_INIT,
    "morvenal_py",
    "",
    0,
    nullptr,
    morvenal_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace morvenal::py

extern "C" PyMODINIT_FUNC PyInit_morvenal_py(void) { return PyModuleDef_Init(&morvenal::py::morvenal_module); }
