#include "proto_label_module.h"

#include "bind/module_builder.h"

namespace morvenal::py {

void register_proto_label(PyObject* parent) {
  bind::Ref module = bind::new_module("proto_label");
  bind::add_submodule(parent, module.get(), "morvenal_py.proto_label");
}

}  // namespace morvenal::py
