/*
 * Reads a callable's signature from the first line of its docstring and matches call arguments to
 * it. The constructor parses without the interpreter and only records problems. `prepare` reports
 * those problems, checks the C++ arity, and creates the interned names and default objects once.
 * `parse` then maps each fast call's positional and keyword arguments into slots. Slots exclude
 * the "*name" parameter, and `slot_param` converts a slot index back to a parameter index.
 */
#include "bind/signature.h"

#include <cstring>
#include <string_view>

#include "bind/error.h"

namespace morvenal::bind {

namespace {

// Only spaces are trimmed; tabs or newlines inside the list stay part of an item.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Accepts ASCII identifiers only, so a non-ASCII parameter name is reported as bad.
bool is_identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

CallSpec::CallSpec(const char* doc) : doc_(doc) {
  std::string_view text(doc);
  size_t open = text.find('(');
  // The first ")\n--\n\n" ends the signature. The newline check below rejects a signature that
  // spans more than one line.
  size_t close = text.find(")\n--\n\n");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      text.substr(0, close).find('\n') != std::string_view::npos) {
    parse_error_ = "docstring has no signature line";
    return;
  }
  name_ = std::string(text.substr(0, open));
  if (!is_identifier(name_)) parse_error_ = "bad callable name";
  // The text between the parentheses, for example "a, *xs, b=1" for "f(a, *xs, b=1)".
  std::string_view list = text.substr(open + 1, close - open - 1);
  bool keyword_only = false;
  bool first = true;
  // Splits on commas. The last item has no comma after it, so `list` becomes empty and the loop
  // ends.
  while (!trim(list).empty()) {
    size_t comma = list.find(',');
    std::string_view item = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    bool was_first = std::exchange(first, false);
    // "$self" counts only as the first item. Anywhere else it fails the identifier check because
    // of the '$'.
    if (item == "$self" && was_first) {
      has_self_ = true;
      continue;
    }
    if (item == "*") {
      keyword_only = true;
      continue;
    }
    Param p;
    // Trace for "a, *xs, b=1": `a` gets slot 0 and is positional; `xs` becomes varargs at index 1;
    // `b` is keyword-only in slot 1. That gives `positional_` = 1, `slots_` = 2 and `arity()` = 3.
    if (item.starts_with("*")) {
      item.remove_prefix(1);
      if (varargs_index_ >= 0 || keyword_only) parse_error_ = "misplaced *args";
      p.varargs = true;
      varargs_index_ = static_cast<int>(params_.size());
      keyword_only = true;
    }
    size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      p.default_text = std::string(trim(item.substr(eq + 1)));
      item = trim(item.substr(0, eq));
      // An empty default or a default on "*name" is an error.
      if (p.default_text.empty() || p.varargs) parse_error_ = "bad default";
    }
    if (!is_identifier(item)) parse_error_ = "bad parameter name";
    p.name = std::string(item);
    p.keyword_only = keyword_only && !p.varargs;
    if (!p.varargs) {
      if (!keyword_only) ++positional_;
      ++slots_;
    }
    params_.push_back(std::move(p));
  }
  // `slots_` counts every parameter except "*name", and that is the number of entries `parse`
  // writes.
  if (slots_ > kMaxParams) parse_error_ = "too many parameters";
}

void CallSpec::prepare(const char* owner, int cpp_arity, int cpp_varargs_index) {
  // Yields "Class.name" for methods and just "name" when `owner` is null.
  std::string where = std::string(owner ? owner : "") + (owner ? "." : "") + name_;
  if (!parse_error_.empty()) raise(PyExc_SystemError, "binding of " + where + ": " + parse_error_);
  // This check runs before the `prepared_` early return, so every call revalidates the C++ side
  // even though the Python objects are built only once.
  if (cpp_arity != arity() || cpp_varargs_index != varargs_index_) {
    raise(PyExc_SystemError, "binding of " + where + ": docstring signature does not match the function");
  }
  if (prepared_) return;
  for (Param& p : params_) {
    // Interned names let `parse` match keywords by pointer identity before it falls back to
    // comparing strings.
    p.interned = PyUnicode_InternFromString(p.name.c_str());
    if (p.interned == nullptr) throw_error_set();
    if (p.default_text.empty()) continue;
    const std::string& d = p.default_text;
    if (d == "None") {
      p.default_value = Py_NewRef(Py_None);
    } else if (d == "True") {
      p.default_value = Py_NewRef(Py_True);
    } else if (d == "False") {
      p.default_value = Py_NewRef(Py_False);
    } else {
      // Base 10 only. "42" and "-1" are accepted, while "0x10" or "1.5" fail and are reported as
      // unsupported.
      p.default_value = PyLong_FromString(d.c_str(), nullptr, 10);
      if (p.default_value == nullptr) {
        PyErr_Clear();
        raise(PyExc_SystemError, "binding of " + where + ": unsupported default " + d);
      }
    }
  }
  // Set only once every name and default has been created, so messages use the owner-qualified
  // name.
  qualname_ = where;
  prepared_ = true;
}

// For example: "Foo.bar() got an unexpected keyword argument 'x'".
void CallSpec::type_error(const std::string& text) const { raise(PyExc_TypeError, qualname_ + "() " + text); }

void CallSpec::parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots,
                     VarArgs* rest) const {
  Py_ssize_t filled = nargs;
  // Surplus positional arguments become `rest` when there is a "*name" parameter; otherwise they
  // are a TypeError.
  if (nargs > positional_) {
    if (varargs_index_ < 0) {
      type_error("takes " + std::to_string(positional_) + " positional argument" + (positional_ == 1 ? "" : "s") +
                 " but " + std::to_string(nargs) + (nargs == 1 ? " was" : " were") + " given");
    }
    *rest = VarArgs(args + positional_, static_cast<size_t>(nargs - positional_));
    filled = positional_;
  } else if (rest != nullptr) {
    *rest = VarArgs();
  }
  // Positional parameters precede "*name", so their slot and parameter indices coincide.
  for (Py_ssize_t i = 0; i < filled; ++i) slots[i] = args[i];
  for (int i = static_cast<int>(filled); i < slots_; ++i) slots[i] = nullptr;

  // In a fast call the keyword values follow the positional ones in `args`, so the value for key
  // `j` is `args[nargs + j]`.
  if (kwnames != nullptr) {
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t j = 0; j < count; ++j) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, j);
      int slot = -1;
      for (int k = 0; k < slots_; ++k) {
        if (params_[slot_param(k)].interned == key) {
          slot = k;
          break;
        }
      }
      if (slot < 0) {
        // This fallback handles keyword strings that are not interned. `PyUnicode_Compare` can
        // fail, so the error indicator is checked once after the loop.
        for (int k = 0; k < slots_; ++k) {
          if (PyUnicode_Compare(params_[slot_param(k)].interned, key) == 0) {
            slot = k;
            break;
          }
        }
        if (PyErr_Occurred()) throw_error_set();
      }
      if (slot < 0) {
        const char* text = PyUnicode_AsUTF8(key);
        if (text == nullptr) throw_error_set();
        type_error(std::string("got an unexpected keyword argument '") + text + "'");
      }
      // A slot already filled, for example positionally, makes a second value a TypeError.
      if (slots[slot] != nullptr) {
        type_error("got multiple values for argument '" + params_[slot_param(slot)].name + "'");
      }
      slots[slot] = args[nargs + j];
    }
  }
  for (int k = static_cast<int>(filled); k < slots_; ++k) {
    if (slots[k] != nullptr) continue;
    const Param& p = params_[slot_param(k)];
    // Only parameters without a default are required. Defaults are borrowed from the spec, which
    // keeps owning them.
    if (p.default_value == nullptr) type_error("missing required argument '" + p.name + "'");
    slots[k] = p.default_value;
  }
}

}  // namespace morvenal::bind
