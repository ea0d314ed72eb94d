// The unordered bundle composite: a Set's vector is the majority of its members bound with the
// set marker of the Set's own domain, so Sets of the same members in different domains differ.
//
// Immutable and composed lazily under its `Seed128`; its model is its first member's.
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

class Set : public LazyComposite {
 public:
  // No members: InvalidArgument "Set: no members"; mixed models: the refusal of
  // `UniformSet::make`. Exponent 1.
  static Result<Set> make(Seed128 seed, std::vector<HyperBinaryKind> members);

  const UniformSet& members() const { return members_; }
  uint64_t count() const { return members_.count(); }
  // A copy of member idx; idx past the end is a programming error (stops with
  // "idx (<idx>) out of range").
  HyperBinaryKind member(uint64_t idx) const;
  // The composed vector with the plain set marker released (no exponent is undone).
  HvCore unmasked() const;

  // The refusal "Set has no identity-vector concept: Power(0) unsupported" for a product that is 0
  // in its low 32 bits.
  Result<Set> power(int64_t p) const;
  // The lazy core, then each member in order.
  void compact() const;

  // The common fields with hint SET and the members as a uniform set.
  proto::HyperBinaryProto to_proto() const;
  // Domain and pod; exponent present and 0; "missing set payload"; "missing set members" (all
  // FailedPrecondition); the members always read as a uniform set (weights ignored). The model is
  // the first member's; the message's model is not read.
  static Result<Set> from_proto(const proto::HyperBinaryProto& message);

  // "🫧{", the members' texts joined by ", ", "}", then the domain's text when its id is not 0.
  std::string fmt() const;

 private:
  friend Set compose_set(Model model, Seed128 seed, UniformSet members, int32_t exponent);
  Set(LazyHvCore lazy, UniformSet members) : LazyComposite(std::move(lazy)), members_(std::move(members)) {}

  UniformSet members_;
};

// Checks nothing, composes nothing.
Set compose_set(Model model, Seed128 seed, UniformSet members, int32_t exponent);

}  // namespace morvenal::hv
