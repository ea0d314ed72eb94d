// The key-value composite: each value is bound with the Sparkle of its key (in the default
// domain), and the vector is the majority of those bound values. No marker is bound.
//
// Immutable and composed lazily under its `Seed128`; its model is its first value's, and every
// value must have it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hv/kind_list.h"
#include "hv/lazy_composition.h"
#include "hv/pod.h"
#include "hv/seed128.h"

namespace morvenal::proto {
struct HyperBinaryProto;
}

namespace morvenal::hv {

class HyperBinaryKind;

class Octopus : public LazyComposite {
 public:
  // Refuses, in this order: no values (InvalidArgument "Octopus: no values"); a key count other
  // than the value count ("Octopus: mismatched keys-values"); a value of another model than the
  // first value's ("model mismatch"). Exponent 1.
  static Result<Octopus> make(Seed128 seed, std::vector<Pod> keys, std::vector<HyperBinaryKind> values);

  Octopus(const Octopus&);
  Octopus(Octopus&&) noexcept;
  Octopus& operator=(const Octopus&);
  Octopus& operator=(Octopus&&) noexcept;
  ~Octopus();

  const std::vector<Pod>& keys() const { return keys_; }
  const std::vector<HyperBinaryKind>& values() const { return values_.vec(); }

  // The value of the first key whose seed equals the key's seed; nothing when none does.
  const HyperBinaryKind* value_by_key(const Pod& key) const;
  // "Octopus has no identity-vector concept: Power(0) unsupported" for a zero product.
  Result<Octopus> power(int64_t p) const;
  // Equal known hashes; else equal metadata, equal key seeds and lazily equal values, in order.
  bool equal_lazy(const Octopus& other) const;
  // Equal key seeds in order, and as many values as keys on both sides.
  bool same_keys(const Octopus& other) const;
  // The lazy core, then each value.
  void compact() const;

  // The common fields with hint OCTOPUS; the keys (word, else prewired value, else seed; an empty
  // message for the default pod) and the values as a uniform set.
  proto::HyperBinaryProto to_proto() const;
  // In this order (FailedPrecondition unless said): model 1..5 ("unknown model"); domain and pod;
  // exponent present and 0; "missing octopus payload"; the keys; "missing octopus values"; the
  // values (weighted or uniform set by hint, weights dropped; errors unchanged); "Octopus:
  // mismatched keys-values"; values of another model than the message's ("model mismatch").
  static Result<Octopus> from_proto(const proto::HyperBinaryProto& message);

  // "🐙{", then per pair the key's text, ":(", the value's text and ")", joined by ", ", then "}".
  std::string fmt() const;

 private:
  friend Octopus compose_octopus(Model model, Seed128 seed, std::vector<Pod> keys, KindList values,
                                 int32_t exponent);
  Octopus(LazyHvCore lazy, std::vector<Pod> keys, KindList values);

  std::vector<Pod> keys_;
  KindList values_;
};

// Checks nothing, composes nothing.
Octopus compose_octopus(Model model, Seed128 seed, std::vector<Pod> keys, KindList values, int32_t exponent);

}  // namespace morvenal::hv
