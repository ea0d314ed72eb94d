/*
 * Builds Parcel values from a uniform or weighted pearl set, from a power of another Parcel, or
 * from a wire message, and every path ends in compose_parcel. That function fills in the metadata
 * at once and gives the lazy core a recipe that checks the weights and then takes the majority. So
 * the weight check runs with the composition, not when the Parcel is made. to_proto and from_proto
 * carry the seed, exponent and member set; fmt renders the pearls as text.
 */
#include "hv/parcel.h"

#include <algorithm>
#include <cmath>

#include "hv/hyper_binary_kind.h"
#include "hv/majority.h"
#include "hv/proto_fields.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

// The hint to_proto writes to tag the message as a Parcel.
constexpr int32_t kParcelHint = 7;

// A Parcel composes only from finite normalised weights: any other weight would make the
// majority pick nothing and compose the identity vector.
void refuse_unnormalised(const HyperBinarySetKind& pearls) {
  const auto* weighted = std::get_if<WeightedSet>(&pearls.value());
  if (weighted == nullptr) return;
  const std::vector<double>& weights = weighted->weights();
  // All weights finite means there is nothing to refuse; any NaN or infinity lists every weight in
  // the error.
  if (std::all_of(weights.begin(), weights.end(), [](double w) { return std::isfinite(w); })) return;
  std::string listed;
  for (double w : weights) listed += (listed.empty() ? "" : ", ") + format_weight(w);
  throw CompositionRefused(make_error(
      Code::InvalidArgument, "Parcel: cannot compose from weights that do not normalise to finite values: [" + listed + "]"));
}

}  // namespace

Parcel compose_parcel(Seed128 seed, HyperBinarySetKind pearls, int32_t exponent) {
  const Model model = pearls.model();
  HvCore metadata = HvCore::metadata(model, seed.domain, seed.pod, exponent);
  // The set is copied into the recipe here because pearls is moved into the Parcel below; model is
  // read above for the same reason.
  auto recipe = [model, seed, set = pearls, exponent]() {
    refuse_unnormalised(set);
    return finish_compose(majority(model, seed, set), exponent);
  };
  return Parcel(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), std::move(pearls));
}

Result<Parcel> Parcel::make(Seed128 seed, std::vector<HyperBinaryKind> pearls) {
  HV_ASSIGN_OR_RETURN(UniformSet set, UniformSet::make(std::move(pearls)));
  return compose_parcel(std::move(seed), HyperBinarySetKind(std::move(set)), 1);
}

Result<Parcel> Parcel::weighted(Seed128 seed, std::vector<double> weights, std::vector<HyperBinaryKind> pearls) {
  HV_ASSIGN_OR_RETURN(WeightedSet set, WeightedSet::make(std::move(weights), std::move(pearls)));
  return compose_parcel(std::move(seed), HyperBinarySetKind(std::move(set)), 1);
}

Result<Parcel> Parcel::power(int64_t p) const {
  // Multiplies the current exponent by p and refuses a zero product; exponent 3 with p = 2 gives a
  // Parcel of the same seed and pearls at exponent 6.
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Parcel", exponent(), p));
  return compose_parcel(seed128(), pearls_, q);
}

void Parcel::compact() const {
  lazy_.compact();
  pearls_.compact();
}

proto::HyperBinaryProto Parcel::to_proto() const {
  proto::HyperBinaryProto out = lazy_.metadata().to_base_proto(kParcelHint);
  out.parcel.emplace().parts = pearls_.to_proto();
  return out;
}

Result<Parcel> Parcel::from_proto(const proto::HyperBinaryProto& message) {
  Seed128 seed = proto_fields::read_seed(message);
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  if (!message.parcel) return make_error(Code::FailedPrecondition, "missing parcel payload");
  if (!message.parcel->parts) return make_error(Code::FailedPrecondition, "missing parcel parts");
  HV_ASSIGN_OR_RETURN(HyperBinarySetKind set, HyperBinarySetKind::from_proto(*message.parcel->parts));
  return compose_parcel(std::move(seed), std::move(set), exponent);
}

std::string Parcel::fmt() const {
  std::string out = "🎁:";
  const auto members = pearls_.members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += " + ";
    out += members[i].fmt();
  }
  // Exponents 0 and 1 print no suffix; pearls whose texts are a and b at exponent 3 print 🎁:a +
  // b,^3.
  if (exponent() != 0 && exponent() != 1) out += ",^" + std::to_string(exponent());
  return out;
}

}  // namespace morvenal::hv
