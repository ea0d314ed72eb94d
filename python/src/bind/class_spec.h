// Python classes for C++ value types.
//
// A class is described once, when the library is loaded, by a `Class<T>` object: its Python
// name, its docstring (whose first line is the constructor signature, if it has a constructor),
// the constructor, one table of methods and the slot functions (`__repr__`, `__str__`). The type
// object is created from that description on first use and kept for the life of the process.
//
// Every class is created the same way: named "builtins.<Name>" (so `__module__` is "builtins"),
// base `object`, final (cannot be subclassed), immutable, instances without attribute
// dictionary and without weak-reference slot, constructed through the fast vectorcall protocol;
// a class without constructor cannot be instantiated from Python.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

#include "bind/instance.h"
#include "bind/signature.h"

namespace morvenal::bind {

// One entry of a method table (made by `method<&f>`, `static_method<&f>`, see callable.h).
struct MethodEntry {
  PyMethodDef def;
  void (*prepare)(const char* owner);
};

// The constructor of a class (made by `constructor<&f>`, see callable.h).
struct CtorEntry {
  vectorcallfunc vectorcall = nullptr;
  newfunc tp_new = nullptr;
  void (*set_doc)(const char* doc) = nullptr;
  void (*prepare)(const char* owner) = nullptr;
};

// A type slot (`__repr__`, `__str__`, ...; made by `repr_slot<&f>` and friends).
using SlotEntry = PyType_Slot;

// One read-only attribute (made by `getter<&f>`, see callable.h).
struct GetterEntry {
  PyGetSetDef def;
};
// The read-only attributes of a class, in order (a separate type keeps the class descriptions'
// overloads apart).
struct Getters {
  std::vector<GetterEntry> list;
};

// A value that holds Python objects and so takes part in garbage collection: `traverse` visits
// every object it holds (as a `tp_traverse` does), `clear` drops them.
template <typename T>
concept Traceable = requires(const T& c, T& m, visitproc visit, void* arg) {
  { c.traverse(visit, arg) } -> std::same_as<int>;
  m.clear();
};

// The garbage-collection hooks of a class, or none.
struct GcHooks {
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
};

class ClassSpec;
PyTypeObject* build_type(const ClassSpec* spec, const char* cpp_name);

// A block of instance methods and slots that several classes carry: one table of entries and one
// set of binding functions. Each class that carries it gets its own descriptors over the same
// entries (after its own block, whose names take precedence). The argument errors of a shared
// method name the method without a class.
class MethodBlock {
 public:
  MethodBlock(std::initializer_list<MethodEntry> methods, std::initializer_list<SlotEntry> slots = {});

 private:
  friend PyTypeObject* build_type(const ClassSpec* spec, const char* cpp_name);
  friend class ClassSpec;

  std::vector<PyMethodDef> methods_;
  std::vector<void (*)(const char*)> prepares_;
  std::vector<PyType_Slot> slots_;
};

// What `build_type` needs of a class.
class ClassSpec {
 public:
  ClassSpec(const char* name, const char* doc, CtorEntry ctor, const std::vector<MethodEntry>& methods,
            std::initializer_list<SlotEntry> slots, bool thread_bound, Py_ssize_t basicsize, destructor dealloc,
            const MethodBlock* shared = nullptr, const Getters& getters = {}, GcHooks gc = {});

  const char* name() const { return name_; }
  bool thread_bound() const { return thread_bound_; }
  bool collected() const { return gc_.traverse != nullptr; }

 private:
  friend PyTypeObject* build_type(const ClassSpec* spec, const char* cpp_name);

  const char* name_;
  std::string full_name_;  // "builtins.<name>"
  const char* doc_;
  CtorEntry ctor_;
  std::vector<PyMethodDef> methods_;  // ends with the null entry
  std::vector<void (*)(const char*)> prepares_;
  std::vector<PyType_Slot> slots_;
  const MethodBlock* shared_;
  std::vector<PyGetSetDef> getsets_;  // ends with the null entry
  GcHooks gc_;
  bool thread_bound_;
  Py_ssize_t basicsize_;
  destructor dealloc_;
};

// Where the Python class of the C++ type `T` is recorded: its description (set when the library
// is loaded) and its type object (created on first use, then kept for the process).
template <typename T>
struct ClassSlot {
  static const ClassSpec*& spec() {
    static const ClassSpec* s = nullptr;
    return s;
  }
  static PyTypeObject*& type() {
    static PyTypeObject* t = nullptr;
    return t;
  }
};

// Creates the type object of a class from its description (null spec: SystemError).
PyTypeObject* build_type(const ClassSpec* spec, const char* cpp_name);

// The Python class of `T`, created on its first use. Throws PyErrorSet.
template <typename T>
PyTypeObject* type_object() {
  PyTypeObject*& slot = ClassSlot<T>::type();
  if (slot != nullptr) return slot;
  PyTypeObject* built = build_type(ClassSlot<T>::spec(), typeid(T).name());
  if (slot == nullptr) {
    slot = built;  // kept for the life of the process
  } else {
    Py_DECREF(built);
  }
  return slot;
}

// Whether `object` is an instance of the Python class of `T` (classes cannot be subclassed).
template <typename T>
bool is_instance(PyObject* object) {
  PyTypeObject* t = ClassSlot<T>::type();
  return t != nullptr && Py_TYPE(object) == t;
}

// The object whose value `value` is (a value of a class object, as handed to a binding).
template <typename T>
PyObject* object_of(const T& value) {
  const auto* storage = reinterpret_cast<const unsigned char*>(&value);
  return reinterpret_cast<PyObject*>(const_cast<unsigned char*>(storage) - offsetof(Instance<T>, storage));
}

// A new object of the class of `T` owning `value`.
template <typename T>
Ref wrap(T value) {
  PyTypeObject* type = type_object<T>();
  // Objects have a fixed size: a plain allocation with the standard header (tp_free releases
  // it), or the collector's allocation for values that hold Python objects.
  PyObject* object;
  if constexpr (Traceable<T>) {
    object = PyObject_GC_New(PyObject, type);
    if (object == nullptr) throw_error_set();
  } else {
    object = static_cast<PyObject*>(PyObject_Malloc(sizeof(Instance<T>)));
    if (object == nullptr) {
      PyErr_NoMemory();
      throw_error_set();
    }
    PyObject_Init(object, type);
  }
  auto* inst = instance_of<T>(object);
  inst->header.borrow = 0;
  inst->header.owner_thread = ClassSlot<T>::spec()->thread_bound() ? PyThread_get_thread_ident() : 0;
  try {
    new (inst->storage) T(std::move(value));
  } catch (...) {
    inst->header.owner_thread = 0;
    Py_TYPE(object)->tp_free(object);
    Py_DECREF(type);
    throw;
  }
  if constexpr (Traceable<T>) PyObject_GC_Track(object);
  return Ref::steal(object);
}

// Whether the values of T are released with the interpreter lock released, for their release
// can block for long (the last flush of a store's engine, the join of its compaction thread).
// Declared true, next to the class's value type and before its class is described, only for a
// value that holds no Python object and whose release calls no Python code.
template <typename T>
inline constexpr bool kReleasedUnlocked = false;

// Releases an object: its value (unless it is dropped on a thread it is not bound to), then
// the memory.
void report_foreign_drop(PyObject* object);
template <typename T>
void dealloc(PyObject* object) {
  if constexpr (Traceable<T>) PyObject_GC_UnTrack(object);
  auto* inst = instance_of<T>(object);
  if (inst->header.owner_thread != 0 && inst->header.owner_thread != PyThread_get_thread_ident()) {
    report_foreign_drop(object);  // the value is left in place until the process ends
  } else if constexpr (kReleasedUnlocked<T>) {
    Py_BEGIN_ALLOW_THREADS
    inst->value().~T();
    Py_END_ALLOW_THREADS
  } else {
    inst->value().~T();
  }
  PyTypeObject* type = Py_TYPE(object);
  type->tp_free(object);
  Py_DECREF(type);
}

// The collector's hooks over `T::traverse` and `T::clear` (objects left on a thread they are
// not bound to keep their value untouched).
template <typename T>
int traverse_value(PyObject* object, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(object));
  return instance_of<T>(object)->value().traverse(visit, arg);
}
template <typename T>
int clear_value(PyObject* object) {
  instance_of<T>(object)->value().clear();
  return 0;
}
template <typename T>
constexpr GcHooks gc_hooks() {
  if constexpr (Traceable<T>) {
    return GcHooks{&traverse_value<T>, &clear_value<T>};
  } else {
    return GcHooks{};
  }
}

// The description of the Python class of `T`; define one per class at namespace scope.
template <typename T>
class Class : public ClassSpec {
 public:
  Class(const char* name, const char* doc, CtorEntry ctor, const std::vector<MethodEntry>& methods,
        std::initializer_list<SlotEntry> slots = {}, bool thread_bound = false)
      : ClassSpec(name, doc, ctor, methods, slots, thread_bound, sizeof(Instance<T>), &dealloc<T>, nullptr, {},
                  gc_hooks<T>()) {
    ClassSlot<T>::spec() = this;
  }
  // A class with read-only attributes.
  Class(const char* name, const char* doc, CtorEntry ctor, const std::vector<MethodEntry>& methods,
        const Getters& getters, std::initializer_list<SlotEntry> slots, bool thread_bound)
      : ClassSpec(name, doc, ctor, methods, slots, thread_bound, sizeof(Instance<T>), &dealloc<T>, nullptr, getters,
                  gc_hooks<T>()) {
    ClassSlot<T>::spec() = this;
  }
  // A class that also carries a shared block of methods and slots.
  Class(const char* name, const char* doc, CtorEntry ctor, const std::vector<MethodEntry>& methods,
        const MethodBlock& shared, std::initializer_list<SlotEntry> slots = {})
      : ClassSpec(name, doc, ctor, methods, slots, false, sizeof(Instance<T>), &dealloc<T>, &shared, {},
                  gc_hooks<T>()) {
    ClassSlot<T>::spec() = this;
  }
};

// For `Class`: no constructor (the class cannot be instantiated from Python).
inline constexpr CtorEntry kNoConstructor{};
// For `Class`: objects are bound to the thread that created them.
inline constexpr bool kThreadBound = true;

}  // namespace morvenal::bind
