// The materialised core of every hypervector: its name (domain and pod), its packed offsets, its
// stable hash, its model and its exponent.
//
// Promises:
//   - the offsets are absent exactly when the vector is the identity vector (all offsets 0); a
//     core then has exponent 1 and the model's identity hash;
//   - present offsets are never empty and never all zero; the stable hash is always XXH64
//     (seed 0) of the offsets, computed on the first request and shared by every copy.
// Cores are immutable values; the offsets live in a shared buffer, so copies are cheap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "hv/domain.h"
#include "hv/model.h"
#include "hv/packed_offsets.h"
#include "hv/pod.h"
#include "hv/seed128.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

// The stable hash of the identity vector of a model: XXH64 (seed 0) of `offsets_total_byte` zero
// bytes. A constant per model; model 0 stops with "invalid model".
uint64_t identity_hash(Model model);

class HvCore {
 public:
  // The identity vector of model 1 in the default domain and pod. Exists so that cores can be
  // held in containers; real cores come from `make`.
  HvCore() : HvCore(make(Model::Model64k8bit, Domain{}, Pod{}, 1)) {}

  // Builds a core. Empty or absent offsets, and the model's full length of zero bytes, give the
  // identity vector (no offsets, exponent 1, the identity hash). The length of the offsets is not
  // checked here (`SparseSegmented::make` checks it). Model 0 stops.
  static HvCore make(Model model, Domain domain, Pod pod, int32_t exponent, PackedOffsets offsets = {});
  static HvCore make(Model model, Domain domain, Pod pod, int32_t exponent, OffsetsBuffer offsets) {
    return make(model, std::move(domain), std::move(pod), exponent, std::move(offsets).freeze());
  }
  // The same for offsets whose producer knows whether it wrote only zeros (a kernel that noted
  // it while writing): no scan of the bytes.
  static HvCore make_written(Model model, Domain domain, Pod pod, int32_t exponent, OffsetsBuffer offsets,
                             bool all_zero);

  // The metadata shell of a lazily composed vector: name, model and exponent, no offsets and
  // stable hash 0. Not a vector by itself; only lazy cores hold such shells.
  static HvCore metadata(Model model, Domain domain, Pod pod, int32_t exponent);

  // A copy that shares the offsets buffer.
  HvCore clone() const { return *this; }
  // A copy with offsets in storage of its own.
  HvCore clone_deep() const;

  // The vector raised to the n-th power: n = 0 and the identity vector give the identity vector
  // (exponent 1, same name); n = 1 a copy; otherwise every offset times n modulo 2^b, the
  // exponent times n in wrapping 32-bit arithmetic. Offsets that all become 0 (n a multiple of
  // 2^b, for instance) give the identity vector with exponent 1.
  HvCore power(int64_t n) const;

  // The same vector under another name (offsets, hash and exponent kept).
  HvCore renamed(Domain domain, Pod pod) const;

  Model model() const { return model_; }
  const Domain& domain() const { return domain_; }
  const Pod& pod() const { return pod_; }
  Seed128 seed128() const { return Seed128{domain_, pod_}; }
  int32_t exponent() const { return exponent_; }
  uint64_t stable_hash() const { return offsets_.empty() ? stable_hash_ : offsets_.hash(); }
  // Absent (empty) for the identity vector.
  const PackedOffsets& offsets() const { return offsets_; }
  bool has_offsets() const { return !offsets_.empty(); }
  bool is_identity() const { return offsets_.empty(); }

  // The common fields of every kind's wire form: `hint`, `model`, the domain when its id is not
  // 0, the pod when its seed is not 0, the exponent when it is not 1; stable hash 0, no offsets
  // and no payload.
  proto::HyperBinaryProto to_base_proto(int32_t hint) const;

 private:
  explicit HvCore(std::in_place_t) {}

  Domain domain_;
  Pod pod_;
  PackedOffsets offsets_;
  // The hash of a core without offsets: the identity hash, or 0 for a metadata shell.
  uint64_t stable_hash_ = 0;
  Model model_ = Model::Model64k8bit;
  int32_t exponent_ = 1;
};

// The exponent of a power: the old exponent times the low 32 bits of n, in wrapping 32-bit
// arithmetic (no signed overflow).
inline int32_t wrapping_exponent_product(int32_t exponent, int64_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(exponent) * static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

}  // namespace morvenal::hv
