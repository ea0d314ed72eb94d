// The algebra functions of `hv`: binding into a Knot or straight into a raw vector, bundling
// into a Parcel, releasing a role into a Dart, replacing fillers in a template, and inversion.
// Composites are returned uncomposed; their vectors are computed on first use.
#include <vector>

#include "bind/callable.h"
#include "hv/measures.h"
#include "hv/operators.h"
#include "hv/hv_convert.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

bind::Ref fn_bind_direct(bind::VarArgs operands, PyObject* domain, PyObject* pod) {
  std::vector<hv::HyperBinaryKind> kinds = extract_hb_list(operands);
  std::vector<hv::HvCore> cores;
  cores.reserve(kinds.size());
  for (const hv::HyperBinaryKind& kind : kinds) cores.push_back(kind.core());
  hv::Domain d = domain == Py_None ? hv::Domain{} : extract_domain(domain);
  hv::Pod p = pod == Py_None ? hv::Pod{} : extract_pod(pod);
  hv::HvCore bound = hv_bare(hv::operators::bind(d, p, cores));
  return hbk_to_py(hv::HyperBinaryKind(hv::SparseSegmented(std::move(bound))));
}

bind::Ref fn_inverse(PyObject* x) { return hbk_to_py(hv::hyper_binary::inverse(extract_hb(x))); }

const bind::CatalogEntry kAlgebraFunctions{
    hv_catalog(),
    {
        bind::function<&fn_bind_direct>(
            "bind_direct(*operands, domain=None, pod=None)\n--\n\n"
            "Bind the operands' materialised vectors at once into a SparseSegmented: the sum of their\n"
            "offsets in every segment modulo the segment size (one operand: a copy of its vector).\n"
            "domain and pod name the result (default: the default domain and pod)."),
        bind::function<&fn_inverse>(
            "inverse(x)\n--\n\n"
            "x raised to the power -1, of x's class (a SparseSegmented for a Learner). Binding a\n"
            "vector with its inverse gives the identity vector."),
    },
};

}  // namespace
}  // namespace morvenal::py
