// The `Knot` class: the bind composite, nearly orthogonal to each of its parts (Python face of
// `hv::Knot`). Its core is the segment-wise sum of its parts' offsets, composed on first use.
#include <vector>

#include "bind/callable.h"
#include "hv/hyper_binary_kind.h"
#include "hv/knot.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Knot;

// Parts of different models are refused here, before anything is composed ("model mismatch").
Knot knot_new(PyObject* seed, bind::VarArgs parts) {
  hv::Seed128 s = extract_seed128(seed);
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(parts);
  if (list.empty()) bind::raise_value_error("Knot: no parts");
  check_nesting(list);
  return condition_value(Knot::make(std::move(s), std::move(list)));
}

// The expanded Knot holds this Knot's parts (already within the nesting limit at this level) and
// the new ones; a powered Knot instead becomes its first part, one level deeper.
Knot knot_expand(const Knot& self, bind::VarArgs more) {
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(more);
  check_nesting(list);
  if (self.exponent() != 1 && !list.empty()) check_nesting(std::vector<hv::HyperBinaryKind>{hv::HyperBinaryKind(self)});
  return condition_value(self.expand(std::move(list)));
}

bind::Class<Knot> kKnotClass{
    "Knot",
    "Knot(seed, *parts)\n--\n\n"
    "A bind composite: the result is nearly orthogonal to all inputs.\n\n"
    "seed is a Seed128 or a (domain, pod) tuple; parts are hypervectors of one model. The vector\n"
    "adds the parts' offsets segment by segment, so the order of the parts does not change it, and\n"
    "releasing all parts but one gives that part back.",
    bind::constructor<&knot_new>(),
    {
        bind::method<&domain_of<Knot>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Knot."),
        bind::method<&pod_of<Knot>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Knot."),
        bind::method<&knot_expand>(
            "expand($self, *more)\n--\n\n"
            "Return a new Knot with additional parts bound in; self is unchanged.\n\n"
            "Expanding the Knot of a and b by c equals the Knot of a, b and c under the same seed;\n"
            "expand() without arguments returns a Knot equal to self."),
    },
    hv_family(),
};
const bind::CatalogEntry kKnotEntry{hv_catalog(), "Knot", &bind::type_object<Knot>};

}  // namespace
}  // namespace morvenal::py
