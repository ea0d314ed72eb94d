// An owning reference to a Python object: the one way binding code holds a reference.
//
// `Ref` owns exactly one strong reference (or none). Copying adds a reference, destruction drops
// it, `release` hands it to the caller (for returning a new reference to the interpreter).
// Every use needs the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace morvenal::bind {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (may be null).
  static Ref steal(PyObject* object) {
    Ref r;
    r.object_ = object;
    return r;
  }
  // Adds a reference to a borrowed one (may be null).
  static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return steal(object);
  }

  Ref(const Ref& other) : object_(other.object_) { Py_XINCREF(object_); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller; this Ref becomes empty.
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

// Takes over the new reference a C-API call returned; a null result means the call set a Python
// error, which is passed up as `PyErrorSet` (see error.h).
Ref check(PyObject* new_reference);

}  // namespace morvenal::bind
