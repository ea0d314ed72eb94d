// The `Parcel` class: a bundle of hypervectors (the pearls) whose vector is similar to every
// pearl, equally weighted or with caller weights (Python face of `hv::Parcel`).
#include <optional>
#include <string>
#include <vector>

#include "bind/callable.h"
#include "hv/composite_operators.h"
#include "hv/hyper_binary_kind.h"
#include "hv/parcel.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Parcel;

// The weights are read by argument parsing, before the seed and the pearls.
Parcel parcel_new(PyObject* seed, bind::VarArgs pearls, std::optional<std::vector<double>> weights) {
  hv::Seed128 s = extract_seed128(seed);
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(pearls);
  check_nesting(list);
  if (!weights) return condition_value(Parcel::make(std::move(s), std::move(list)));
  if (weights->size() != list.size()) {
    bind::raise_value_error("Parcel: weights length (" + std::to_string(weights->size()) +
                            ") must equal pearls length (" + std::to_string(list.size()) + ")");
  }
  return condition_value(Parcel::weighted(std::move(s), std::move(*weights), std::move(list)));
}

// Each role sits two levels down (inside the Knot that binds it with itself), so the nesting
// limit is checked on those Knots.
Parcel parcel_template(PyObject* seed, bind::VarArgs roles) {
  hv::Seed128 s = extract_seed128(seed);
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(roles);
  Parcel made = condition_value(hv::operators::new_template(std::move(s), std::move(list)));
  check_nesting(made.pearls().members());
  return made;
}

bind::Class<Parcel> kParcelClass{
    "Parcel",
    "Parcel(seed, *pearls, weights=None)\n--\n\n"
    "A bundled composite: the result is similar to all inputs.\n\n"
    "seed is a Seed128 or a (domain, pod) tuple; pearls are hypervectors of one model. Without\n"
    "weights every pearl counts alike; weights (one number per pearl) are normalised to sum 1.",
    bind::constructor<&parcel_new>(),
    {
        bind::static_method<&parcel_template>(
            "template(seed, *roles)\n--\n\n"
            "Construct a template Parcel from a seed and role vectors.\n\n"
            "The bundle of every role bound with itself."),
        bind::method<&domain_of<Parcel>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Parcel."),
        bind::method<&pod_of<Parcel>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Parcel."),
    },
    hv_family(),
};
const bind::CatalogEntry kParcelEntry{hv_catalog(), "Parcel", &bind::type_object<Parcel>};

}  // namespace
}  // namespace morvenal::py
