// Conversions between Python objects and C++ values at the parameter and result boundary.
//
// `Arg<P>` converts one parsed argument for a C++ parameter of type `P`:
//   - fixed-width ints (int32_t, uint32_t, int64_t, uint64_t, ...): a Python int (or an object
//     with `__index__`); another type raises TypeError, a value outside the width OverflowError;
//   - double (int or float), bool (exactly bool), std::string_view and std::string (str),
//     std::span<const uint8_t> (bytes), PyObject* (any object, borrowed);
//   - std::optional<X>: None gives nothing, anything else converts as X;
//   - std::vector<X>: any sequence except a str, each item converted as X (X a number type);
//   - const T& / T&: an object of the class of T, held shared / exclusively for the call;
//     const T* / T*: the same, or None (null).
// Every error names the parameter ("argument 'model': ...").
//
// `to_py` turns a C++ result into a new Python object: Ref (as is), bool, ints, double, text
// (str), `Bytes` (bytes), std::optional (None when empty), std::vector (list), std::pair and
// std::tuple (tuple), void (None), and any other type as a new object of its class.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bind/class_spec.h"
#include "bind/error.h"
#include "bind/instance.h"
#include "bind/ref.h"

namespace morvenal::bind {

// A byte-string result.
struct Bytes {
  std::string data;
};

// ---- int, float, bool and str reading (usable on inner items too: `param` may be null) ----

// The int value of `object` within [min, max]; `width` names the range in the overflow text.
long long read_signed(PyObject* object, const char* param, long long min, long long max, const char* width);
unsigned long long read_unsigned(PyObject* object, const char* param, unsigned long long max, const char* width);
double read_double(PyObject* object, const char* param);
bool read_bool(PyObject* object, const char* param);
std::string_view read_str(PyObject* object, const char* param);
std::span<const uint8_t> read_bytes(PyObject* object, const char* param);
// TypeError "argument 'p': expected <what>, got <type name>".
[[noreturn]] void raise_wrong_type(PyObject* object, const char* param, const char* what);

template <typename I>
constexpr const char* int_width_name() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1) return "a signed 8-bit integer";
    else if constexpr (sizeof(I) == 2) return "a signed 16-bit integer";
    else if constexpr (sizeof(I) == 4) return "a signed 32-bit integer";
    else return "a signed 64-bit integer";
  } else {
    if constexpr (sizeof(I) == 1) return "an unsigned 8-bit integer";
    else if constexpr (sizeof(I) == 2) return "an unsigned 16-bit integer";
    else if constexpr (sizeof(I) == 4) return "an unsigned 32-bit integer";
    else return "an unsigned 64-bit integer";
  }
}

// Reads a fixed-width int (TypeError for another type, OverflowError outside the width).
template <std::integral I>
I read_int(PyObject* object, const char* param) {
  if constexpr (std::is_signed_v<I>) {
    return static_cast<I>(read_signed(object, param, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                      int_width_name<I>()));
  } else {
    return static_cast<I>(read_unsigned(object, param, std::numeric_limits<I>::max(), int_width_name<I>()));
  }
}

// ---- parameter conversion ----------------------------------------------------------------

template <typename P>
struct Arg;

template <std::integral I>
  requires(!std::same_as<I, bool>)
struct Arg<I> {
  using Holder = I;
  static Holder load(PyObject* o, const char* param) { return read_int<I>(o, param); }
  static I get(Holder& h) { return h; }
};

template <>
struct Arg<bool> {
  using Holder = bool;
  static Holder load(PyObject* o, const char* param) { return read_bool(o, param); }
  static bool get(Holder& h) { return h; }
};

template <>
struct Arg<double> {
  using Holder = double;
  static Holder load(PyObject* o, const char* param) { return read_double(o, param); }
  static double get(Holder& h) { return h; }
};

template <>
struct Arg<std::string_view> {
  using Holder = std::string_view;  // points into the str object, alive for the call
  static Holder load(PyObject* o, const char* param) { return read_str(o, param); }
  static std::string_view get(Holder& h) { return h; }
};

template <>
struct Arg<std::string> {
  using Holder = std::string;
  static Holder load(PyObject* o, const char* param) { return std::string(read_str(o, param)); }
  static std::string get(Holder& h) { return std::move(h); }
};

template <>
struct Arg<std::span<const uint8_t>> {
  using Holder = std::span<const uint8_t>;
  static Holder load(PyObject* o, const char* param) { return read_bytes(o, param); }
  static Holder get(Holder& h) { return h; }
};

template <>
struct Arg<PyObject*> {
  using Holder = PyObject*;
  static Holder load(PyObject* o, const char*) { return o; }
  static PyObject* get(Holder& h) { return h; }
};

template <typename X>
struct Arg<std::optional<X>> {
  using Holder = std::optional<typename Arg<X>::Holder>;
  static Holder load(PyObject* o, const char* param) {
    if (o == Py_None) return std::nullopt;
    return Arg<X>::load(o, param);
  }
  static std::optional<X> get(Holder& h) {
    if (!h) return std::nullopt;
    return Arg<X>::get(*h);
  }
};

// The items of a sequence argument (a str is refused although it is one); TypeError naming the
// parameter otherwise. The items are borrowed from the returned Ref.
Ref sequence_items(PyObject* object, const char* param);

template <typename X>
  requires(std::is_arithmetic_v<X>)
struct Arg<std::vector<X>> {
  using Holder = std::vector<X>;
  static Holder load(PyObject* o, const char* param) {
    Ref fast = sequence_items(o, param);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    Holder out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(Arg<X>::load(items[i], param));
    return out;
  }
  static std::vector<X> get(Holder& h) { return std::move(h); }
};

// Checks that `o` is an object of the class of T (TypeError naming the parameter otherwise).
template <typename T>
void expect_instance(PyObject* o, const char* param) {
  PyTypeObject* type = type_object<T>();
  if (Py_TYPE(o) != type) raise_wrong_type(o, param, ClassSlot<T>::spec()->name());
}

template <typename T>
  requires std::is_class_v<T>
struct Arg<const T&> {
  using Holder = SharedHold;
  static Holder load(PyObject* o, const char* param) {
    expect_instance<T>(o, param);
    return SharedHold(o);
  }
  static const T& get(Holder& h) { return instance_of<T>(h.object())->value(); }
};

template <typename T>
  requires std::is_class_v<T>
struct Arg<T&> {
  using Holder = ExclusiveHold;
  static Holder load(PyObject* o, const char* param) {
    expect_instance<T>(o, param);
    return ExclusiveHold(o);
  }
  static T& get(Holder& h) { return instance_of<T>(h.object())->value(); }
};

template <typename T>
  requires std::is_class_v<T>
struct Arg<const T*> {
  using Holder = SharedHold;
  static Holder load(PyObject* o, const char* param) {
    if (o == Py_None) return SharedHold();
    expect_instance<T>(o, param);
    return SharedHold(o);
  }
  static const T* get(Holder& h) { return h ? &instance_of<T>(h.object())->value() : nullptr; }
};

template <typename T>
  requires std::is_class_v<T>
struct Arg<T*> {
  using Holder = ExclusiveHold;
  static Holder load(PyObject* o, const char* param) {
    if (o == Py_None) return ExclusiveHold();
    expect_instance<T>(o, param);
    return ExclusiveHold(o);
  }
  static T* get(Holder& h) { return h ? &instance_of<T>(h.object())->value() : nullptr; }
};

// ---- results -----------------------------------------------------------------------------

template <typename>
inline constexpr bool is_optional_v = false;
template <typename X>
inline constexpr bool is_optional_v<std::optional<X>> = true;
template <typename>
inline constexpr bool is_vector_v = false;
template <typename X, typename A>
inline constexpr bool is_vector_v<std::vector<X, A>> = true;
template <typename>
inline constexpr bool is_tuple_like_v = false;
template <typename A, typename B>
inline constexpr bool is_tuple_like_v<std::pair<A, B>> = true;
template <typename... X>
inline constexpr bool is_tuple_like_v<std::tuple<X...>> = true;

PyObject* str_to_py(std::string_view text);

template <typename R>
PyObject* to_py(R&& result) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, Ref>) {
    Ref r = std::forward<R>(result);
    if (!r) throw_error_set();
    return r.release();
  } else if constexpr (std::is_same_v<D, bool>) {
    return Py_NewRef(result ? Py_True : Py_False);
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    return check(PyLong_FromLongLong(result)).release();
  } else if constexpr (std::is_integral_v<D>) {
    return check(PyLong_FromUnsignedLongLong(result)).release();
  } else if constexpr (std::is_floating_point_v<D>) {
    return check(PyFloat_FromDouble(result)).release();
  } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> ||
                       std::is_same_v<D, const char*>) {
    return str_to_py(result);
  } else if constexpr (std::is_same_v<D, Bytes>) {
    return check(PyBytes_FromStringAndSize(result.data.data(), static_cast<Py_ssize_t>(result.data.size()))).release();
  } else if constexpr (is_optional_v<D>) {
    if (!result) return Py_NewRef(Py_None);
    return to_py(*std::forward<R>(result));
  } else if constexpr (is_vector_v<D>) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(result.size())));
    Py_ssize_t i = 0;
    for (auto&& item : result) {
      PyList_SET_ITEM(list.get(), i++, to_py(std::forward<decltype(item)>(item)));
    }
    return list.release();
  } else if constexpr (is_tuple_like_v<D>) {
    constexpr size_t n = std::tuple_size_v<D>;
    Ref tuple = check(PyTuple_New(n));
    [&]<size_t... I>(std::index_sequence<I...>) {
      (PyTuple_SET_ITEM(tuple.get(), I, to_py(std::get<I>(std::forward<R>(result)))), ...);
    }(std::make_index_sequence<n>());
    return tuple.release();
  } else {
    static_assert(std::is_class_v<D>, "no Python form for this result type");
    return wrap<D>(std::forward<R>(result)).release();
  }
}

}  // namespace morvenal::bind
