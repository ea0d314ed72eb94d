/*
 * Turns one Python argument into a byte string: bytes are copied directly, other buffer exporters
 * are read through a simple buffer view, and other sequences are read item by item as ints from 0
 * to 255; every other object ends in the one TypeError.
 */
#include "memory/byte_args.h"

#include "bind/convert.h"

namespace morvenal::py {

namespace {

constexpr const char* kWhat = "a bytes-like object or a sequence of ints 0-255";

}  // namespace

std::string read_byte_string(PyObject* object, const char* param) {
  if (PyBytes_Check(object)) return std::string(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
  // A str is refused here, ahead of the sequence path it would otherwise enter as a sequence of
  // characters.
  if (PyUnicode_Check(object)) bind::raise_wrong_type(object, param, kWhat);
  if (PyObject_CheckBuffer(object)) {
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) == 0) {
      std::string out(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
      PyBuffer_Release(&view);
      return out;
    }
    // A failed buffer request is not final: its error is dropped and the object is tried as a
    // sequence instead.
    PyErr_Clear();
  }
  if (!PySequence_Check(object)) bind::raise_wrong_type(object, param, kWhat);
  bind::Ref items = bind::sequence_items(object, param);
  const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  std::string out;
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    if (!PyLong_Check(item)) bind::raise_wrong_type(object, param, kWhat);
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
    // Example: [72, 256] fails on its second item, and True passes as 1 because bool is an int
    // subclass.
    if (overflow != 0 || value < 0 || value > 255) bind::raise_wrong_type(object, param, kWhat);
    out.push_back(static_cast<char>(value));
  }
  return out;
}

}  // namespace morvenal::py
