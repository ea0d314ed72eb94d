// The algebra functions of `hv` that build composites: bind into a Knot, bundle into a Parcel,
// release into a Dart and the two replacements. They only assemble: nothing is composed until
// the result is used.
#include <span>
#include <vector>

#include "bind/callable.h"
#include "bind/class_spec.h"
#include "bind/convert.h"
#include "hv/composite_operators.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

// One vector as the members span of `check_nesting`.
std::span<const hv::HyperBinaryKind> one(const hv::HyperBinaryKind& v) { return {&v, 1}; }

hv::Knot fn_bind(bind::VarArgs operands) {
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(operands);
  check_nesting(list);
  return hv_bare(hv::operators::bind_hb(std::move(list)));
}

hv::Parcel fn_bundle(PyObject* seed, bind::VarArgs operands) {
  hv::Seed128 s = extract_seed128(seed);
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(operands);
  check_nesting(list);
  return hv_bare(hv::operators::bundle(std::move(s), std::move(list)));
}

hv::Dart fn_release(PyObject* composite, PyObject* role) {
  hv::HyperBinaryKind c = extract_hb(composite);
  hv::HyperBinaryKind r = extract_hb(role);
  check_nesting(one(c));
  check_nesting(one(r));
  return hv_bare(hv::operators::release(c, r));
}

hv::Knot fn_replace_single(PyObject* tmpl, PyObject* old_value, PyObject* new_value) {
  hv::HyperBinaryKind t = extract_hb(tmpl);
  hv::HyperBinaryKind o = extract_hb(old_value);
  hv::HyperBinaryKind n = extract_hb(new_value);
  // The Knot holds the template and the Dart, the Dart holds old and new.
  check_nesting(one(t));
  check_nesting(one(o), 2);
  check_nesting(one(n), 2);
  return hv_bare(hv::operators::replace_single(t, o, n));
}

hv::Knot fn_replace(PyObject* tmpl, PyObject* seed, PyObject* reps) {
  // `reps` first: any sequence but a str, taken as a tuple of its items so that nothing the
  // later conversions run can change it under the loop.
  if (PyUnicode_Check(reps) || !PySequence_Check(reps)) bind::raise_wrong_type(reps, "reps", "a sequence");
  bind::Ref items = bind::check(PySequence_Tuple(reps));
  hv::Seed128 s = extract_seed128(seed);
  hv::HyperBinaryKind t = extract_hb(tmpl);
  std::vector<hv::Replacement> pairs;
  Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  pairs.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.get(), i);
    bind::expect_instance<hv::Replacement>(item, "reps");
    bind::SharedHold hold(item);
    pairs.push_back(bind::instance_of<hv::Replacement>(item)->value());
  }
  // The Knot holds the template and a Parcel of Darts, each Dart one pair's old and new.
  check_nesting(one(t));
  for (const hv::Replacement& r : pairs) {
    check_nesting(one(r.old_value), 3);
    check_nesting(one(r.new_value), 3);
  }
  return hv_bare(hv::operators::replace(t, std::move(s), std::move(pairs)));
}

const bind::CatalogEntry kCompositeFunctions{
    hv_catalog(),
    {
        bind::function<&fn_bind>(
            "bind(*operands)\n--\n\n"
            "Bind the operands into a Knot (empty seed): in every segment the sum of the operands'\n"
            "offsets modulo the segment size, composed on first use."),
        bind::function<&fn_bundle>(
            "bundle(seed, *operands)\n--\n\n"
            "Bundle the operands into a Parcel under seed: the learner majority of the operands,\n"
            "each weighing the same, composed on first use."),
        bind::function<&fn_release>(
            "release(composite, role)\n--\n\n"
            "The Dart from role to composite: composite bound with the inverse of role, which undoes\n"
            "a binding with role."),
        bind::function<&fn_replace_single>(
            "replace_single(tmpl, old, new)\n--\n\n"
            "The Knot of tmpl and the Dart from old to new: tmpl with the filler old replaced by new."),
        bind::function<&fn_replace>(
            "replace(tmpl, seed, reps)\n--\n\n"
            "The Knot of tmpl and the Parcel under seed of one Dart per Replacement in reps."),
    },
};

}  // namespace
}  // namespace morvenal::py
