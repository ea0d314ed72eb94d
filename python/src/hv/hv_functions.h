// Helpers shared by the module-level functions of `hv` (hv_functions_*.cc).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "bind/error.h"
#include "bind/ref.h"
#include "base/hv_error.h"

namespace morvenal::py {

// Unwraps a core result whose refusal is a condition the library states without a code ("model
// mismatch", "Knot: no parts", the Power(0) refusal): ValueError with the message alone.
template <typename T>
T hv_bare(hv::Result<T>&& result) {
  if (!result.ok()) bind::raise_value_error(result.error().message);
  return std::move(result).value();
}
inline void hv_bare(const hv::Status& status) {
  if (!status.ok()) bind::raise_value_error(status.error().message);
}

// The generated message module "morvenal_py.api.v1.hv_pb2" through the interpreter's import.
bind::Ref import_hv_pb2();

// A new message of class `class_name` of the generated module, filled by its "ParseFromString"
// with `encoded` (a bytes object). Any Python error on the way propagates unchanged.
bind::Ref new_pb2_message(const char* class_name, PyObject* encoded);

}  // namespace morvenal::py
