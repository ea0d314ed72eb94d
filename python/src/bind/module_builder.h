// Filling modules: every name the extension adds to one of its modules is first appended to
// that module's `__all__` list (created empty when missing; a non-list `__all__` is refused with
// TypeError) and then set as the attribute, so `__all__` lists the names in order of addition.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

#include "bind/class_spec.h"
#include "bind/ref.h"

namespace morvenal::bind {

// A new, empty module object named `name` (no docstring).
Ref new_module(const char* name);

// Appends `name` to the module's `__all__`, then sets the attribute.
void add_object(PyObject* module, std::string_view name, PyObject* value);
// Adds an int constant.
void add_int(PyObject* module, std::string_view name, long long value);
// Creates a built-in function of the module from a table entry and adds it under its
// `__name__`.
void add_function(PyObject* module, const MethodEntry& entry);
// Adds a class object under its Python name.
void add_class(PyObject* module, PyTypeObject* type);
// Adds `submodule` to `parent` under the part of its `__name__` after the last ".", then
// enters it in `sys.modules` under `key`.
void add_submodule(PyObject* parent, PyObject* submodule, const char* key);

}  // namespace morvenal::bind
