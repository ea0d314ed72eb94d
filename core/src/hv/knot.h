// The bind composite: a Knot's vector is the segment-wise binding of all its parts, nearly
// orthogonal to each of them; releasing all parts but one gives that part back.
//
// A Knot is immutable and composed lazily under its `Seed128`; it may carry an exponent. All
// parts have one model (the first part's); mixed models are refused before anything is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hv/kind_list.h"
#include "hv/lazy_composition.h"
#include "hv/seed128.h"

namespace morvenal::proto {
struct HyperBinaryProto;
}

namespace morvenal::hv {

class HyperBinaryKind;

class Knot : public LazyComposite {
 public:
  // No parts: InvalidArgument "Knot: no parts"; a part of another model than the first part's:
  // InvalidArgument "model mismatch". Exponent 1.
  static Result<Knot> make(Seed128 seed, std::vector<HyperBinaryKind> parts);

  Knot(const Knot&);
  Knot(Knot&&) noexcept;
  Knot& operator=(const Knot&);
  Knot& operator=(Knot&&) noexcept;
  ~Knot();

  const std::vector<HyperBinaryKind>& parts() const { return parts_.vec(); }

  // A Knot that also binds `more` (nothing to add: this Knot itself). An unpowered Knot gets the
  // parts followed by `more`; a powered Knot (exponent not 1) becomes the first part of the new
  // Knot, followed by `more`, so that the parts list always describes the vector. A part of
  // another model is refused with InvalidArgument "model mismatch".
  Result<Knot> expand(std::vector<HyperBinaryKind> more) const;
  // The same parts with the exponent multiplied by p; a product that is 0 in its low 32 bits is
  // refused with "Knot has no identity-vector concept: Power(0) unsupported".
  Result<Knot> power(int64_t p) const;
  // The lazy core, then each part in order.
  void compact() const;

  // The common fields with hint KNOT and the parts as a uniform member set. Composes nothing.
  proto::HyperBinaryProto to_proto() const;
  // In this order (all FailedPrecondition): model 1..5 ("unknown model"); exponent present and 0
  // ("exponent=0 (identity sentinel) is unsupported"); "missing knot payload"; "missing knot
  // parts"; the parts as a weighted set when their hint says so, else as a uniform set (their
  // errors unchanged, weights dropped). The model is the first part's.
  static Result<Knot> from_proto(const proto::HyperBinaryProto& message);

  // "🪢{", the parts' texts joined by " x ", ",^<e>" when the exponent is neither 0 nor 1, "}".
  std::string fmt() const;

 private:
  friend Knot compose_knot(Model model, Seed128 seed, KindList parts, int32_t exponent);
  Knot(LazyHvCore lazy, KindList parts);

  KindList parts_;
};

// The Knot of those parts under that seed and exponent. Checks nothing, composes nothing.
Knot compose_knot(Model model, Seed128 seed, KindList parts, int32_t exponent);

}  // namespace morvenal::hv
