// Test helpers for packed offsets: random vectors from a std::mt19937_64 and per-segment edits.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/model.h"

namespace morvenal::hv::testing {

inline const Model kAllModels[] = {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit,
                                   Model::Model256m14bit, Model::Model4g16bit};

inline std::vector<uint8_t> random_packed(Model model, std::mt19937_64& rng) {
  std::vector<uint8_t> bytes(offsets_total_byte(model));
  for (uint64_t pos = 0; pos < cardinality(model); pos += 4) {
    const uint64_t r = rng();
    bit_ops::raw_batch_set(model, bytes, pos, static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 16),
                           static_cast<uint32_t>(r >> 32), static_cast<uint32_t>(r >> 48));
  }
  return bytes;
}

// A copy of `x` in which each segment keeps its offset with probability `keep`, else gets a random one.
inline std::vector<uint8_t> perturbed(Model model, const std::vector<uint8_t>& x, double keep,
                                      std::mt19937_64& rng) {
  std::vector<uint8_t> y = x;
  std::bernoulli_distribution keep_it(keep);
  for (uint64_t s = 0; s < cardinality(model); ++s) {
    if (!keep_it(rng)) bit_ops::set_offset(model, y, s, static_cast<uint32_t>(rng()));
  }
  return y;
}

// Every offset negated modulo 2^b.
inline std::vector<uint8_t> negated(Model model, const std::vector<uint8_t>& x) {
  std::vector<uint8_t> y(x.size());
  for (uint64_t s = 0; s < cardinality(model); ++s) {
    bit_ops::set_offset(model, y, s, 0u - bit_ops::get_offset(model, x, s));
  }
  return y;
}

}  // namespace morvenal::hv::testing
