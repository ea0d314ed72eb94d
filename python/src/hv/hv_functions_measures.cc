// The measure functions of `hv` on single hypervectors: equality, overlap, Hamming distance, the
// two Jaccard scores and the identity test. Operands of different models are refused with
// "model mismatch" before anything is composed.
#include <cstdint>

#include "bind/callable.h"
#include "hv/measures.h"
#include "hv/hv_convert.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

namespace hb = hv::hyper_binary;

bool fn_equal(PyObject* x, PyObject* y) {
  HbArg a(x);
  HbArg b(y);
  return a.stable_hash() == b.stable_hash();
}
// A measure of two operands, read in place; models are compared before anything is composed,
// and an error is raised as the matching Python exception.
template <auto Measure>
auto fn_measure(PyObject* x, PyObject* y) {
  HbArg a(x);
  HbArg b(y);
  hv_bare(hb::same_model(a.model(), b.model()));
  return hv_bare(Measure(a.core(), b.core()));
}
bool fn_is_identity(PyObject* x) { return HbArg(x).core().is_identity(); }

const bind::CatalogEntry kMeasureFunctions{
    hv_catalog(),
    {
        bind::function<&fn_measure<static_cast<hv::Result<uint32_t> (*)(const hv::HvCore&, const hv::HvCore&)>(&hb::overlap)>>(
            "overlap(x, y)\n--\n\n"
            "The number of segments in which x and y have the same ON offset (0 to the cardinality).\n"
            "Raises ValueError \"model mismatch\" for vectors of different models."),
        bind::function<&fn_measure<static_cast<hv::Result<uint32_t> (*)(const hv::HvCore&, const hv::HvCore&)>(&hb::hamming)>>(
            "hamming(x, y)\n--\n\nThe number of ON bits in which x and y differ: 2 * (cardinality - overlap)."),
        bind::function<&fn_measure<static_cast<hv::Result<double> (*)(const hv::HvCore&, const hv::HvCore&)>(&hb::jaccard_distance)>>(
            "jaccard_distance(x, y)\n--\n\n"
            "hamming(x, y) / overlap(x, y) as floats: 0.0 for equal vectors, +inf for no overlap."),
        bind::function<&fn_measure<static_cast<hv::Result<double> (*)(const hv::HvCore&, const hv::HvCore&)>(&hb::jaccard_index)>>("jaccard_index(x, y)\n--\n\n1.0 - jaccard_distance(x, y)."),
        bind::function<&fn_is_identity>(
            "is_identity(x)\n--\n\nWhether x is the identity vector of its model (no ON offsets stored)."),
        bind::function<&fn_equal>(
            "equal(x, y)\n--\n\n"
            "Whether the stable hashes of x and y are equal (composing where needed). Vectors of\n"
            "different models are unequal."),
    },
};

}  // namespace
}  // namespace morvenal::py
