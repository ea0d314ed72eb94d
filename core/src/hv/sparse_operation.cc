#include "hv/sparse_operation.h"

#include "hv/bit_ops.h"

namespace morvenal::hv {

SparseOperation::SparseOperation(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low)
    : rng_(Rng::new_with_hint(hint, seed_high, seed_low)),
      seed_(Seed128::from_words(seed_high, seed_low)),
      hint_(hint),
      model_(model) {}

uint64_t SparseOperation::cardinality() const { return hv::cardinality(model_); }
uint64_t SparseOperation::width() const { return hv::width(model_); }
double SparseOperation::sparsity() const { return hv::sparsity(model_); }

namespace sparse_op {

namespace {

void check_length(Model model, size_t size) {
  if (size != offsets_total_byte(model)) stop("packed offsets: wrong length for the model");
}

// Exponent n as the 32-bit multiplier with the same residue modulo 2^b (2^b divides 2^32);
// converting through unsigned types keeps every step defined for any n, negative included.
uint32_t low_multiplier(int64_t n) { return static_cast<uint32_t>(static_cast<uint64_t>(n)); }

}  // namespace

namespace reference {

void random_offsets_into(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low,
                         std::span<uint8_t> out) {
  Rng rng = Rng::new_with_hint(hint, seed_high, seed_low);
  check_length(model, out.size());
  const uint64_t segments = cardinality(model);
  for (uint64_t pos = 0; pos < segments; pos += 4) {
    const uint64_t w = rng.uint64();
    bit_ops::raw_batch_set(model, out, pos, static_cast<uint32_t>(w >> 48), static_cast<uint32_t>(w >> 32),
                           static_cast<uint32_t>(w >> 16), static_cast<uint32_t>(w));
  }
}

void power_in_place(Model model, int64_t n, std::span<uint8_t> bytes) {
  if (n == 0) stop("0th power?");
  const uint64_t segments = cardinality(model);
  if (bytes.empty()) return;
  check_length(model, bytes.size());
  const uint32_t m = low_multiplier(n);
  for (uint64_t pos = 0; pos < segments; pos += 4) {
    const auto g = bit_ops::raw_batch_get(model, bytes, pos);
    bit_ops::raw_batch_set(model, bytes, pos, g[0] * m, g[1] * m, g[2] * m, g[3] * m);
  }
}

}  // namespace reference

std::vector<uint8_t> random_offsets(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low) {
  if (!rng_hint_from_i32_valid(static_cast<int32_t>(hint))) stop("unknown RNG hint");
  std::vector<uint8_t> out(offsets_total_byte(model));
  random_offsets_into(model, hint, seed_high, seed_low, out);
  return out;
}

void random_offsets_into(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low,
                         std::span<uint8_t> out) {
  reference::random_offsets_into(model, hint, seed_high, seed_low, out);
}

void power_in_place(Model model, int64_t n, std::span<uint8_t> bytes) {
  reference::power_in_place(model, n, bytes);
}

}  // namespace sparse_op
}  // namespace morvenal::hv
