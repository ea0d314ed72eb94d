// The `Set` class: an unordered bundle of hypervectors bound with the set marker of its domain
// (Python face of `hv::Set`).
#include <vector>

#include "bind/callable.h"
#include "hv/hyper_binary_kind.h"
#include "hv/set.h"
#include "hv/sparse_segmented.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Set;

// Python-facing helpers for `hv::Set`, an unordered composite that is built like Sequence but has
// no positions. The constructor converts the seed, then the members, runs `check_nesting` on them
// and unwraps `Set::make` through `condition_value`. Nothing here derives a new Set from an
// existing one. The accessors are the shared family templates.
Set set_new(PyObject* seed, bind::VarArgs members) {
  // The seed is converted before the members, so a bad seed raises first.
  hv::Seed128 s = extract_seed128(seed);
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(members);
  check_nesting(list);
  // The member list keeps the order in which members were supplied, which is the order that
  // `member(i)` reports.
  return condition_value(Set::make(std::move(s), std::move(list)));
}

// `hv_family()` stands in the place of a slot list, as it does for Sequence.
bind::Class<Set> kSetClass{
    "Set",
    "Set(seed, *members)\n--\n\n"
    "An unordered set composite of hypervectors.\n\n"
    "seed is a Seed128 or a (domain, pod) tuple; members are hypervectors of one model. The vector\n"
    "is the majority of the members bound with the set marker of the Set's domain.",
    bind::constructor<&set_new>(),
    {
        bind::method<&count_of<Set>>(
            "count($self)\n--\n\n"
            "Return the number of members bundled in this Set."),
        bind::method<&member_of<Set>>(
            "member($self, idx)\n--\n\n"
            "Return the i-th member of this Set.\n\n"
            "Members come in the order in which they were supplied; an index not below count()\n"
            "raises IndexError."),
        bind::method<&unmasked_of<Set>>(
            "unmasked($self)\n--\n\n"
            "Return the Set content with the SET_MARKER stripped off.\n\n"
            "A SparseSegmented in the Set's domain and pod, for probing overlap with single members."),
        bind::method<&domain_of<Set>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Set."),
        bind::method<&pod_of<Set>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Set."),
    },
    hv_family(),
};
// Enters the type in the hv catalog under "Set".
const bind::CatalogEntry kSetEntry{hv_catalog(), "Set", &bind::type_object<Set>};

}  // namespace
}  // namespace morvenal::py
