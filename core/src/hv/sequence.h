// The ordered bundle composite: member k stands at position start + k and is bound with the step
// vector raised to that position; the majority of the bound members is bound with the sequence
// marker of the Sequence's own domain.
//
// Immutable and composed lazily under its `Seed128`; its model is its first member's. The
// operations that look like changes (`power`, `reset`, `append`, `prepend`) return new values,
// and every value composes to exactly what its members, start and exponent describe, so a
// Sequence read back from its wire form is the same vector.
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

class Sequence : public LazyComposite {
 public:
  // No members: InvalidArgument "Sequence: no members"; mixed models: the refusal of
  // `UniformSet::make`. Exponent 1.
  static Result<Sequence> make(Seed128 seed, int32_t start, std::vector<HyperBinaryKind> members);

  const UniformSet& members() const { return members_; }
  uint64_t count() const { return members_.count(); }
  int32_t start() const { return start_; }
  // A copy of member idx (the member at position start + idx); idx past the end stops with
  // "idx (<idx>) out of range".
  HyperBinaryKind member(uint64_t idx) const;
  // The composed vector with the plain sequence marker released.
  HvCore unmasked() const;

  // "Sequence has no identity-vector concept: Power(0) unsupported" for a zero product.
  Result<Sequence> power(int64_t p) const;
  // The same start: this Sequence (sharing its lazy core). Another start: the same members and
  // exponent at the new start, composed afresh (the members are shifted along the step vector, and
  // the exponent applies to the whole shifted vector, as for any Sequence).
  Sequence reset(int32_t start) &&;
  // `more` after / before the members (prepend moves the start back by their number, wrapping, so
  // the old members keep their positions); exponent 1. Mixed models: the refusal of
  // `UniformSet::make`.
  Result<Sequence> append(std::vector<HyperBinaryKind> more) &&;
  Result<Sequence> prepend(std::vector<HyperBinaryKind> more) &&;
  // The lazy core, then each member in order.
  void compact() const;

  // The common fields with hint SEQUENCE, the members as a uniform set and the start.
  proto::HyperBinaryProto to_proto() const;
  // As `Set::from_proto`, with "missing sequence payload", "missing sequence members" and the
  // payload's start.
  static Result<Sequence> from_proto(const proto::HyperBinaryProto& message);

  // "📿[", the members' texts joined by ", ", "]", the domain's text when its id is not 0, then
  // "🏁<start>" when the start is not 0 (with "," after a written domain).
  std::string fmt() const;

 private:
  friend Sequence compose_seq(Model model, Seed128 seed, UniformSet members, int32_t start, int32_t exponent);
  Sequence(LazyHvCore lazy, UniformSet members, int32_t start)
      : LazyComposite(std::move(lazy)), members_(std::move(members)), start_(start) {}

  UniformSet members_;
  int32_t start_;
};

// Checks nothing, composes nothing.
Sequence compose_seq(Model model, Seed128 seed, UniformSet members, int32_t start, int32_t exponent);

}  // namespace morvenal::hv
