/*
 * Assembles the composite operators from Knot, Parcel and Dart values, passing the constructors'
 * refusals through unchanged. Only the caller's seed reaches the outer Parcel; every inner Knot
 * and Dart is made under the zero seed.
 */
#include "hv/composite_operators.h"

namespace morvenal::hv::operators {

Result<Parcel> bundle(Seed128 seed, std::vector<HyperBinaryKind> operands) {
  return Parcel::make(std::move(seed), std::move(operands));
}

Result<Parcel> new_template(Seed128 seed, std::vector<HyperBinaryKind> roles) {
  // An empty role list is refused with the same message Parcel gives for a set without members.
  if (roles.empty()) return make_error(Code::InvalidArgument, "UniformSet: no members");
  std::vector<HyperBinaryKind> knots;
  knots.reserve(roles.size());
  for (HyperBinaryKind& r : roles) {
    std::vector<HyperBinaryKind> parts;
    parts.reserve(2);
    // The role is first copied in and then moved in as the second part, so the two pushes must
    // stay in this order; the entry in `roles` is left moved-from.
    parts.push_back(r);
    parts.push_back(std::move(r));
    // Any Knot refusal ends the loop and is returned as is.
    HV_ASSIGN_OR_RETURN(Knot knot, Knot::make(Seed128::zero(), std::move(parts)));
    knots.emplace_back(std::move(knot));
  }
  return Parcel::make(std::move(seed), std::move(knots));
}

Result<Knot> bind_hb(std::vector<HyperBinaryKind> operands) {
  return Knot::make(Seed128::zero(), std::move(operands));
}

Result<Dart> release(const HyperBinary& composite, const HyperBinary& role) {
  // The role becomes the tail, so it is the inverted end, and the composite becomes the head; both
  // are cloned, so the inputs stay with the caller.
  return Dart::make(Seed128::zero(), role.clone_hb(), composite.clone_hb());
}

Result<Knot> replace_single(const HyperBinary& templ, const HyperBinary& old_value, const HyperBinary& new_value) {
  // The Dart from old to new is old^-1 x new, so binding it with a clone of the template gives
  // template x old^-1 x new.
  HV_ASSIGN_OR_RETURN(Dart swap, Dart::make(Seed128::zero(), old_value.clone_hb(), new_value.clone_hb()));
  std::vector<HyperBinaryKind> parts;
  parts.reserve(2);
  parts.push_back(templ.clone_hb());
  parts.emplace_back(std::move(swap));
  return Knot::make(Seed128::zero(), std::move(parts));
}

Result<Knot> replace(const HyperBinary& templ, Seed128 seed, std::vector<Replacement> replacements) {
  if (replacements.empty()) return make_error(Code::InvalidArgument, "UniformSet: no members");
  std::vector<HyperBinaryKind> darts;
  darts.reserve(replacements.size());
  for (Replacement& r : replacements) {
    // Each pair's values are moved into its Dart; the first failing Dart, for example one with
    // mismatched models, ends the loop with its error.
    HV_ASSIGN_OR_RETURN(Dart swap, Dart::make(Seed128::zero(), std::move(r.old_value), std::move(r.new_value)));
    darts.emplace_back(std::move(swap));
  }
  HV_ASSIGN_OR_RETURN(Parcel modifier, Parcel::make(std::move(seed), std::move(darts)));
  std::vector<HyperBinaryKind> parts;
  parts.reserve(2);
  parts.push_back(templ.clone_hb());
  parts.emplace_back(std::move(modifier));
  return Knot::make(Seed128::zero(), std::move(parts));
}

}  // namespace morvenal::hv::operators
