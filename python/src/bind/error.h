// How failures leave the extension.
//
// Inside binding code a Python error travels as the C++ exception `PyErrorSet`: the Python
// error indicator is set first, then `PyErrorSet` unwinds to the entry point (a wrapper made by
// `guard`), which returns the interpreter's failure value. Nothing else crosses an entry point:
// `guard` also turns the core's `InternalError` (a stop) into `SystemError` carrying its fixed
// text, `std::bad_alloc` into `MemoryError`, and any other C++ exception into `SystemError`, so
// no stop ever ends the process.
//
// Core errors (`hv::HvError`) reach Python in one of two ways, chosen by the calling API:
// `ValueError` with the error's full text (the hv API), or the module's `HvError` exception with
// the attributes `code`, `reason` and `message` (the memory API and the NLP entry function).
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "bind/ref.h"
#include "base/hv_error.h"

namespace morvenal::bind {

// Thrown after a Python error has been set.
struct PyErrorSet {};

// Throws `PyErrorSet` for the Python error already set.
[[noreturn]] void throw_error_set();
// Sets a Python exception of `type` with `text` and throws `PyErrorSet`.
[[noreturn]] void raise(PyObject* type, std::string_view text);
// Sets the Python exception of the current C++ exception (called inside a catch-all).
void set_error_from_current_exception() noexcept;

// The exception type `morvenal_py.PyHvError` (base `Exception`), created on first use and kept
// for the life of the process; later calls return the same object (borrowed).
PyObject* hv_error_type();
// A ready-to-raise `HvError` exception instance for a core error: its only argument is the
// full text ("NotFound: message"), then `code` (int), `reason` (str) and `message` (str) are
// set; a failure to set one of these attributes is ignored.
Ref to_py_hv_err(const hv::HvError& error);

// `ValueError` with the core error's full text (code name, ": ", message).
[[noreturn]] void raise_value_error(const hv::HvError& error);
// `ValueError` with a text of its own (conditions the core refuses without a code, or checks
// made by the binding functions).
[[noreturn]] void raise_value_error(std::string_view text);
// The module's `HvError` exception for a core error.
[[noreturn]] void raise_hv_error(const hv::HvError& error);

// Unwraps a core result for the hv API (error -> ValueError with the full text).
template <typename T>
T hv_value(hv::Result<T>&& result) {
  if (!result.ok()) raise_value_error(result.error());
  return std::move(result).value();
}
inline void hv_check(const hv::Status& status) {
  if (!status.ok()) raise_value_error(status.error());
}
// Unwraps a core result for the memory API (error -> HvError).
template <typename T>
T mem_value(hv::Result<T>&& result) {
  if (!result.ok()) raise_hv_error(result.error());
  return std::move(result).value();
}
inline void mem_check(const hv::Status& status) {
  if (!status.ok()) raise_hv_error(status.error());
}

// Runs `body` at an entry point: its result, or `failure` with the Python error set.
template <typename R, typename F>
R guard(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const PyErrorSet&) {
    return failure;
  } catch (...) {
    set_error_from_current_exception();
    return failure;
  }
}

}  // namespace morvenal::bind
