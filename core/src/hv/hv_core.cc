#include "hv/hv_core.h"

#include "base/hash.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {

uint64_t identity_hash(Model model) {
  // XXH64 (seed 0) of 256, 1,280, 6,144, 28,672 and 131,072 zero bytes.
  static constexpr uint64_t kIdentityHashes[5] = {
      0x34c0d99cf5a71a60ULL, 0xba3581b5972b9c8fULL, 0x5648f4563fe5eabaULL,
      0x11f34e05f294c54eULL, 0xe12ecc387a955073ULL,
  };
  return kIdentityHashes[model_index(model) - 1];
}

HvCore HvCore::make(Model model, Domain domain, Pod pod, int32_t exponent, PackedOffsets offsets) {
  const uint64_t h_id = identity_hash(model);
  HvCore core = metadata(model, std::move(domain), std::move(pod), exponent);
  const uint64_t h = offsets.empty() ? h_id : hash::hash64_from_bytes(offsets.bytes());
  if (h == h_id) {
    core.exponent_ = 1;
    core.stable_hash_ = h_id;
    return core;
  }
  core.offsets_ = std::move(offsets);
  core.stable_hash_ = h;
  return core;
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
  sparse_op::power_in_place(model_, n, powered.bytes());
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
