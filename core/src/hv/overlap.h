// The overlap count: the number of segments in which two vectors of one model have the same
// offset. Every similarity of the library rests on it.
#pragma once

#include <cstdint>
#include <span>

#include "base/hv_error.h"
#include "hv/kernel_path.h"
#include "hv/model.h"

namespace morvenal::hv::hyper_binary {

// The overlap count of two packed offset strings of `model`. An empty string is the identity
// vector (every offset 0). A non-empty string whose length is not `offsets_total_byte(model)` is
// refused with InvalidArgument "offsets size mismatch" before any byte is read. Model 0 stops
// with "invalid model".
Result<uint32_t> overlap_raw(Model model, std::span<const uint8_t> a, std::span<const uint8_t> b);

// The same count on one given path. The lengths must already fit (empty or the model's full
// length); anything else stops. Used by tests and benchmarks to compare the paths.
uint32_t overlap_raw_on(KernelPath path, Model model, std::span<const uint8_t> a,
                        std::span<const uint8_t> b);

}  // namespace morvenal::hv::hyper_binary
