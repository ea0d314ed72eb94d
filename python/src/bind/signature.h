// Call signatures read from docstrings, and the parsing of fast-call arguments against them.
//
// Every function, method and constructor of the extension has a docstring whose first line is
// its Python signature, followed by a line "--" and an empty line ("bind_direct(*operands,
// domain=None, pod=None)\n--\n\n..."). The interpreter shows that line as the callable's text
// signature; `CallSpec` reads the same line for the parameter names, kinds and defaults that
// argument parsing uses, so what Python tools show and what a call accepts cannot drift apart.
//
// Supported forms: a leading "$self" (methods), plain parameters (positional or by keyword),
// one "*name" (the remaining positional arguments) or a bare "*", after which parameters are
// keyword-only, and defaults that are None, True, False or an int literal.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string>
#include <vector>

namespace morvenal::bind {

// The remaining positional arguments of a "*name" parameter (borrowed).
using VarArgs = std::span<PyObject* const>;

// Up to this many named parameters per callable.
inline constexpr int kMaxParams = 16;

class CallSpec {
 public:
  // Reads the signature line of `doc` (no Python needed). A malformed line is recorded and
  // reported by `prepare`.
  explicit CallSpec(const char* doc);

  const char* doc() const { return doc_; }
  const std::string& name() const { return name_; }
  bool has_self() const { return has_self_; }
  // Number of parameters as the C++ function sees them (the "*name" parameter included).
  int arity() const { return static_cast<int>(params_.size()); }
  // Index of the "*name" parameter, or -1.
  int varargs_index() const { return varargs_index_; }
  // Slot (index into the parsed array) of C++ parameter `i` (not the "*name" one).
  int slot_of(int i) const { return varargs_index_ >= 0 && i > varargs_index_ ? i - 1 : i; }
  const char* param_name(int i) const { return params_[i].name.c_str(); }

  // Creates the interned names and default objects, and checks the signature against the
  // C++ parameter list (`arity`, position of a VarArgs parameter, or -1). Needs the interpreter;
  // runs when the owning function or class object is built. Throws PyErrorSet.
  void prepare(const char* owner, int cpp_arity, int cpp_varargs_index);

  // Matches `args` (positional, then the values named by `kwnames`) to the parameters: fills
  // `slots` (one per parameter other than "*name", borrowed; defaults for absent ones) and
  // `rest`. Throws PyErrorSet with a TypeError naming the problem.
  void parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots,
             VarArgs* rest) const;

 private:
  struct Param {
    std::string name;
    std::string default_text;  // empty: required
    bool keyword_only = false;
    bool varargs = false;
    PyObject* interned = nullptr;
    PyObject* default_value = nullptr;
  };

  [[noreturn]] void type_error(const std::string& text) const;
  int slot_param(int slot) const { return varargs_index_ >= 0 && slot >= varargs_index_ ? slot + 1 : slot; }

  const char* doc_;
  std::string name_;
  std::string qualname_;  // "Class.name" for methods, for messages
  std::string parse_error_;
  bool has_self_ = false;
  bool prepared_ = false;
  int varargs_index_ = -1;
  int positional_ = 0;  // parameters that positional arguments fill
  int slots_ = 0;
  std::vector<Param> params_;
};

}  // namespace morvenal::bind
