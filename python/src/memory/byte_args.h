// Byte-string arguments of the memory API.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace morvenal::py {

// A bytes-like object (bytes, bytearray, memoryview, ...) or a sequence of ints from 0 to 255, as
// a byte string. A str, an item that is no int in that range, or anything else is a TypeError
// naming the parameter (when one is given).
std::string read_byte_string(PyObject* object, const char* param);

}  // namespace morvenal::py
