/*
 * Wraps an already packed offset string, held in an HvCore with exponent 1, as a SparseSegmented,
 * with checked constructors, per-segment reads, powering, and wire and text forms. An empty offset
 * string stands for the identity vector: offsets_vec, offset and fmt test is_identity first and
 * answer with zeros or IDENT instead of reading bytes. Whole-vector loops step four segments at a
 * time through bit_ops group reads and writes.
 */
#include "hv/sparse_segmented.h"

#include <cstdio>

#include "hv/hyper_binary_kind.h"
#include "hv/proto_fields.h"

namespace morvenal::hv {

namespace {

HvError out_of_range(uint64_t index, uint64_t limit) {
  // The limit is exclusive; e.g. segment 300 against a limit of 256 gives "index (300) out of
  // range, expects (0, 256)".
  return make_error(Code::InvalidArgument, "index (" + std::to_string(index) + ") out of range, expects (0, " +
                                               std::to_string(limit) + ")");
}

}  // namespace

Result<SparseSegmented> SparseSegmented::make(Model model, Domain domain, Pod pod, PackedOffsets offsets) {
  const size_t expected = offsets_total_byte(model);
  // Only two sizes pass: empty, which makes the identity vector, and exactly
  // offsets_total_byte(model).
  if (!offsets.empty() && offsets.size() != expected) {
    return make_error(Code::InvalidArgument, "offsets size mismatch");
  }
  return SparseSegmented(HvCore::make(model, std::move(domain), std::move(pod), 1, std::move(offsets)));
}

SparseSegmented SparseSegmented::identity(Model model) {
  return SparseSegmented(HvCore::make(model, Domain{}, Pod{}, 1));
}

Result<SparseSegmented> SparseSegmented::from_offsets(Model model, std::span<const uint32_t> offsets) {
  const uint64_t n = hv::cardinality(model);
  if (offsets.size() != n) {
    return make_error(Code::InvalidArgument,
                      "expected " + std::to_string(n) + " offsets, got " + std::to_string(offsets.size()));
  }
  // Starts zeroed, then raw_batch_set packs offsets[s] to offsets[s + 3] on each step; the result
  // always has the default domain and pod.
  OffsetsBuffer bytes = OffsetsBuffer::zeroed(offsets_total_byte(model));
  for (uint64_t s = 0; s < n; s += 4) {
    bit_ops::raw_batch_set(model, bytes.bytes(), s, offsets[s], offsets[s + 1], offsets[s + 2], offsets[s + 3]);
  }
  return make(model, Domain{}, Pod{}, std::move(bytes).freeze());
}

Result<SparseSegmented> SparseSegmented::from_proto(const proto::HyperBinaryProto& message) {
  HV_ASSIGN_OR_RETURN(Model model, proto_fields::read_model(message));
  // Only the model and offsets are read; an empty offsets field gives the identity vector, which
  // is how an identity Sparkle's message comes back.
  return make(model, Domain{}, Pod{}, PackedOffsets::copy_of(std::string_view(message.offsets)));
}

proto::HyperBinaryProto SparseSegmented::to_proto() const {
  proto::HyperBinaryProto out;
  out.hint = wire_hint(KindTag::SparseSegmented);
  out.model = static_cast<int32_t>(core_.model());
  out.stable_hash = core_.stable_hash();
  out.offsets.assign(core_.offsets().view());
  return out;
}

bit_ops::Group SparseSegmented::batch_offsets(uint64_t pos) const {
  // No identity check here: callers skip identity vectors first, as offsets_vec does, since the
  // identity has no bytes to read.
  return bit_ops::raw_batch_get(core_.model(), core_.offsets().bytes(), pos);
}

std::vector<uint32_t> SparseSegmented::offsets_vec() const {
  const uint64_t n = cardinality();
  // Starts all zero, so an identity vector returns its zeros with no read.
  std::vector<uint32_t> out(n, 0);
  if (core_.is_identity()) return out;
  for (uint64_t s = 0; s < n; s += 4) {
    const bit_ops::Group g = batch_offsets(s);
    for (int i = 0; i < 4; ++i) out[s + i] = g[i];
  }
  return out;
}

Result<uint32_t> SparseSegmented::offset(uint64_t segment) const {
  const uint64_t n = cardinality();
  if (segment >= n) return out_of_range(segment, n);
  if (core_.is_identity()) return uint32_t{0};
  return bit_ops::get_offset(core_.model(), core_.offsets().bytes(), segment);
}

Result<bool> SparseSegmented::on(uint64_t position) const {
  const uint64_t w = width();
  if (position >= w) return out_of_range(position, w);
  const unsigned b = sparsity_bits(model());
  // The high bits pick the segment and the low b bits the place in it; e.g. with b = 8, position
  // 0x1234 is on only when segment 0x12 has offset 0x34.
  HV_ASSIGN_OR_RETURN(uint32_t off, offset(position >> b));
  return off == (position & segment_mask(model()));
}

std::string SparseSegmented::fmt() const {
  if (core_.is_identity()) return "🍡IDENT";
  char hex[8];
  // Only the low 16 bits of the hash show, as four hex digits; a hash ending in abcd prints
  // "🍡H0x..abcd".
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(core_.stable_hash() & 0xffff));
  return std::string("🍡H0x..") + hex;
}

HyperBinaryKind SparseSegmented::clone_hb() const { return HyperBinaryKind(*this); }

Result<HyperBinaryKind> SparseSegmented::power(int64_t n) const {
  return HyperBinaryKind(SparseSegmented(core_.power(n)));
}

bool SparseSegmented::equal_lazy(const HyperBinaryKind& other) const {
  if (const auto* raw = other.get_if<SparseSegmented>()) {
    // Against another kind, both hashes must be nonzero, so false only means equality was not
    // shown.
    return model() == raw->model() && stable_hash() == raw->stable_hash();
  }
  const uint64_t theirs = other.cached_hash();
  return theirs != 0 && stable_hash() != 0 && theirs == stable_hash();
}

}  // namespace morvenal::hv
