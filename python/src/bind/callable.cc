/*
 * Holds the non-template parts of the bindings: recording a binding's docstring signature,
 * checking it when the owner is prepared, and turning tuple-and-dict calls into the fast-call form
 * that constructors use.
 */
#include "bind/callable.h"

namespace morvenal::bind {

// The first docstring creates the CallSpec; a later one that differs in both pointer and text only
// sets the conflict flag, and check_binding reports it.
CallSpec* record_spec(CallSpec*& slot, const char* doc, bool& conflict) {
  if (slot == nullptr) {
    slot = new CallSpec(doc);  // lives for the process, like the method tables
  } else if (slot->doc() != doc && std::string_view(slot->doc()) != doc) {
    conflict = true;
  }
  return slot;
}

void check_binding(CallSpec* spec, bool conflict, const char* owner, bool with_self, int arity, int varargs) {
  if (conflict) {
    raise(PyExc_SystemError, "binding of " + spec->name() + ": one function bound under two docstrings");
  }
  if (spec->has_self() != with_self) {
    raise(PyExc_SystemError, "binding of " + spec->name() + (with_self ? ": method docstring lacks $self"
                                                                       : ": docstring names $self for a function"));
  }
  spec->prepare(owner, arity, varargs);
}

PyObject* call_with_tuple(vectorcallfunc vectorcall, PyObject* callable, PyObject* args, PyObject* kwargs) {
  return guard<PyObject*>(nullptr, [&] {
    Py_ssize_t npos = PyTuple_GET_SIZE(args);
    Py_ssize_t nkw = kwargs != nullptr ? PyDict_GET_SIZE(kwargs) : 0;
    std::vector<PyObject*> stack(static_cast<size_t>(npos + nkw));
    for (Py_ssize_t i = 0; i < npos; ++i) stack[i] = PyTuple_GET_ITEM(args, i);
    Ref kwnames;
    // Keyword values follow the positional ones on the stack in dict iteration order, with their
    // names at the same offsets in kwnames.
    if (nkw > 0) {
      kwnames = check(PyTuple_New(nkw));
      Py_ssize_t pos = 0, j = 0;
      PyObject *key, *value;
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        PyTuple_SET_ITEM(kwnames.get(), j, Py_NewRef(key));
        stack[npos + j] = value;
        ++j;
      }
    }
    PyObject* result = vectorcall(callable, stack.data(), static_cast<size_t>(npos), kwnames.get());
    // A null result means Python has already set an error; it is turned into a thrown error for
    // guard.
    if (result == nullptr) throw_error_set();
    return result;
  });
}

}  // namespace morvenal::bind
