// The `Seed128` class: a domain (high half) and a pod (low half), the 128-bit seed of
// composites and random vectors (Python face of `hv::Seed128`).
#include <string>

#include "bind/callable.h"
#include "hv/seed128.h"
#include "hv/sparse_operation.h"
#include "hv/hv_convert.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Seed128;

// Python-facing helpers for `hv::Seed128`, a domain in the high half and a pod in the low half.
// The constructor accepts every domain and pod form that `extract_domain` and `extract_pod`
// accept. `random` builds a seed from two words drawn from a SparseOperation. The accessors expose
// either the halves as objects or their raw 64-bit words, and `repr` uses `to_string`.
Seed128 seed_new(PyObject* domain, PyObject* pod) {
  // The domain is converted before the pod, so when both arguments are bad the domain's ValueError
  // is the one raised.
  hv::Domain d = extract_domain(domain);
  hv::Pod p = extract_pod(pod);
  return Seed128{std::move(d), std::move(p)};
}
Seed128 seed_zero() { return Seed128::zero(); }
// Two draws: the first is the domain id, the second the pod seed.
Seed128 seed_random(hv::SparseOperation& so) {
  // The two draws are separate statements so that their order is fixed. Inside a single call such
  // as `from_words(so.uint64(), so.uint64())`, C++ leaves the order of argument evaluation
  // unspecified, and the halves could swap.
  uint64_t high = so.uint64();
  uint64_t low = so.uint64();
  return Seed128::from_words(high, low);
}
// Both accessors return copies, so changing the returned object leaves this seed alone.
hv::Domain seed_domain(const Seed128& self) { return self.domain; }
hv::Pod seed_pod(const Seed128& self) { return self.pod; }
uint64_t seed_high(const Seed128& self) { return self.high(); }
uint64_t seed_low(const Seed128& self) { return self.low(); }
std::string seed_text(const Seed128& self) { return self.to_string(); }

// Only a repr slot is set; with no str slot, Python's `str()` falls back to the same `to_string`
// text.
bind::Class<Seed128> kSeed128Class{
    "Seed128",
    "Seed128(domain, pod)\n--\n\n"
    "A 128-bit seed: a domain (high half) and a pod (low half). The domain is a Domain, a\n"
    "(DomainPrefix, name) tuple, an int id or a str name; the pod is a Pod, a Prewired value, an\n"
    "int seed or a str word.",
    bind::constructor<&seed_new>(),
    {
        bind::static_method<&seed_zero>("zero()\n--\n\nThe seed of the default domain and the default pod."),
        bind::static_method<&seed_random>(
            "random(so)\n--\n\n"
            "A seed drawn from a SparseOperation: two draws, the domain id and then the pod seed."),
        bind::method<&seed_domain>("domain($self)\n--\n\nThe domain (high half)."),
        bind::method<&seed_pod>("pod($self)\n--\n\nThe pod (low half)."),
        bind::method<&seed_high>("high($self)\n--\n\nThe domain's id."),
        bind::method<&seed_low>("low($self)\n--\n\nThe pod's seed."),
        bind::method<&seed_text>("string($self)\n--\n\nThe text form, as repr."),
    },
    {bind::repr_slot<&seed_text>()},
};
// Enters the type in the hv catalog under "Seed128".
const bind::CatalogEntry kSeed128Entry{hv_catalog(), "Seed128", &bind::type_object<Seed128>};

}  // namespace
}  // namespace morvenal::py
