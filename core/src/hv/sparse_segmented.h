// The raw sparse segmented vector: a hypervector given directly by its packed offsets.
//
// It owns one `HvCore` and keeps its invariants; offsets, when present, are exactly
// `offsets_total_byte` (model) bytes long. Binding produces raw vectors, and stores read them
// four segments at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/hyper_binary.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

class SparseSegmented final : public HyperBinary {
 public:
  // Wraps a core that already keeps the invariants (a composed or bound core).
  explicit SparseSegmented(HvCore core) : core_(std::move(core)) {}

  // Offsets, when given (non-empty), must be `offsets_total_byte` (model) bytes long, else
  // InvalidArgument "offsets size mismatch". All-zero offsets give the identity vector.
  // Model 0 stops with "invalid model".
  static Result<SparseSegmented> make(Model model, Domain domain, Pod pod, PackedOffsets offsets = {});
  // The identity vector of the model in the default domain and pod.
  static SparseSegmented identity(Model model);
  // One offset per segment (exactly `cardinality` of them, else InvalidArgument "expected {}
  // offsets, got {}"), each stored modulo 2^b; default domain and pod.
  static Result<SparseSegmented> from_offsets(Model model, std::span<const uint32_t> offsets);
  // The raw vector of a wire message: the model must be 1..5 (FailedPrecondition "unknown
  // model"); the offsets are checked as by `make`; domain, pod, exponent and stable hash of the
  // message are not read (default name, exponent 1, hash recomputed).
  static Result<SparseSegmented> from_proto(const proto::HyperBinaryProto& message);
  // `hint` SPARSE_SEGMENTED, model, stable hash and offsets; no name, exponent or payload.
  proto::HyperBinaryProto to_proto() const;

  const HvCore& raw_core() const { return core_; }
  // The four offsets of segments pos..pos+3 (pos a multiple of 4); zeros for the identity.
  bit_ops::Group batch_offsets(uint64_t pos) const;
  // One offset per segment, segment 0 first.
  std::vector<uint32_t> offsets_vec() const;
  // The offset of one segment; InvalidArgument "index ({}) out of range, expects (0, {})" past
  // the cardinality.
  Result<uint32_t> offset(uint64_t segment) const;
  // Whether the bit at an absolute position is ON; InvalidArgument past the width.
  Result<bool> on(uint64_t position) const;

  // HyperBinary.
  std::string fmt() const override;
  Model model() const override { return core_.model(); }
  uint64_t stable_hash() const override { return core_.stable_hash(); }
  HvCore core() const override { return core_; }
  const Domain& domain() const override { return core_.domain(); }
  const Pod& pod() const override { return core_.pod(); }
  int32_t exponent() const override { return core_.exponent(); }
  HyperBinaryKind clone_hb() const override;
  Result<HyperBinaryKind> power(int64_t n) const override;
  bool equal_lazy(const HyperBinaryKind& other) const override;
  void compact() const override {}
  uint64_t cached_hash() const override { return core_.stable_hash(); }

 private:
  HvCore core_;
};

}  // namespace morvenal::hv
