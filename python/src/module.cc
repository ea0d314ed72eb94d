// Entry point of the extension module `morvenal_py` (multi-phase initialisation).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

int morvenal_exec(PyObject* module) {
  if (PyModule_AddStringConstant(module, "__version__", "5.0.0") < 0) return -1;
  return 0;
}

PyModuleDef_Slot morvenal_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(morvenal_exec)},
    {0, nullptr},
};

PyModuleDef morvenal_module = {
    PyModuleDef_HEAD_INIT,
    "morvenal_py",
    nullptr,
    0,
    nullptr,
    morvenal_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" PyMODINIT_FUNC PyInit_morvenal_py(void) { return PyModuleDef_Init(&morvenal_module); }
