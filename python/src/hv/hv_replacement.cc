// The `Replacement` class: one (old, new) pair for `replace` (Python face of `hv::Replacement`).
// It has no methods; its two values may be of any kinds and models.
#include "bind/callable.h"
#include "hv/composite_operators.h"
#include "hv/hv_convert.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

hv::Replacement replacement_new(PyObject* old_value, PyObject* new_value) {
  hv::HyperBinaryKind o = extract_hb(old_value);
  return hv::Replacement{std::move(o), extract_hb(new_value)};
}

bind::Class<hv::Replacement> kReplacementClass{
    "Replacement",
    "Replacement(old, new)\n--\n\n"
    "One (old, new) pair for replace(): the filler old is to be replaced by new.",
    bind::constructor<&replacement_new>(),
    {},
};
const bind::CatalogEntry kReplacementEntry{hv_catalog(), "Replacement", &bind::type_object<hv::Replacement>};

}  // namespace
}  // namespace morvenal::py
