// A seeded generator state bound to a model: the library's source of random seeds and vectors,
// and the two per-segment operations that turn draws and exponents into packed offsets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hv/kernel_path.h"
#include "hv/model.h"
#include "hv/rng.h"
#include "hv/seed128.h"

namespace morvenal::hv {

// A model, a generator kind, the 128-bit seed it was built from and the generator seeded with it.
// Every store owns one. A plain owned value, used by one thread at a time.
class SparseOperation {
 public:
  // Seeds the generator with Rng::new_with_hint(hint, seed_high, seed_low) (hint 0 stops).
  // The seed keeps the construction words (raw domain id and raw pod seed, no names).
  SparseOperation(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low);

  // The next word of the generator.
  uint64_t uint64() { return rng_.uint64(); }

  // The model's parameters; model 0 stops with "invalid model".
  uint64_t cardinality() const;
  uint64_t width() const;
  double sparsity() const;

  Model model() const { return model_; }
  RngHint rng_hint() const { return hint_; }
  // The construction seed; draws do not change it.
  const Seed128& seed() const { return seed_; }
  Rng& rng() { return rng_; }

 private:
  Rng rng_;
  Seed128 seed_;
  RngHint hint_;
  Model model_;
};

namespace sparse_op {

// The packed offsets of a random vector of the model (offsets_total_byte bytes): a fresh
// generator seeded with (hint, seed_high, seed_low) gives one word w per group of four segments,
// in increasing order, and the group gets (w >> 48, w >> 32, w >> 16, w), each cut to b bits.
// Model 0 stops with "invalid model", hint 0 with "unknown RNG hint".
std::vector<uint8_t> random_offsets(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low);
// The same, written into `out`, which must hold exactly offsets_total_byte bytes (else a stop).
void random_offsets_into(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low,
                         std::span<uint8_t> out);
// The same on one given path (the plain per-group version, 64-bit words or AVX2 packing), for
// tests and benchmarks; random_offsets_into takes the fastest path of this CPU.
void random_offsets_into_on(KernelPath path, Model model, RngHint hint, uint64_t seed_high,
                            uint64_t seed_low, std::span<uint8_t> out);

// Multiplies every offset of the packed offsets by n in place: offset * n mod 2^b (n = -1
// negates). n = 0 stops with "0th power?", model 0 with "invalid model". An empty string (the
// identity vector) stays empty; any other length than offsets_total_byte stops.
void power_in_place(Model model, int64_t n, std::span<uint8_t> bytes);
// The same on one given path (the plain per-group version, 64-bit words or AVX2); the checks and
// stops are those of power_in_place. Tests and benchmarks compare the paths with it;
// power_in_place takes the fastest path of this CPU.
void power_in_place_on(KernelPath path, Model model, int64_t n, std::span<uint8_t> bytes);

// The plain per-group versions, kept as the test oracle for faster paths.
namespace reference {
void random_offsets_into(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low,
                         std::span<uint8_t> out);
void power_in_place(Model model, int64_t n, std::span<uint8_t> bytes);
}  // namespace reference

}  // namespace sparse_op
}  // namespace morvenal::hv
