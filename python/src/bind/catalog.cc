/*
 * Checks a catalog's recorded names against the module's orders and adds recorded classes and
 * functions to a module. Both adders walk a caller-given order and look each name up in the maps
 * filled at load time, so the order fixes the sequence and the maps fix what is present.
 */
#include "bind/catalog.h"

#include <set>

#include "bind/error.h"
#include "bind/module_builder.h"

namespace morvenal::bind {

namespace {

template <typename Map>
void check_order(const Map& recorded, std::span<const char* const> order, const char* what) {
  // Duplicate names in the order collapse here; only membership is checked.
  std::set<std::string> known(order.begin(), order.end());
  for (const auto& [name, value] : recorded) {
    if (!known.count(name)) raise(PyExc_SystemError, std::string(what) + " " + name + " has no place in the module order");
  }
}

}  // namespace

void Catalog::check_complete(std::span<const char* const> class_order,
                             std::span<const char* const> function_order) const {
  check_order(classes_, class_order, "class");
  check_order(functions_, function_order, "function");
}

void Catalog::add_classes(PyObject* module, std::span<const char* const> order) const {
  for (const char* name : order) {
    auto it = classes_.find(name);
    // Calling the recorded getter yields the type object, which may be created at this point.
    if (it != classes_.end()) add_class(module, it->second());
  }
}

void Catalog::add_functions(PyObject* module, std::span<const char* const> order) const {
  for (const char* name : order) {
    auto it = functions_.find(name);
    if (it != functions_.end()) add_function(module, it->second);
  }
}

}  // namespace morvenal::bind
