// Table entries that turn plain C++ functions into Python callables.
//
//   method<&f>(doc)          instance method; f's first parameter is the object: `const T&`
//                            (shared hold for the call) or `T&` (exclusive hold); doc "name($self, ...)"
//   static_method<&f>(doc)   static method of a class; doc "name(...)"
//   function<&f>(doc)        module-level function; doc "name(...)"
//   constructor<&f>()        the class's constructor; its signature is the class docstring's
//                            first line; f returns the new value (or a Ref)
//   repr_slot<&f>(), str_slot<&f>()   `__repr__` / `__str__` from `f(const T&)`
//   len_slot<&f>()           `len()` from `f(const T&)` (an unsigned count)
//   getter<&f>(name, doc)    read-only attribute from `f(const T&)` (shared hold for the read)
//
// The remaining parameters of f are converted by `Arg` (convert.h) in order, named by the
// docstring's signature line (a `VarArgs` parameter takes "*name"); the result goes through
// `to_py`. Each call runs in this order: argument parsing and conversion, then the hold on the
// object itself, then f. Zero-parameter callables use the interpreter's no-argument protocol,
// all others the fast-call protocol with keywords.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bind/class_spec.h"
#include "bind/convert.h"
#include "bind/error.h"
#include "bind/signature.h"

namespace morvenal::bind {

template <typename F>
struct FnTraits;
template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
  static constexpr int arity = sizeof...(A);
};

template <typename... A>
constexpr int varargs_position() {
  int index = -1;
  int i = 0;
  ((std::is_same_v<std::remove_cvref_t<A>, VarArgs> ? (index = index < 0 ? i : index, ++i) : ++i), ...);
  return index;
}

template <typename P>
struct ArgOrRest {
  using Holder = typename Arg<P>::Holder;
  static Holder load(const CallSpec& spec, int i, PyObject** slots, VarArgs) {
    return Arg<P>::load(slots[spec.slot_of(i)], spec.param_name(i));
  }
  static decltype(auto) get(Holder& h) { return Arg<P>::get(h); }
};
template <>
struct ArgOrRest<VarArgs> {
  using Holder = VarArgs;
  static Holder load(const CallSpec&, int, PyObject**, VarArgs rest) { return rest; }
  static VarArgs get(Holder& h) { return h; }
};

// Calls `fn(self..., converted args...)` and converts the result.
template <typename R, typename Call>
PyObject* call_and_convert(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return Py_NewRef(Py_None);
  } else {
    return to_py(call());
  }
}

// The hold on a method's own object, chosen by the constness of f's first parameter.
template <typename SelfParam>
struct SelfHold;
template <typename T>
struct SelfHold<const T&> {
  using Hold = SharedHold;
  static const T& get(Hold& h) { return instance_of<T>(h.object())->value(); }
};
template <typename T>
struct SelfHold<T&> {
  using Hold = ExclusiveHold;
  static T& get(Hold& h) { return instance_of<T>(h.object())->value(); }
};

// Records the call signature of a binding; a second, different docstring for the same function is a
// binding mistake reported when the callable is built.
CallSpec* record_spec(CallSpec*& slot, const char* doc, bool& conflict);
void check_binding(CallSpec* spec, bool conflict, const char* owner, bool with_self, int arity, int varargs);

template <typename Fn>
PyCFunction as_cfunction(Fn fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// Where a binding keeps the call signature it recorded, and whether a second, different docstring
// was offered for it. `Binding` makes the slot its own.
template <typename Binding>
struct SpecSlot {
  static CallSpec*& spec() {
    static CallSpec* s = nullptr;
    return s;
  }
  static bool& conflict() {
    static bool c = false;
    return c;
  }
};

// The method-table entry of a binding with a fast-call form and a no-argument form: the no-argument
// form serves when the binding takes no arguments (a method's receiver aside).
template <typename B>
MethodEntry method_entry(const char* doc, int extra_flags) {
  CallSpec* spec = record_spec(B::spec(), doc, B::conflict());
  PyMethodDef def{spec->name().c_str(), nullptr, extra_flags, doc};
  if constexpr (B::kArity == 0) {
    def.ml_meth = as_cfunction(&B::noargs);
    def.ml_flags |= METH_NOARGS;
  } else {
    def.ml_meth = as_cfunction(&B::fastcall);
    def.ml_flags |= METH_FASTCALL | METH_KEYWORDS;
  }
  return MethodEntry{def, &B::prepare};
}

// ---- module functions and static methods ---------------------------------------------------

template <auto Fn>
struct FunctionBinding;
template <typename R, typename... A, R (*Fn)(A...)>
struct FunctionBinding<Fn> : SpecSlot<FunctionBinding<Fn>> {
  using Slot = SpecSlot<FunctionBinding>;
  static constexpr int kArity = sizeof...(A);
  static void prepare(const char* owner) {
    check_binding(Slot::spec(), Slot::conflict(), owner, false, kArity, varargs_position<A...>());
  }

  template <size_t... I>
  static PyObject* run(PyObject** slots, VarArgs rest, std::index_sequence<I...>) {
    const CallSpec& s = *Slot::spec();
    std::tuple<typename ArgOrRest<A>::Holder...> holders{ArgOrRest<A>::load(s, static_cast<int>(I), slots, rest)...};
    return call_and_convert<R>([&]() -> decltype(auto) { return Fn(ArgOrRest<A>::get(std::get<I>(holders))...); });
  }
  static PyObject* fastcall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard<PyObject*>(nullptr, [&] {
      PyObject* slots[kArity > 0 ? kArity : 1];
      VarArgs rest;
      Slot::spec()->parse(args, nargs, kwnames, slots, &rest);
      return run(slots, rest, std::index_sequence_for<A...>());
    });
  }
  static PyObject* noargs(PyObject*, PyObject*) {
    return guard<PyObject*>(nullptr, [&] { return call_and_convert<R>([&]() -> decltype(auto) { return Fn(A()...); }); });
  }
};

template <auto Fn>
MethodEntry function(const char* doc) {
  return method_entry<FunctionBinding<Fn>>(doc, 0);
}
template <auto Fn>
MethodEntry static_method(const char* doc) {
  return method_entry<FunctionBinding<Fn>>(doc, METH_STATIC);
}

// ---- instance methods ---------------------------------------------------------------------

template <auto Fn>
struct MethodBinding;
template <typename R, typename S, typename... A, R (*Fn)(S, A...)>
struct MethodBinding<Fn> : SpecSlot<MethodBinding<Fn>> {
  using Slot = SpecSlot<MethodBinding>;
  static constexpr int kArity = sizeof...(A);
  using Self = SelfHold<S>;
  static void prepare(const char* owner) {
    check_binding(Slot::spec(), Slot::conflict(), owner, true, kArity, varargs_position<A...>());
  }

  template <size_t... I>
  static PyObject* run(PyObject* self, PyObject** slots, VarArgs rest, std::index_sequence<I...>) {
    const CallSpec& s = *Slot::spec();
    std::tuple<typename ArgOrRest<A>::Holder...> holders{ArgOrRest<A>::load(s, static_cast<int>(I), slots, rest)...};
    typename Self::Hold hold(self);
    return call_and_convert<R>(
        [&]() -> decltype(auto) { return Fn(Self::get(hold), ArgOrRest<A>::get(std::get<I>(holders))...); });
  }
  static PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard<PyObject*>(nullptr, [&] {
      PyObject* slots[kArity > 0 ? kArity : 1];
      VarArgs rest;
      Slot::spec()->parse(args, nargs, kwnames, slots, &rest);
      return run(self, slots, rest, std::index_sequence_for<A...>());
    });
  }
  static PyObject* noargs(PyObject* self, PyObject*) {
    return guard<PyObject*>(nullptr, [&] {
      typename Self::Hold hold(self);
      return call_and_convert<R>([&]() -> decltype(auto) { return Fn(Self::get(hold)); });
    });
  }
};

template <auto Fn>
MethodEntry method(const char* doc) {
  return method_entry<MethodBinding<Fn>>(doc, 0);
}

// ---- constructors ---------------------------------------------------------------------------

// Turns a tuple and a dict of arguments into the fast-call form and calls `vectorcall`.
PyObject* call_with_tuple(vectorcallfunc vectorcall, PyObject* callable, PyObject* args, PyObject* kwargs);

template <auto Fn>
struct CtorBinding;
template <typename R, typename... A, R (*Fn)(A...)>
struct CtorBinding<Fn> : SpecSlot<CtorBinding<Fn>> {
  using Slot = SpecSlot<CtorBinding>;
  static constexpr int kArity = sizeof...(A);
  static void set_doc(const char* doc) { record_spec(Slot::spec(), doc, Slot::conflict()); }
  static void prepare(const char* owner) {
    check_binding(Slot::spec(), Slot::conflict(), nullptr, false, kArity, varargs_position<A...>());
  }

  template <size_t... I>
  static PyObject* run(PyObject** slots, VarArgs rest, std::index_sequence<I...>) {
    const CallSpec& s = *Slot::spec();
    std::tuple<typename ArgOrRest<A>::Holder...> holders{ArgOrRest<A>::load(s, static_cast<int>(I), slots, rest)...};
    return to_py(Fn(ArgOrRest<A>::get(std::get<I>(holders))...));
  }
  static PyObject* vectorcall(PyObject*, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return guard<PyObject*>(nullptr, [&] {
      PyObject* slots[kArity > 0 ? kArity : 1];
      VarArgs rest;
      Slot::spec()->parse(args, PyVectorcall_NARGS(nargsf), kwnames, slots, &rest);
      return run(slots, rest, std::index_sequence_for<A...>());
    });
  }
  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return call_with_tuple(&vectorcall, reinterpret_cast<PyObject*>(type), args, kwargs);
  }
};

template <auto Fn>
constexpr CtorEntry constructor() {
  using B = CtorBinding<Fn>;
  return CtorEntry{&B::vectorcall, &B::tp_new, &B::set_doc, &B::prepare};
}

// ---- slots ----------------------------------------------------------------------------------

template <auto Fn>
struct UnarySlot;
template <typename R, typename S, R (*Fn)(S)>
struct UnarySlot<Fn> {
  static PyObject* call(PyObject* self) {
    return guard<PyObject*>(nullptr, [&] {
      typename SelfHold<S>::Hold hold(self);
      return to_py(Fn(SelfHold<S>::get(hold)));
    });
  }
};

template <auto Fn>
struct LenSlot;
template <typename R, typename S, R (*Fn)(S)>
struct LenSlot<Fn> {
  static Py_ssize_t call(PyObject* self) {
    return guard<Py_ssize_t>(-1, [&] {
      typename SelfHold<S>::Hold hold(self);
      return static_cast<Py_ssize_t>(Fn(SelfHold<S>::get(hold)));
    });
  }
};

template <auto Fn>
struct GetterBinding;
template <typename R, typename S, R (*Fn)(S)>
struct GetterBinding<Fn> {
  static PyObject* get(PyObject* self, void*) {
    return guard<PyObject*>(nullptr, [&] {
      typename SelfHold<S>::Hold hold(self);
      return to_py(Fn(SelfHold<S>::get(hold)));
    });
  }
};

template <auto Fn>
GetterEntry getter(const char* name, const char* doc) {
  return GetterEntry{PyGetSetDef{name, &GetterBinding<Fn>::get, nullptr, doc, nullptr}};
}

template <auto Fn>
SlotEntry len_slot() {
  return SlotEntry{Py_sq_length, reinterpret_cast<void*>(&LenSlot<Fn>::call)};
}
template <auto Fn>
SlotEntry repr_slot() {
  return SlotEntry{Py_tp_repr, reinterpret_cast<void*>(&UnarySlot<Fn>::call)};
}
template <auto Fn>
SlotEntry str_slot() {
  return SlotEntry{Py_tp_str, reinterpret_cast<void*>(&UnarySlot<Fn>::call)};
}

}  // namespace morvenal::bind
