// The `Dart` class: a one-directional link from a tail to a head; binding the Dart with its tail
// gives the head (Python face of `hv::Dart`).
#include <vector>

#include "bind/callable.h"
#include "hv/dart.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Dart;

// A head of another model than the tail's is refused here ("model mismatch").
Dart dart_new(PyObject* seed, PyObject* tail, PyObject* head) {
  hv::Seed128 s = extract_seed128(seed);
  hv::HyperBinaryKind t = extract_hb(tail);
  hv::HyperBinaryKind h = extract_hb(head);
  check_nesting(std::vector<hv::HyperBinaryKind>{t, h});
  return condition_value(Dart::make(std::move(s), std::move(t), std::move(h)));
}

bind::Ref dart_tail(const Dart& self) { return hbk_to_py(self.tail()); }
bind::Ref dart_head(const Dart& self) { return hbk_to_py(self.head()); }

bind::Class<Dart> kDartClass{
    "Dart",
    "Dart(seed, tail, head)\n--\n\n"
    "A one-directional reference between two hypervectors.\n\n"
    "The dart is thrown from the tail and lands on the head: its vector is the inverse of the tail\n"
    "bound with the head, so the dart and one endpoint give the other.",
    bind::constructor<&dart_new>(),
    {
        bind::method<&dart_tail>(
            "tail($self)\n--\n\n"
            "Return the tail hypervector — where the dart starts."),
        bind::method<&dart_head>(
            "head($self)\n--\n\n"
            "Return the head hypervector — where the dart lands."),
        bind::method<&domain_of<Dart>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Dart."),
        bind::method<&pod_of<Dart>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Dart."),
    },
    hv_family(),
};
const bind::CatalogEntry kDartEntry{hv_catalog(), "Dart", &bind::type_object<Dart>};

}  // namespace
}  // namespace morvenal::py
