// Parameters of the sparsity models. A vector of model m has b = 2m + 6 bits per offset,
// 2^b segments of 2^b bits each and exactly one ON bit per segment.
//
// Every parameter operation on `Model::Unknown` (or a number outside 1..5) is a programming
// error: it stops with "invalid model". Model numbers from outside are validated first with
// `model_from_i32_valid`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/hv_error.h"
#include "proto/model.h"

namespace morvenal::hv {

using proto::Model;
using proto::model_from_i32_valid;

inline int model_index(Model m) {
  auto i = static_cast<int32_t>(m);
  if (i < 1 || i > 5) stop("invalid model");
  return i;
}

inline uint8_t sparsity_bits(Model m) { return static_cast<uint8_t>(2 * model_index(m) + 6); }
inline uint8_t width_bits(Model m) { return static_cast<uint8_t>(2 * sparsity_bits(m)); }
inline uint64_t cardinality(Model m) { return uint64_t{1} << sparsity_bits(m); }
inline uint32_t segment_size(Model m) { return uint32_t{1} << sparsity_bits(m); }
inline uint32_t segment_mask(Model m) { return segment_size(m) - 1; }
inline uint64_t width(Model m) { return uint64_t{1} << width_bits(m); }
inline size_t offsets_total_byte(Model m) {
  return static_cast<size_t>(cardinality(m) * sparsity_bits(m) / 8);
}
inline double sparsity(Model m) { return 1.0 / static_cast<double>(segment_size(m)); }

// Debug text of a model value: "Model64k8bit" ... ; "Unknown" for 0; the number otherwise.
std::string model_debug(Model m);

}  // namespace morvenal::hv
