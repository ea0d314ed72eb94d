/*
 * Reads ints, floats, bools, str and bytes out of Python objects and turns text back into str,
 * raising every failure as a Python error whose text names the parameter. Int reading first
 * reduces the object to an int through as_index, then checks the range. Any error a Python call
 * left set goes through rename_error, which rewrites its text with the argument prefix and throws.
 */
#include "bind/convert.h"

namespace morvenal::bind {

namespace {

std::string prefix(const char* param) {
  // A null parameter name, as for inner sequence items, gives no prefix.
  return param == nullptr ? std::string() : std::string("argument '") + param + "': ";
}

// Re-raises the current Python error with the parameter named in front of its text.
[[noreturn]] void rename_error(const char* param) {
  if (param == nullptr || !PyErr_Occurred()) throw_error_set();
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (PyErr_GivenExceptionMatches(type, PyExc_UnicodeError)) {
    PyErr_Restore(type, value, traceback);  // takes more than a text: passed on unchanged
    throw_error_set();
  }
  // Normalizing makes value an exception instance, so its str() is the message the caller would
  // have seen.
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject* text = value != nullptr ? PyObject_Str(value) : nullptr;
  const char* utf8 = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
  std::string message = prefix(param) + (utf8 != nullptr ? utf8 : "");
  PyErr_Clear();
  Py_XDECREF(text);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  // keep holds the type while raise uses it and drops it when the Ref is destroyed during
  // unwinding.
  Ref keep = Ref::steal(type);
  raise(type, message);
}

[[noreturn]] void raise_overflow(const char* param, const char* width) {
  raise(PyExc_OverflowError, prefix(param) + "int out of range for " + width);
}

// `object` as an int object (itself, or the result of `__index__`).
Ref as_index(PyObject* object, const char* param) {
  // An int object is used as is; anything else must define __index__.
  if (PyLong_Check(object)) return Ref::borrow(object);
  if (!PyIndex_Check(object)) {
    raise(PyExc_TypeError,
          prefix(param) + "'" + _PyType_Name(Py_TYPE(object)) + "' object cannot be interpreted as an integer");
  }
  PyObject* index = PyNumber_Index(object);
  if (index == nullptr) rename_error(param);
  return Ref::steal(index);
}

}  // namespace

void raise_wrong_type(PyObject* object, const char* param, const char* what) {
  raise(PyExc_TypeError, prefix(param) + "expected " + what + ", got " + _PyType_Name(Py_TYPE(object)));
}

long long read_signed(PyObject* object, const char* param, long long min, long long max, const char* width) {
  Ref index = as_index(object, param);
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is also a valid result, so only a set error marks failure; overflow alone sets no error.
  if (value == -1 && PyErr_Occurred()) rename_error(param);
  // For int32_t, 2**31 fits a long long but exceeds max 2147483647, giving OverflowError "int out
  // of range for a signed 32-bit integer".
  if (overflow != 0 || value < min || value > max) raise_overflow(param, width);
  return value;
}

unsigned long long read_unsigned(PyObject* object, const char* param, unsigned long long max, const char* width) {
  Ref index = as_index(object, param);
  int overflow = 0;
  long long small = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (small == -1 && PyErr_Occurred()) rename_error(param);
  // Any negative input is out of range: -5 gives overflow 0 and small -5, a huge negative gives
  // overflow -1.
  if (overflow < 0 || (overflow == 0 && small < 0)) raise_overflow(param, width);
  unsigned long long value = static_cast<unsigned long long>(small);
  // Only values above the long long range reach here: 2**64-1 converts, while 2**64 makes
  // PyLong_AsUnsignedLongLong raise OverflowError, which is cleared and replaced by the width
  // message.
  if (overflow > 0) {
    value = PyLong_AsUnsignedLongLong(index.get());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) rename_error(param);
      PyErr_Clear();
      raise_overflow(param, width);
    }
  }
  if (value > max) raise_overflow(param, width);
  return value;
}

double read_double(PyObject* object, const char* param) {
  // Exact floats skip the call; PyFloat_AsDouble also accepts other objects with __float__ or
  // __index__, such as an int.
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) rename_error(param);
  return value;
}

bool read_bool(PyObject* object, const char* param) {
  if (object == Py_True) return true;
  if (object == Py_False) return false;
  raise_wrong_type(object, param, "bool");
}

std::string_view read_str(PyObject* object, const char* param) {
  if (!PyUnicode_Check(object)) raise_wrong_type(object, param, "str");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) rename_error(param);
  return std::string_view(data, static_cast<size_t>(size));
}

std::span<const uint8_t> read_bytes(PyObject* object, const char* param) {
  if (!PyBytes_Check(object)) raise_wrong_type(object, param, "bytes");
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object)),
                                  static_cast<size_t>(PyBytes_GET_SIZE(object)));
}

Ref sequence_items(PyObject* object, const char* param) {
  // A str is a sequence too but is refused, so a text is never taken as a list of characters.
  if (PyUnicode_Check(object) || !PySequence_Check(object)) raise_wrong_type(object, param, "a sequence");
  // A tuple snapshot, never the caller's list itself: converting an item may run Python code
  // (`__index__`) that changes the list while its items are being read.
  PyObject* fast = PySequence_Tuple(object);
  if (fast == nullptr) rename_error(param);
  return Ref::steal(fast);
}

PyObject* str_to_py(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD through the "replace" handler instead of raising.
  return check(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace")).release();
}

}  // namespace morvenal::bind
