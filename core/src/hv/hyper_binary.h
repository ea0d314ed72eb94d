// The interface every hypervector offers, in slot order.
//
// It has exactly two implementations: `SparseSegmented`, the raw vector, and `HyperBinaryKind`,
// the closed set of kinds that dispatches to the composites and the learner. The measures and
// binding take their operands through this interface.
#pragma once

#include <cstdint>
#include <string>

#include "hv/domain.h"
#include "hv/hv_core.h"
#include "base/hv_error.h"
#include "hv/model.h"
#include "hv/pod.h"
#include "hv/seed128.h"

namespace morvenal::hv {

class HyperBinaryKind;

class HyperBinary {
 public:
  virtual ~HyperBinary() = default;

  // 0: the kind's text form, beginning with the kind's glyph.
  virtual std::string fmt() const = 0;
  // 1: the vector's model.
  virtual Model model() const = 0;
  // 2, 3: parameters of the model.
  uint64_t width() const { return hv::width(model()); }
  uint64_t cardinality() const { return hv::cardinality(model()); }
  // 4: the content hash; composes a composite whose hash is not yet known.
  virtual uint64_t stable_hash() const = 0;
  // 5: a copy of the materialised core; composes if needed.
  virtual HvCore core() const = 0;
  // 6: copies of the domain (high) and pod (low).
  Seed128 seed128() const { return Seed128{domain(), pod()}; }
  // 7, 8: the vector's name.
  virtual const Domain& domain() const = 0;
  virtual const Pod& pod() const = 0;
  // 9: 1 for an unpowered vector.
  virtual int32_t exponent() const = 0;
  // 10: a copy as a value of the closed set (lazy cores stay shared).
  virtual HyperBinaryKind clone_hb() const = 0;
  // 11: the vector raised to the n-th power; composites refuse products whose low 32 bits are 0.
  virtual Result<HyperBinaryKind> power(int64_t n) const = 0;
  // 12: true only when equality is proved without composing anything ("not proved" otherwise).
  virtual bool equal_lazy(const HyperBinaryKind& other) const = 0;
  // 13: drops composed cores that can be composed again.
  virtual void compact() const = 0;
  // 14: the stable hash if known without composing, else 0.
  virtual uint64_t cached_hash() const = 0;

 protected:
  HyperBinary() = default;
  HyperBinary(const HyperBinary&) = default;
  HyperBinary(HyperBinary&&) = default;
  HyperBinary& operator=(const HyperBinary&) = default;
  HyperBinary& operator=(HyperBinary&&) = default;
};

}  // namespace morvenal::hv
