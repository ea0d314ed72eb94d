// The `Cyclone` class: a periodic hypervector of a model under a 128-bit seed (Python face of
// `hv::Cyclone`). Raised to successive powers it runs through a cycle of `period` steps.
#include "bind/callable.h"
#include "hv/cyclone.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Cyclone;

// A refused period reaches Python with the core error's full text ("InvalidArgument: period==0").
Cyclone cyclone_new(int32_t model, PyObject* seed, uint64_t period) {
  hv::Model m = model_from_int(model);
  hv::Seed128 s = extract_seed128(seed);
  return bind::hv_value(Cyclone::make(m, std::move(s), period));
}

uint64_t cyclone_period(const Cyclone& self) { return self.period(); }

bind::Class<Cyclone> kCycloneClass{
    "Cyclone",
    "Cyclone(model, seed, period)\n--\n\n"
    "A periodic composite of hypervectors.\n\n"
    "Encodes a repeating sequence with a fixed period, for cyclic or temporal patterns: every\n"
    "offset is a multiple of the segment size divided by the period, so the Cyclone raised to\n"
    "`period` is the identity vector. model is an hv.MODEL_* constant, seed a Seed128 or a\n"
    "(domain, pod) tuple, period the number of steps before the pattern repeats (a power of two up\n"
    "to the segment size).",
    bind::constructor<&cyclone_new>(),
    {
        bind::method<&cyclone_period>(
            "period($self)\n--\n\n"
            "Return the period of this Cyclone."),
        bind::method<&domain_of<Cyclone>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Cyclone."),
        bind::method<&pod_of<Cyclone>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Cyclone."),
    },
    hv_family(),
};
const bind::CatalogEntry kCycloneEntry{hv_catalog(), "Cyclone", &bind::type_object<Cyclone>};

}  // namespace
}  // namespace morvenal::py
