// The `Sparkle` class: the atomic hypervector named by a model, a domain and a pod (Python face
// of `hv::Sparkle`). Its offsets are drawn the first time they are needed and shared by every
// copy.
#include <string>
#include <string_view>

#include "bind/callable.h"
#include "hv/sparkle.h"
#include "hv/sparse_operation.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Sparkle;

// Python-facing factories for `hv::Sparkle`, the atomic vector fixed by a model, a domain and a
// pod. Each factory converts the model number with `model_from_int` first and the domain next;
// only then does it handle the pod in its particular form (any pod form, a word, a prewired value,
// a raw seed, or none for `identity`). `prewired_known` guards `from_prewired` with the same set
// of values that the Pod binding accepts. `random` is the exception: it takes no model number and
// uses the model of the SparseOperation it draws from.
bool prewired_known(int32_t v) { return (v >= 0 && v <= 14) || v == 16 || v == 17; }

Sparkle sparkle_new(int32_t model, PyObject* domain, PyObject* pod) {
  // Because the model is checked first, an invalid model is reported even when the domain or the
  // pod is also bad.
  hv::Model m = model_from_int(model);
  hv::Domain d = extract_domain(domain);
  hv::Pod p = extract_pod(pod);
  return Sparkle::make(m, std::move(d), std::move(p));
}

// Here a str is always taken as a word; the constructor's pod argument instead accepts every form
// that `extract_pod` accepts.
Sparkle sparkle_from_word(int32_t model, PyObject* domain, std::string_view word) {
  hv::Model m = model_from_int(model);
  return Sparkle::from_word(m, extract_domain(domain), word);
}

Sparkle sparkle_from_prewired(int32_t model, PyObject* domain, int32_t prewired) {
  hv::Model m = model_from_int(model);
  hv::Domain d = extract_domain(domain);
  // The domain has already been converted, so a bad domain raises before a bad prewired value
  // does; with a valid domain, 15 raises "invalid prewired: 15".
  if (!prewired_known(prewired)) bind::raise_value_error("invalid prewired: " + std::to_string(prewired));
  return Sparkle::from_prewired(m, std::move(d), prewired);
}

// The seed arrives as an unsigned 64-bit value, so the binding layer rejects negative ints before
// this body runs.
Sparkle sparkle_from_seed(int32_t model, PyObject* domain, uint64_t seed) {
  hv::Model m = model_from_int(model);
  return Sparkle::from_seed(m, extract_domain(domain), seed);
}

Sparkle sparkle_identity(int32_t model) { return Sparkle::identity(model_from_int(model)); }

// The generator advances only once the domain has been accepted.
Sparkle sparkle_random(PyObject* domain, hv::SparseOperation& so) {
  hv::Domain d = extract_domain(domain);
  // This factory takes exactly one draw, which becomes the pod seed; `Seed128.random` takes two.
  uint64_t seed = so.uint64();
  // The model comes from `so.model()`, which is why `random` has no model parameter.
  return Sparkle::from_seed(so.model(), std::move(d), seed);
}


// The constructor and `from_domain_pod` both map to `sparkle_new`.
bind::Class<Sparkle> kSparkleClass{
    "Sparkle",
    "Sparkle(model, domain, pod)\n--\n\n"
    "A sparse binary hypervector with domain and pod metadata.\n\n"
    "The same model, domain and pod always give the same vector; its offsets are drawn from a\n"
    "generator seeded by the domain id and the pod seed the first time they are needed. domain is a\n"
    "Domain, a (DomainPrefix, name) tuple, an int id or a str name; pod a Pod, a Prewired value, an\n"
    "int seed or a str word.",
    bind::constructor<&sparkle_new>(),
    {
        bind::static_method<&sparkle_new>(
            "from_domain_pod(model, domain, pod)\n--\n\n"
            "Construct a Sparkle from a model, a domain and a pod (the same as the constructor)."),
        bind::static_method<&sparkle_from_word>(
            "from_word(model, domain, word)\n--\n\n"
            "Construct a Sparkle seeded by a string word (hashed to a uint64)."),
        bind::static_method<&sparkle_from_prewired>(
            "from_prewired(model, domain, prewired)\n--\n\n"
            "Construct a Sparkle from a prewired enum value.\n\n"
            "prewired is 0 to 14, 16 or 17 (the hv.PREWIRED_* constants)."),
        bind::static_method<&sparkle_from_seed>(
            "from_seed(model, domain, seed)\n--\n\n"
            "Construct a Sparkle from a raw uint64 seed."),
        bind::static_method<&sparkle_identity>(
            "identity(model)\n--\n\n"
            "Construct the identity Sparkle for `model`: every offset 0, default domain and pod."),
        bind::static_method<&sparkle_random>(
            "random(domain, so)\n--\n\n"
            "Construct a random Sparkle using the next seed from the SparseOperation `so`.\n\n"
            "Takes one draw: the generator of so advances by one step. The model is so's."),
        bind::method<&domain_of<Sparkle>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Sparkle."),
        bind::method<&pod_of<Sparkle>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Sparkle."),
    },
    hv_family(),
};
// Enters the type in the hv catalog under "Sparkle".
const bind::CatalogEntry kSparkleEntry{hv_catalog(), "Sparkle", &bind::type_object<Sparkle>};

}  // namespace
}  // namespace morvenal::py
