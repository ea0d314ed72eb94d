// The composite operators: small constructors that assemble Knots, Parcels and Darts into the
// algebra's bundle, template, bind, release and replace. They only assemble; nothing is composed
// until the result is used. Inner Knots and Darts are built under the empty seed.
#pragma once

#include <vector>

#include "hv/dart.h"
#include "hv/hyper_binary_kind.h"
#include "hv/knot.h"
#include "hv/parcel.h"

namespace morvenal::hv {

// An (old, new) pair: `replace` turns it into a Dart from old to new.
struct Replacement {
  HyperBinaryKind old_value;
  HyperBinaryKind new_value;
};

namespace operators {

// The majority of the operands, each weighing 1/n, under the seed. Refusals of `UniformSet::make`.
Result<Parcel> bundle(Seed128 seed, std::vector<HyperBinaryKind> operands);
// The majority under the seed of the Knots r x r, one per role in order. Refusals of
// `UniformSet::make`.
Result<Parcel> new_template(Seed128 seed, std::vector<HyperBinaryKind> roles);
// The binding of all operands. Refusals of `Knot::make`.
Result<Knot> bind_hb(std::vector<HyperBinaryKind> operands);
// The Dart from `role` to `composite`: composite bound with role^-1; binding it with the role
// gives the composite back. Operands of different models: "model mismatch".
Result<Dart> release(const HyperBinary& composite, const HyperBinary& role);
// template x old^-1 x new: the Knot of the template and the Dart from old to new.
Result<Knot> replace_single(const HyperBinary& templ, const HyperBinary& old_value, const HyperBinary& new_value);
// template x P, P the majority under the seed of the Darts old_k -> new_k. No replacements:
// "UniformSet: no members".
Result<Knot> replace(const HyperBinary& templ, Seed128 seed, std::vector<Replacement> replacements);

}  // namespace operators
}  // namespace morvenal::hv
