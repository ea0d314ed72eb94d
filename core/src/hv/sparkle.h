// The atomic hypervector: a random vector named by its model, domain and pod, optionally raised
// to an exponent.
//
// The same name always gives the same vector within a process: the offsets are drawn from the
// process default generator kind seeded with the domain id (high word) and the pod seed (low
// word), then powered by the exponent. Building a Sparkle draws nothing; the offsets are drawn the
// first time they are needed and shared by every copy.
//
// Two forms: a composed Sparkle (its lazy core has a recipe) and an identity Sparkle (no recipe;
// its core is the identity vector from the start).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hv/lazy_composition.h"
#include "proto/hyper_binary_proto.h"
#include "hv/rng.h"

namespace morvenal::hv {

class Sparkle : public LazyComposite {
 public:
  // A composed Sparkle with exponent 1 (`Sparkle::new`).
  static Sparkle make(Model model, Domain domain, Pod pod);
  // The pod of a raw seed / a word / a prewired value (a prewired value without a label stops with
  // "cannot hash unknown prewired").
  static Sparkle from_seed(Model model, Domain domain, uint64_t seed);
  static Sparkle from_word(Model model, Domain domain, std::string_view word);
  static Sparkle from_prewired(Model model, Domain domain, int32_t prewired);
  // The identity Sparkle of the model in the default domain and pod.
  static Sparkle identity(Model model);

  // Whether this is an identity Sparkle (no recipe, identity core).
  bool is_identity_form() const { return !lazy_.has_recipe(); }

  // p = 0, and any p whose product with the exponent has low 32 bits 0: the identity Sparkle in
  // this Sparkle's domain and pod. Otherwise a composed Sparkle with the multiplied exponent
  // (nothing composed). An identity Sparkle stays the identity.
  Sparkle power(int64_t p) const;
  // True only when equality is shown without composing: equal known hashes, or equal model,
  // domain id, pod seed and exponent with both or neither being blank (identity form).
  bool equal_lazy(const Sparkle& other) const;
  void compact() const { lazy_.compact(); }

  // A composed Sparkle: the common fields with hint SPARKLE (nothing composed). An identity
  // Sparkle: a raw identity vector (hint SPARSE_SEGMENTED, the identity hash, no offsets).
  proto::HyperBinaryProto to_proto() const;
  // Model 1..5 (else FailedPrecondition "unknown model"); an exponent present and 0 is refused
  // with FailedPrecondition "exponent=0 (identity sentinel) is unsupported".
  static Result<Sparkle> from_proto(const proto::HyperBinaryProto& message);

  // "✨:", the domain and "," when the domain id is not 0, the pod or "IDENT", ",^" and the
  // exponent when it is neither 0 nor 1.
  std::string fmt() const;

 private:
  friend Sparkle compose_sparkle(Model model, Domain domain, Pod pod, int32_t exponent);
  explicit Sparkle(LazyHvCore lazy) : LazyComposite(std::move(lazy)) {}
};

// The composed Sparkle of that name and exponent; reads the process default generator kind now
// and keeps it in the recipe. Checks nothing, composes nothing.
Sparkle compose_sparkle(Model model, Domain domain, Pod pod, int32_t exponent);

}  // namespace morvenal::hv
