// The frame measures of `hv`: similarities of two member sets (UniformSet, WeightedSet) weighing
// the pairwise overlaps of their members. Sets, or a set and a probe, of different models are
// refused with "model mismatch".
#include "bind/callable.h"
#include "hv/frame_measures.h"
#include "hv/hv_convert.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using SetMeasure = hv::Result<double> (*)(const hv::HyperBinarySet&, const hv::HyperBinarySet&);

// The measure is a template argument, so each of the four set measures gets its own instantiation
// sharing this argument handling. Both sets are converted in order, so a bad first set raises
// before the second is read. Any refusal from M, such as a model mismatch, then becomes a bare
// ValueError.
template <SetMeasure M>
double two_sets(PyObject* hc0, PyObject* hc1) {
  hv::HyperBinarySetKind a = extract_hb_set(hc0);
  hv::HyperBinarySetKind b = extract_hb_set(hc1);
  return hv_bare(M(a, b));
}

// The set is converted before the probe, and the core's frame_coefficient compares the two. Its
// refusals surface as a bare ValueError through hv_bare.
double fn_frame_coefficient(PyObject* hc, PyObject* probe) {
  hv::HyperBinarySetKind set = extract_hb_set(hc);
  hv::HyperBinaryKind p = extract_hb(probe);
  return hv_bare(hv::frame_coefficient(set, p));
}

// The first four entries share two_sets and differ only in the core function bound in.
const bind::CatalogEntry kFrameFunctions{
    hv_catalog(),
    {
        bind::function<&two_sets<&hv::frame_inner_product>>(
            "frame_inner_product(hc0, hc1)\n--\n\n"
            "(S - 1) / (cardinality - 1), S the weighted sum of the members' pairwise overlaps:\n"
            "about 0 for unrelated sets, 1 for a one-member set against itself."),
        bind::function<&two_sets<&hv::frame_cross>>(
            "frame_cross(hc0, hc1)\n--\n\n"
            "(cardinality - S) / (cardinality - 1): 1 - frame_inner_product up to rounding."),
        bind::function<&two_sets<&hv::frame_correlation>>(
            "frame_correlation(hc0, hc1)\n--\n\n"
            "frame_inner_product(hc0, hc1) / sqrt(frame_inner_product(hc1, hc1) * frame_inner_product(hc0, hc0))."),
        bind::function<&two_sets<&hv::frame_cross_noise>>(
            "frame_cross_noise(hc0, hc1)\n--\n\n"
            "count(hc0) * count(hc1) - frame_inner_product(hc0, hc1)."),
        bind::function<&fn_frame_coefficient>(
            "frame_coefficient(hc, probe)\n--\n\n"
            "The weight with which probe is held in the set hc: (sum of the members' overlaps with\n"
            "probe, weighted, less 1) / (cardinality - 1)."),
    },
};

}  // namespace
}  // namespace morvenal::py
