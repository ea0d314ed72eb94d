// The 128-bit seed that names a hypervector: a domain (high 64 bits) and a pod (low 64 bits).
// It is the identity of a composite and the seed of a random vector.
#pragma once

#include <cstdint>
#include <string>

#include "hv/domain.h"
#include "hv/pod.h"

namespace morvenal::hv {

struct Seed128 {
  Domain domain;  // high half
  Pod pod;        // low half

  // The empty seed: the default domain and the default pod (both 0).
  static Seed128 zero() { return Seed128{}; }
  // A seed known only by its two numbers (raw id and raw seed, no names).
  static Seed128 from_words(uint64_t high, uint64_t low) {
    return Seed128{Domain::from_id(high), Pod::from_seed(low)};
  }

  uint64_t high() const { return domain.id; }
  uint64_t low() const { return pod.seed; }

  // "Seed{<domain text>, <pod text>}".
  std::string to_string() const;

  bool operator==(const Seed128&) const = default;
};

}  // namespace morvenal::hv
