// The layout of every object of the extension's classes: a header with the borrow flag and the
// creating thread, then one owned C++ value.
//
// Borrow flags: a call that only reads an object holds it shared for the length of the call, a
// call that changes it holds it exclusively. A conflicting request never waits: it fails at once
// with RuntimeError "Already borrowed" (exclusive access refused) or "Already mutably borrowed"
// (shared access refused). Converters that merely try a form use `try_shared`, which treats an
// object they cannot borrow as not matching.
//
// Thread binding: objects of a class declared thread-bound remember the thread that created
// them; every access from another thread is refused with RuntimeError, and such an object
// dropped on another thread is freed without releasing its value (reported as unraisable).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "bind/error.h"
#include "bind/ref.h"

namespace morvenal::bind {

struct InstanceHeader {
  PyObject_HEAD
  // 0: free; n > 0: n shared holds; -1: held exclusively.
  int32_t borrow;
  // Non-zero for thread-bound classes: the creating thread's identifier.
  unsigned long owner_thread;
};

template <typename T>
struct Instance {
  static_assert(alignof(T) <= 16, "values are stored inline after the object header");
  InstanceHeader header;
  alignas(T) unsigned char storage[sizeof(T)];

  T& value() { return *std::launder(reinterpret_cast<T*>(storage)); }
};

template <typename T>
Instance<T>* instance_of(PyObject* object) {
  return reinterpret_cast<Instance<T>*>(object);
}

// Refuses an access to a thread-bound object from another thread (RuntimeError).
void check_thread(PyObject* object);
inline void check_thread_fast(PyObject* object) {
  auto* h = reinterpret_cast<InstanceHeader*>(object);
  if (h->owner_thread != 0 && h->owner_thread != PyThread_get_thread_ident()) check_thread(object);
}

[[noreturn]] void raise_already_borrowed();
[[noreturn]] void raise_already_mutably_borrowed();

// A shared hold on an object for the length of a call.
class SharedHold {
 public:
  SharedHold() = default;
  explicit SharedHold(PyObject* object) : header_(reinterpret_cast<InstanceHeader*>(object)) {
    check_thread_fast(object);
    if (header_->borrow < 0) {
      header_ = nullptr;
      raise_already_mutably_borrowed();
    }
    ++header_->borrow;
  }
  SharedHold(SharedHold&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}
  // Releases the hold this one had and takes over the other's.
  SharedHold& operator=(SharedHold&& other) noexcept {
    if (this != &other) {
      if (header_ != nullptr) --header_->borrow;
      header_ = std::exchange(other.header_, nullptr);
    }
    return *this;
  }
  ~SharedHold() {
    if (header_ != nullptr) --header_->borrow;
  }
  PyObject* object() const { return reinterpret_cast<PyObject*>(header_); }

  // Takes a shared hold if the object is free or shared; otherwise an empty hold.
  static SharedHold try_take(PyObject* object) {
    SharedHold hold;
    auto* h = reinterpret_cast<InstanceHeader*>(object);
    if (h->borrow < 0) return hold;
    check_thread_fast(object);
    ++h->borrow;
    hold.header_ = h;
    return hold;
  }
  explicit operator bool() const { return header_ != nullptr; }

 private:
  InstanceHeader* header_ = nullptr;
};

// An exclusive hold on an object for the length of a call.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(PyObject* object) : header_(reinterpret_cast<InstanceHeader*>(object)) {
    check_thread_fast(object);
    if (header_->borrow != 0) {
      header_ = nullptr;
      raise_already_borrowed();
    }
    header_->borrow = -1;
  }
  ExclusiveHold() = default;
  ExclusiveHold(ExclusiveHold&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}
  ExclusiveHold& operator=(ExclusiveHold&&) = delete;
  ~ExclusiveHold() {
    if (header_ != nullptr) header_->borrow = 0;
  }
  PyObject* object() const { return reinterpret_cast<PyObject*>(header_); }

  // Takes an exclusive hold if the object is free; otherwise an empty hold.
  static ExclusiveHold try_take(PyObject* object) {
    ExclusiveHold hold;
    auto* h = reinterpret_cast<InstanceHeader*>(object);
    if (h->borrow != 0) return hold;
    check_thread_fast(object);
    h->borrow = -1;
    hold.header_ = h;
    return hold;
  }
  explicit operator bool() const { return header_ != nullptr; }

 private:
  InstanceHeader* header_ = nullptr;
};

}  // namespace morvenal::bind
