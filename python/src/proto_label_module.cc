/*
 * Exposes the schema's enum label table to Python as a submodule named `proto_label` with two
 * functions. enum_label looks up one value's label, and enum_labels lists every (value, label)
 * pair of an enum. Each wrapper calls the matching lookup in proto_label and returns None when the
 * lookup finds nothing. Otherwise it copies the found entries into pairs, which the binding layer
 * returns as Python tuples.
 */
#include "proto_label_module.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bind/callable.h"
#include "bind/module_builder.h"
#include "proto/proto_label.h"

namespace morvenal::py {

namespace {

namespace label = proto::proto_label;

// (outer name, label), or None.
std::optional<std::pair<std::string_view, std::string_view>> enum_label(std::string_view enum_full_name,
                                                                        int32_t value_number) {
  auto found = label::enum_label(enum_full_name, value_number);
  // An unknown enum and a value without a label both come back empty here, so Python cannot tell
  // them apart.
  if (!found) return std::nullopt;
  return std::pair(found->outer_name, found->label);
}

// [(value, label), ...] in table order, or None.
std::optional<std::vector<std::pair<int32_t, std::string_view>>> enum_labels(std::string_view enum_full_name) {
  auto table = label::enum_labels(enum_full_name);
  if (!table) return std::nullopt;
  std::vector<std::pair<int32_t, std::string_view>> out;
  // The output is sized from the table, so the copy loop below never reallocates.
  out.reserve(table->size());
  for (const label::LabelEntry& e : *table) out.emplace_back(e.value, e.label);
  return out;
}

const bind::MethodEntry kFunctions[] = {
    bind::function<&enum_label>(
        "enum_label(enum_full_name, value_number)\n--\n\n"
        "The (outer name, label) of a value of a schema enum, given the enum's full name; None for\n"
        "an unknown enum or a value without a label."),
    bind::function<&enum_labels>(
        "enum_labels(enum_full_name)\n--\n\n"
        "The (value, label) pairs of a schema enum in table order; None for an unknown enum."),
};

}  // namespace

void register_proto_label(PyObject* parent) {
  bind::Ref module = bind::new_module("proto_label");
  // Every function is added to the new module before it is attached to the parent.
  for (const bind::MethodEntry& f : kFunctions) bind::add_function(module.get(), f);
  bind::add_submodule(parent, module.get(), "morvenal_py.proto_label");
}

}  // namespace morvenal::py
