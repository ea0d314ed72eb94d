// The algebra functions of `hv`: binding into a Knot or straight into a raw vector, bundling
// into a Parcel, releasing a role into a Dart, replacing fillers in a template, and inversion.
// Composites are returned uncomposed; their vectors are computed on first use.
#include <array>
#include <span>
#include <vector>

#include "bind/callable.h"
#include "hv/measures.h"
#include "hv/operators.h"
#include "hv/hv_convert.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

// The operands are read in place: each is held shared for the call and its core is used where it
// lives (composed first where needed), so nothing is copied on the way to the kernel.
hv::SparseSegmented fn_bind_direct(bind::VarArgs operands, PyObject* domain, PyObject* pod) {
  // A few operands are held on the stack; longer lists in the heap.
  constexpr size_t kInline = 4;
  const size_t n = operands.size();
  std::array<HbArg, kInline> inline_args;
  std::array<const hv::HvCore*, kInline> inline_cores;
  std::vector<HbArg> more_args(n > kInline ? n : 0);
  std::vector<const hv::HvCore*> more_cores(n > kInline ? n : 0);
  const std::span<HbArg> args = n > kInline ? std::span(more_args) : std::span(inline_args.data(), n);
  const std::span<const hv::HvCore*> cores = n > kInline ? std::span(more_cores) : std::span(inline_cores.data(), n);
  for (size_t i = 0; i < n; ++i) args[i].read(operands[i]);
  hv::Domain d = domain == Py_None ? hv::Domain{} : extract_domain(domain);
  hv::Pod p = pod == Py_None ? hv::Pod{} : extract_pod(pod);
  for (size_t i = 0; i < n; ++i) cores[i] = &args[i].core();
  return hv::SparseSegmented(hv_bare(hv::operators::bind_held(d, p, cores)));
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
