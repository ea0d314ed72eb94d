// A directed link from a tail to a head: the vector is the tail raised to the power -1 bound with
// the head, then raised to the Dart's exponent. Binding a Dart with its tail gives its head back.
//
// The order is fixed by position: the tail is the vector to remove (a role, an old filler), the
// head the vector to keep or insert. Immutable and composed lazily; the model is the tail's, and
// the head must have it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hv/lazy_composition.h"
#include "hv/seed128.h"

namespace morvenal::proto {
struct HyperBinaryProto;
}

namespace morvenal::hv {

class HyperBinaryKind;

class Dart : public LazyComposite {
 public:
  // A head of another model than the tail's is refused with InvalidArgument "model mismatch".
  static Result<Dart> make(Seed128 seed, HyperBinaryKind tail, HyperBinaryKind head);

  const HyperBinaryKind& tail() const { return *tail_; }
  const HyperBinaryKind& head() const { return *head_; }

  // "Dart has no identity-vector concept: Power(0) unsupported" for a zero product.
  Result<Dart> power(int64_t p) const;
  // The lazy core, the tail, then the head (a chain of Darts in heads is walked in a loop).
  void compact() const;

  // The common fields with hint DART and the tail and head in their own wire forms.
  proto::HyperBinaryProto to_proto() const;
  // Domain and pod; exponent present and 0; "missing dart payload"; "missing dart tail"; "missing
  // dart head" (FailedPrecondition); then the tail and the head (their errors unchanged) and the
  // model test of `make`.
  static Result<Dart> from_proto(const proto::HyperBinaryProto& message);

  // "🎯{", the tail's text, "→", the head's text, "}".
  std::string fmt() const;

 private:
  friend Dart compose_dart(Seed128 seed, HyperBinaryKind tail, HyperBinaryKind head, int32_t exponent);
  Dart(LazyHvCore lazy, std::shared_ptr<const HyperBinaryKind> tail, std::shared_ptr<const HyperBinaryKind> head)
      : LazyComposite(std::move(lazy)), tail_(std::move(tail)), head_(std::move(head)) {}

  // Immutable ends, shared between copies of the Dart.
  std::shared_ptr<const HyperBinaryKind> tail_;
  std::shared_ptr<const HyperBinaryKind> head_;
};

// The Dart from tail to head under that seed and exponent; the model is the tail's. Checks
// nothing, composes nothing.
Dart compose_dart(Seed128 seed, HyperBinaryKind tail, HyperBinaryKind head, int32_t exponent);

}  // namespace morvenal::hv
