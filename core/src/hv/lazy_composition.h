// What every lazily composed hypervector (Sparkle, Knot, Parcel, Set, Sequence, Octopus, Dart,
// Cyclone) shares: the shared lazy core with its metadata, the exponent step that ends every
// recipe, the power rule of composites and the metadata test of lazy equality.
//
// A composite is immutable. Building one composes nothing; whatever needs the offsets goes
// through `LazyHvCore::filled`, which runs the recipe once per fill. Copies share the lazy core.
#pragma once

#include <cstdint>
#include <string_view>

#include "hv/hv_core.h"
#include "base/hv_error.h"
#include "hv/lazy_hv_core.h"

namespace morvenal::hv {

// The final core of a composition: `core` was composed at exponent 1 (its offsets, domain, pod
// and model are used); when `exponent` is not 1 every offset is multiplied by it modulo the
// segment size. The result goes through `HvCore::make`: the hash is computed afresh and offsets
// that hash like the identity vector's give the identity with exponent 1. Exponent 0 is a
// programming error (callers refuse it first).
HvCore finish_compose(const HvCore& core, int32_t exponent);
// The same from offsets produced in place (no copy of the offsets).
HvCore finish_compose(Model model, Domain domain, Pod pod, OffsetsBuffer offsets, int32_t exponent);

// The exponent of a composite raised to p: the current exponent times p, kept as its low 32 bits
// (every segment size divides 2^32). A product whose low 32 bits are 0 (p = 0, or for instance
// p = 2^32) is refused with InvalidArgument "<kind> has no identity-vector concept: Power(0)
// unsupported": composites have no identity vector.
Result<int32_t> composite_power_exponent(std::string_view kind_name, int32_t exponent, int64_t p);

// The metadata test of the lazy equality of two composites of one kind.
enum class MetadataTest {
  kProvedEqual,  // the first side's known hash is set and equals the second's: equal at once
  kSame,         // same model, domain id, pod seed and exponent: compare the inputs next
  kDiffer,       // not proved equal
};
MetadataTest metadata_test(const LazyHvCore& a, const LazyHvCore& b);

// The part of a composite value that every kind has: one shared lazy core. Kinds derive from it
// and add their own inputs.
class LazyComposite {
 public:
  const LazyHvCore& lazy() const { return lazy_; }

  Model model() const { return lazy_.metadata().model(); }
  const Domain& domain() const { return lazy_.metadata().domain(); }
  const Pod& pod() const { return lazy_.metadata().pod(); }
  Seed128 seed128() const { return lazy_.metadata().seed128(); }
  int32_t exponent() const { return lazy_.metadata().exponent(); }
  // The known hash, else the hash of the composed core (composes when needed).
  uint64_t stable_hash() const { return lazy_.stable_hash(); }
  // The known hash, 0 when not yet composed. Never composes.
  uint64_t cached_hash() const { return lazy_.known_hash(); }
  // A copy of the composed core (composes on first use).
  HvCore core() const { return *lazy_.filled(); }
  // Whether the composed core is the identity vector (composes on first use).
  bool is_identity() const { return lazy_.filled()->is_identity(); }

 protected:
  explicit LazyComposite(LazyHvCore lazy) : lazy_(std::move(lazy)) {}

  LazyHvCore lazy_;
};

}  // namespace morvenal::hv
