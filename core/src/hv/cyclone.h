// A periodic vector: every segment offset is a multiple of S / period (S the segment size), so
// the vector raised to `period` is the identity vector and its powers repeat with that period.
//
// Named by a model, a `Seed128` and a period; composed lazily. A seed that is not all zero gives
// random multiples of the step, drawn from the process default generator kind (read when the
// recipe runs); the all-zero seed gives the regular ramp ("sawtooth"): segment i has offset
// i * step modulo S.
#pragma once

#include <cstdint>
#include <string>

#include "hv/lazy_composition.h"
#include "proto/hyper_binary_proto.h"
#include "hv/seed128.h"

namespace morvenal::hv {

class Cyclone : public LazyComposite {
 public:
  // Period 0: InvalidArgument "period==0"; a period above S or not dividing S: InvalidArgument
  // "impossible periodic vector". Model 0 stops with "invalid model".
  static Result<Cyclone> make(Model model, Seed128 seed, uint64_t period);

  uint64_t period() const { return period_; }
  // A Cyclone with the exponent multiplied by p (same model, seed and period), or the refusal
  // "Cyclone has no identity-vector concept: Power(0) unsupported" when the product is 0 in its
  // low 32 bits.
  Result<Cyclone> power(int64_t p) const;
  void compact() const { lazy_.compact(); }

  // The common fields with hint CYCLONE and the payload with the period.
  proto::HyperBinaryProto to_proto() const;
  // In this order: model 1..5 (FailedPrecondition "unknown model"); domain and pod; exponent
  // present and 0 (FailedPrecondition "exponent=0 (identity sentinel) is unsupported"); the payload
  // (FailedPrecondition "missing cyclone payload"); `make` with the period widened with its sign.
  static Result<Cyclone> from_proto(const proto::HyperBinaryProto& message);

  // "🌀(p=<period>", then ")" / ", exp=<e>)" with a seed, ", sawtooth)" / ", sawtooth, exp=<e>)"
  // with the all-zero seed.
  std::string fmt() const;

 private:
  friend Cyclone compose_cyclone(Model model, Seed128 seed, uint64_t period, int32_t exponent);
  Cyclone(LazyHvCore lazy, uint64_t period) : LazyComposite(std::move(lazy)), period_(period) {}

  uint64_t period_;
};

// The Cyclone of that name, period and exponent. Checks nothing, composes nothing.
Cyclone compose_cyclone(Model model, Seed128 seed, uint64_t period, int32_t exponent);

}  // namespace morvenal::hv
