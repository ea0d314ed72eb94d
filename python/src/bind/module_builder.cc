/*
 * Fills extension modules. Every addition goes through `add_object`, which appends the name to the
 * module's `__all__` list and then sets the attribute. Functions are named after the `__name__` of
 * the created function object. Classes are named by the part of `tp_name` after the last dot, and
 * submodules by the last component of their module name. Submodules are also entered into
 * `sys.modules`.
 */
#include "bind/module_builder.h"

#include <cstring>

#include "bind/error.h"

namespace morvenal::bind {

Ref new_module(const char* name) { return check(PyModule_New(name)); }

void add_object(PyObject* module, std::string_view name, PyObject* value) {
  Ref key = check(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  Ref all_ref;
  // Returns a new reference, or null with an error set.
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    // Only a missing attribute is tolerated; any other lookup failure propagates.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_set();
    PyErr_Clear();
    all_ref = check(PyList_New(0));
    // The new list is stored on the module before anything is appended, so appends made through
    // `all_ref` show up in the module's `__all__`.
    if (PyObject_SetAttrString(module, "__all__", all_ref.get()) < 0) throw_error_set();
  } else {
    all_ref = Ref::steal(all);
    if (!PyList_Check(all_ref.get())) {
      raise(PyExc_TypeError, std::string("'") + Py_TYPE(all_ref.get())->tp_name +
                                 "' object cannot be converted to 'PyList' (module __all__)");
    }
  }
  // The name goes into `__all__` before the attribute is set, which keeps `__all__` in order of
  // addition.
  if (PyList_Append(all_ref.get(), key.get()) < 0) throw_error_set();
  if (PyObject_SetAttr(module, key.get(), value) < 0) throw_error_set();
}

void add_int(PyObject* module, std::string_view name, long long value) {
  Ref number = check(PyLong_FromLongLong(value));
  add_object(module, name, number.get());
}

void add_function(PyObject* module, const MethodEntry& entry) {
  entry.prepare(nullptr);
  Ref module_name = check(PyModule_GetNameObject(module));
  // The module is the function's self object, and its name becomes the function's `__module__`.
  Ref function = check(PyCFunction_NewEx(const_cast<PyMethodDef*>(&entry.def), module, module_name.get()));
  Ref name = check(PyObject_GetAttrString(function.get(), "__name__"));
  if (!PyUnicode_Check(name.get())) {
    raise(PyExc_TypeError, std::string("'") + Py_TYPE(name.get())->tp_name + "' object cannot be converted to 'PyString'");
  }
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to `name`, which stays alive until `add_object` returns.
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (text == nullptr) throw_error_set();
  add_object(module, std::string_view(text, static_cast<size_t>(size)), function.get());
}

void add_class(PyObject* module, PyTypeObject* type) {
  const char* name = type->tp_name;
  const char* dot = std::strrchr(name, '.');
  // For example, "pkg.mod.Widget" is added as "Widget", and a name without a dot is used whole.
  add_object(module, dot != nullptr ? dot + 1 : name, reinterpret_cast<PyObject*>(type));
}

void add_submodule(PyObject* parent, PyObject* submodule, const char* key) {
  Ref name = check(PyModule_GetNameObject(submodule));
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (text == nullptr) throw_error_set();
  std::string_view full(text, static_cast<size_t>(size));
  size_t dot = full.rfind('.');
  // For example, the name "pkg.sub" is added to `parent` as "sub".
  add_object(parent, dot == std::string_view::npos ? full : full.substr(dot + 1), submodule);
  Ref sys = check(PyImport_ImportModule("sys"));
  Ref modules = check(PyObject_GetAttrString(sys.get(), "modules"));
  Ref key_object = check(PyUnicode_FromString(key));
  // Under `key`, an import statement finds this very object; `key` need not equal the submodule's
  // `__name__`.
  if (PyObject_SetItem(modules.get(), key_object.get(), submodule) < 0) throw_error_set();
}

}  // namespace morvenal::bind
