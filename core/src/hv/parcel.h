// The bundle composite: a Parcel's vector is the weighted majority of its pearls (a member set),
// similar to every pearl.
//
// A Parcel is immutable and composed lazily under its `Seed128`; it may carry an exponent. Its
// model is its member set's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hv/hyper_binary_set.h"
#include "hv/lazy_composition.h"
#include "hv/seed128.h"

namespace morvenal::proto {
struct HyperBinaryProto;
}

namespace morvenal::hv {

class Parcel : public LazyComposite {
 public:
  // A Parcel of a uniform set of the pearls; the refusals of `UniformSet::make`.
  static Result<Parcel> make(Seed128 seed, std::vector<HyperBinaryKind> pearls);
  // A Parcel of a weighted set; the refusals of `WeightedSet::make`.
  static Result<Parcel> weighted(Seed128 seed, std::vector<double> weights, std::vector<HyperBinaryKind> pearls);

  const HyperBinarySetKind& pearls() const { return pearls_; }

  // The same pearls with the exponent multiplied by p; a product that is 0 in its low 32 bits is
  // refused with "Parcel has no identity-vector concept: Power(0) unsupported".
  Result<Parcel> power(int64_t p) const;
  // The lazy core, then each pearl.
  void compact() const;

  // The common fields with hint PARCEL and the pearls as a uniform or weighted set, by kind.
  proto::HyperBinaryProto to_proto() const;
  // Domain and pod; exponent present and 0 (FailedPrecondition "exponent=0 (identity sentinel) is
  // unsupported"); "missing parcel payload"; "missing parcel parts"; the parts as a weighted set
  // when their hint says so, else uniform. The message's model is not read.
  static Result<Parcel> from_proto(const proto::HyperBinaryProto& message);

  // "🎁:", the pearls' texts joined by " + ", ",^<e>" when the exponent is neither 0 nor 1.
  std::string fmt() const;

 private:
  friend Parcel compose_parcel(Seed128 seed, HyperBinarySetKind pearls, int32_t exponent);
  Parcel(LazyHvCore lazy, HyperBinarySetKind pearls) : LazyComposite(std::move(lazy)), pearls_(std::move(pearls)) {}

  HyperBinarySetKind pearls_;
};

// The Parcel of that member set under that seed and exponent: the majority of the set (a fresh
// learner under the seed), raised to the exponent. Checks nothing, composes nothing.
Parcel compose_parcel(Seed128 seed, HyperBinarySetKind pearls, int32_t exponent);

}  // namespace morvenal::hv
