/*
 * Carries failures between C++ and Python. The raising helpers set the Python error indicator
 * first and then throw `PyErrorSet`. `set_error_from_current_exception` turns any other caught C++
 * exception into a Python one. Core errors reach Python either as `ValueError` with their full
 * text or as an instance of an exception type created on first use, with `code`, `reason` and
 * `message` attributes.
 */
#include "bind/error.h"

#include <exception>
#include <mutex>

namespace morvenal::bind {

Ref check(PyObject* new_reference) {
  // A null result means the C-API call failed and has already set the error indicator.
  if (new_reference == nullptr) throw_error_set();
  return Ref::steal(new_reference);
}

void throw_error_set() {
  // Makes sure an exception is always set, so the failure value returned at the entry point never
  // goes out without one.
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "error return without exception set");
  }
  throw PyErrorSet{};
}

void raise(PyObject* type, std::string_view text) {
  // "replace" turns invalid UTF-8 in `text` into replacement characters, so a bad byte still
  // yields a message.
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (message == nullptr) throw_error_set();
  PyErr_SetObject(type, message);
  // `PyErr_SetObject` takes its own reference, so the local one is dropped here.
  Py_DECREF(message);
  throw PyErrorSet{};
}

void set_error_from_current_exception() noexcept {
  try {
    // Rethrows the exception currently being handled, so this must run inside a catch block.
    // `std::bad_alloc` is caught before `std::exception` because it derives from it.
    throw;
  } catch (const PyErrorSet&) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
  } catch (const hv::CompositionRefused& e) {
    // A refused composition shows only the core message, without the code-name prefix.
    PyErr_SetString(PyExc_ValueError, e.error().message.c_str());
  } catch (const hv::InternalError& e) {
    PyErr_SetString(PyExc_SystemError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_SystemError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
  }
}

PyObject* hv_error_type() {
  // Created once per process under the interpreter lock; the creation runs no Python code that
  // could let a second thread in, and a lost race would only drop the second object.
  static PyObject* type = nullptr;
  if (type != nullptr) return type;
  PyObject* created = PyErr_NewExceptionWithDoc(
      "morvenal_py.PyHvError", "HvError(code, reason, message)\n--\n\ngRPC-style error from the core library",
      PyExc_Exception, nullptr);
  if (created == nullptr) throw_error_set();
  if (type == nullptr) {
    type = created;  // kept for the life of the process
  } else {
    Py_DECREF(created);
  }
  return type;
}

namespace {

// Sets one attribute; a failure is dropped, as the exception is still worth raising.
void set_attr_quietly(PyObject* object, const char* name, PyObject* value) {
  if (value == nullptr || PyObject_SetAttrString(object, name, value) < 0) PyErr_Clear();
  Py_XDECREF(value);
}

PyObject* py_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

}  // namespace

Ref to_py_hv_err(const hv::HvError& error) {
  // The code's name, for example "NotFound", which also begins the full text.
  std::string_view reason = hv::code_name(error.code);
  std::string full = error.to_string();
  Ref text = check(py_str(full));
  // The full text is the sole constructor argument, so `str()` of the exception shows it; the
  // attributes are added afterwards.
  Ref instance = check(PyObject_CallOneArg(hv_error_type(), text.get()));
  set_attr_quietly(instance.get(), "code", PyLong_FromLong(static_cast<long>(error.code)));
  set_attr_quietly(instance.get(), "reason", py_str(reason));
  set_attr_quietly(instance.get(), "message", py_str(error.message));
  return instance;
}

void raise_value_error(const hv::HvError& error) { raise(PyExc_ValueError, error.to_string()); }

void raise_value_error(std::string_view text) { raise(PyExc_ValueError, text); }

void raise_hv_error(const hv::HvError& error) {
  Ref instance = to_py_hv_err(error);
  // The instance itself is the exception value, so Python raises this object with its attributes
  // rather than building a new one.
  PyErr_SetObject(hv_error_type(), instance.get());
  throw PyErrorSet{};
}

}  // namespace morvenal::bind
