// The `Octopus` class: a key-value map encoded as one hypervector, keys being pods and values any
// hypervectors (Python face of `hv::Octopus`).
#include <string>
#include <vector>

#include "bind/callable.h"
#include "hv/hyper_binary_kind.h"
#include "hv/octopus.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Octopus;

// Any iterable of keys (a str gives one key per character); the iteration may run Python code.
std::vector<hv::Pod> read_keys(PyObject* keys) {
  // A keys object that is not iterable makes PyObject_GetIter fail, and check turns that into the
  // thrown Python error.
  bind::Ref iterator = bind::check(PyObject_GetIter(keys));
  std::vector<hv::Pod> out;
  while (PyObject* item = PyIter_Next(iterator.get())) {
    // PyIter_Next returns a new reference. The steal releases it on each round, also when
    // extract_pod throws.
    bind::Ref keep = bind::Ref::steal(item);
    out.push_back(extract_pod(item));
  }
  // A null from PyIter_Next means either that the keys are exhausted or that an error occurred;
  // only the error case leaves PyErr set.
  if (PyErr_Occurred()) bind::throw_error_set();
  return out;
}

// Arguments are read in order: seed, keys, then values. The keys-per-value pairing is checked by
// Octopus::make, not here.
Octopus octopus_new(PyObject* seed, PyObject* keys, bind::VarArgs values) {
  hv::Seed128 s = extract_seed128(seed);
  std::vector<hv::Pod> key_list = read_keys(keys);
  std::vector<hv::HyperBinaryKind> value_list = extract_hb_list(values);
  // The values are checked against the nesting limit before they are placed inside the Octopus.
  check_nesting(value_list);
  return condition_value(Octopus::make(std::move(s), std::move(key_list), std::move(value_list)));
}

std::vector<hv::Pod> octopus_keys(const Octopus& self) { return self.keys(); }
// The pair count is the number of stored values.
uint64_t octopus_count(const Octopus& self) { return self.values().size(); }

bind::Ref octopus_value_by_key(const Octopus& self, PyObject* key) {
  hv::Pod pod = extract_pod(key);
  // Points into self; null means no stored key has this pod.
  const hv::HyperBinaryKind* value = self.value_by_key(pod);
  if (value == nullptr) bind::raise_value_error("key not found: " + pod.to_string());
  return hbk_to_py(*value);
}

// Takes hv_family, so an Octopus has the shared hypervector methods besides the ones listed here.
bind::Class<Octopus> kOctopusClass{
    "Octopus",
    "Octopus(seed, keys, *values)\n--\n\n"
    "A key-value map composite.\n\n"
    "seed is a Seed128 or a (domain, pod) tuple; keys an iterable of pods (Pod, Prewired value, int\n"
    "seed or str word), one per value. Each pair is the binding of the key's Sparkle with its value;\n"
    "the Octopus is the majority of those bindings.",
    bind::constructor<&octopus_new>(),
    {
        bind::method<&octopus_keys>(
            "keys($self)\n--\n\n"
            "Return the list of keys in this Octopus."),
        bind::method<&octopus_count>(
            "count($self)\n--\n\n"
            "Return the number of key-value pairs in this Octopus."),
        bind::method<&octopus_value_by_key>(
            "value_by_key($self, key)\n--\n\n"
            "Return the value associated with `key`.\n\n"
            "key may be a Pod, a str, an int or a Prewired value and matches a stored key of the same\n"
            "pod seed (the first one when keys repeat); a missing key raises ValueError."),
        bind::method<&domain_of<Octopus>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Octopus."),
        bind::method<&pod_of<Octopus>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Octopus."),
    },
    hv_family(),
};
// Recorded at load time for the hv module's class registration.
const bind::CatalogEntry kOctopusEntry{hv_catalog(), "Octopus", &bind::type_object<Octopus>};

}  // namespace
}  // namespace morvenal::py
