// Shared pieces of the packed-offset kernels (overlap, binding): the length check of their
// operands and the 64-bit lane layout their fast paths compute on.
#pragma once

#include <cstdint>
#include <span>

#include "hv/hv_error.h"
#include "hv/model.h"

namespace morvenal::hv::packed_lanes {

// An operand of a kernel is either empty (the identity vector) or exactly the model's packed size.
inline bool fits(Model model, std::span<const uint8_t> bytes) {
  return bytes.empty() || bytes.size() == offsets_total_byte(model);
}

inline Status check_fits(Model model, std::span<const uint8_t> bytes) {
  if (fits(model, bytes)) return Status::Ok();
  return make_error(Code::InvalidArgument, "offsets size mismatch");
}

}  // namespace morvenal::hv::packed_lanes
