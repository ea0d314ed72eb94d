// The shared argument converters of the Python hypervector API and the one mapping from core
// hypervectors back to Python objects. Every binding of the hv and memory APIs converts its
// hypervector, domain, pod, seed and model arguments here, so the accepted forms, the order in
// which they are tried and the messages are one contract. All failures are ValueError with the
// converter's message, except errors of the binding layer's own int or str reading of an inner
// item, which keep their kind. An object of the expected class that is held exclusively by a
// running call counts as not matching that class.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "hv/domain.h"
#include "hv/model.h"
#include "hv/pod.h"
#include "hv/seed128.h"

namespace morvenal::py {

// A `Pod` object, a value of a type named "Prewired", an int fitting 64 unsigned bits (a raw
// seed) or a str (a word).
hv::Pod extract_pod(PyObject* object);
// A `Domain` object, a (DomainPrefix value, str) tuple, an int fitting 64 unsigned bits (a raw
// id) or a str (a name).
hv::Domain extract_domain(PyObject* object);
// A `Seed128` object or a (domain, pod) tuple.
hv::Seed128 extract_seed128(PyObject* object);
// The model of a number already read as a signed 32-bit int: 1 to 5, else "invalid model: {}".
hv::Model model_from_int(int32_t n);

// Hypervector kinds (`extract_hb`, `extract_hb_set`, operand lists, `hbk_to_py`,
// `from_proto_bytes`) are added here with the kinds themselves: one converter from any of the
// ten hypervector classes to the core kind, in the order SparseSegmented, Sparkle, Knot, Parcel,
// Set, Sequence, Octopus, Dart, Cyclone, Learner, and one mapping back to the class of the same
// name.

}  // namespace morvenal::py
