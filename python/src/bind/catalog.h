// The contents of one module, recorded by name when the library is loaded (each source adds its
// own classes and functions) and added to the module in a fixed order at start-up. Lets a
// module's registration order live in one place while its classes and functions are defined in
// the sources of their own areas.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <map>
#include <span>
#include <string>

#include "bind/class_spec.h"

namespace morvenal::bind {

class Catalog {
 public:
  using TypeGetter = PyTypeObject* (*)();

  void record_class(const char* name, TypeGetter type) { classes_[name] = type; }
  void record_function(const MethodEntry& entry) { functions_[entry.def.ml_name] = entry; }

  // Refuses (SystemError) a recorded class or function that has no place in the module's orders.
  void check_complete(std::span<const char* const> class_order, std::span<const char* const> function_order) const;
  // Adds the recorded classes named in `order`, in that order; names not recorded (yet) are
  // skipped.
  void add_classes(PyObject* module, std::span<const char* const> order) const;
  // The same for functions.
  void add_functions(PyObject* module, std::span<const char* const> order) const;

 private:
  std::map<std::string, TypeGetter> classes_;
  std::map<std::string, MethodEntry> functions_;
};

// Records a class or functions in a catalog from a namespace-scope definition:
//   const bind::CatalogEntry kDomainEntry{hv_catalog(), "Domain", &bind::type_object<hv::Domain>};
struct CatalogEntry {
  CatalogEntry(Catalog& catalog, const char* class_name, Catalog::TypeGetter type) {
    catalog.record_class(class_name, type);
  }
  CatalogEntry(Catalog& catalog, std::initializer_list<MethodEntry> functions) {
    for (const MethodEntry& f : functions) catalog.record_function(f);
  }
};

}  // namespace morvenal::bind
