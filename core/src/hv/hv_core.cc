/*
 * Builds and transforms HvCore values while keeping one rule: an identity vector carries no
 * offsets, exponent 1 and a per-model constant hash. make detects the identity itself, as empty
 * offsets or the full length of zero bytes. make_written relies on the producer's all_zero flag
 * instead of scanning. metadata creates shells with hash 0. power and clone_deep derive new cores,
 * with power going back through make so that an all-zero result becomes the identity.
 */
#include "hv/hv_core.h"

#include <cstring>

#include "base/hash.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {

uint64_t identity_hash(Model model) {
  // XXH64 (seed 0) of 256, 1,280, 6,144, 28,672 and 131,072 zero bytes.
  static constexpr uint64_t kIdentityHashes[5] = {
      0x34c0d99cf5a71a60ULL, 0xba3581b5972b9c8fULL, 0x5648f4563fe5eabaULL,
      0x11f34e05f294c54eULL, 0xe12ecc387a955073ULL,
  };
  // model_index counts from 1, so subtracting 1 selects the table row.
  return kIdentityHashes[model_index(model) - 1];
}

namespace {

// Whether every byte is zero; stops at the first non-zero word (at once for a random vector).
bool all_zero(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t i = 0;
  // The loop reads eight bytes at a time through memcpy, which avoids unaligned loads, then checks
  // the tail byte by byte. For example, 13 bytes give one word and 5 single bytes.
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

}  // namespace

HvCore HvCore::make(Model model, Domain domain, Pod pod, int32_t exponent, PackedOffsets offsets) {
  // Zero bytes of another length are not the identity vector (their hash differs from it).
  const bool identity =
      offsets.empty() || (offsets.size() == offsets_total_byte(model) && all_zero(offsets.bytes()));
  // The identity always gets exponent 1, whatever exponent the caller passed.
  HvCore core = metadata(model, std::move(domain), std::move(pod), identity ? 1 : exponent);
  if (identity) {
    core.stable_hash_ = identity_hash(model);
  } else {
    // stable_hash_ stays 0 here; stable_hash() takes the hash from the offsets when they are
    // present.
    core.offsets_ = std::move(offsets);
  }
  return core;
}

HvCore HvCore::make_written(Model model, Domain domain, Pod pod, int32_t exponent, OffsetsBuffer offsets,
                            bool all_zero) {
  if (!all_zero) {
    HvCore core = metadata(model, std::move(domain), std::move(pod), exponent);
    core.offsets_ = std::move(offsets).freeze();
    return core;
  }
  // Passing empty offsets to make drops the zero buffer and takes the identity path without any
  // scan.
  return make(model, std::move(domain), std::move(pod), 1);
}

HvCore HvCore::metadata(Model model, Domain domain, Pod pod, int32_t exponent) {
  HvCore core(std::in_place);
  core.domain_ = std::move(domain);
  core.pod_ = std::move(pod);
  core.model_ = model;
  core.exponent_ = exponent;
  core.stable_hash_ = 0;
  return core;
}

HvCore HvCore::clone_deep() const {
  HvCore copy = *this;
  // The plain copy above shares the buffer; this replaces it with a buffer of its own.
  copy.offsets_ = offsets_.deep_copy();
  return copy;
}

HvCore HvCore::power(int64_t n) const {
  // Every segment size divides 2^32: a power whose low 32 bits are 0 zeroes every offset.
  if (static_cast<uint32_t>(static_cast<uint64_t>(n)) == 0 || is_identity()) {
    return make(model_, domain_, pod_, 1);
  }
  if (n == 1) return *this;
  OffsetsBuffer powered = offsets_.thaw();
  // The powered offsets go back through make, which rescans them, so offsets that all become 0
  // yield the identity.
  sparse_op::power_in_place(model_, n, powered.bytes());
  // Example: exponent 3 powered by n = 5 gives exponent 15.
  return make(model_, domain_, pod_, wrapping_exponent_product(exponent_, n), std::move(powered));
}

HvCore HvCore::renamed(Domain domain, Pod pod) const {
  HvCore copy = *this;
  copy.domain_ = std::move(domain);
  copy.pod_ = std::move(pod);
  return copy;
}

proto::HyperBinaryProto HvCore::to_base_proto(int32_t hint) const {
  proto::HyperBinaryProto out;
  out.hint = hint;
  out.model = static_cast<int32_t>(model_);
  if (domain_.id != 0) out.domain = domain_.to_proto();
  if (pod_.seed != 0) out.pod = pod_.to_proto();
  if (exponent_ != 1) out.exponent = exponent_;
  return out;
}

}  // namespace morvenal::hv
