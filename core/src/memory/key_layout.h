// What the item and posting key layouts share: the model letters, the realm and slot widths of
// posting keys, and the check a store runs on its model and realm when it is created.
//
// Keys exist for models 1 to 3 only: "8" (model 1), "A" (model 2), "C" (model 3). All multi-byte
// numbers in keys are big-endian.
#pragma once

#include <cstdint>
#include <optional>

#include "base/hv_error.h"
#include "hv/model.h"

namespace morvenal::memory {

// The first byte of every key of the model, or nothing for models other than 1 to 3.
std::optional<char> model_letter(hv::Model model);

// The model's number when it has key layouts (1 to 3), else 0.
inline int key_model(hv::Model model) {
  const auto m = static_cast<int32_t>(model);
  return (m >= 1 && m <= 3) ? m : 0;
}

// Realm and slot widths of posting keys for models 1 to 3 (realm bits = 20 − 4m, slot bits =
// 4m + 12 = 2b, so a slot covers every bit position of the model's vectors). Callers check the
// model first; other models answer 0.
inline uint32_t realm_bits(hv::Model model) {
  const int m = key_model(model);
  return m == 0 ? 0 : static_cast<uint32_t>(20 - 4 * m);
}
inline uint32_t slot_bits(hv::Model model) {
  const int m = key_model(model);
  return m == 0 ? 0 : static_cast<uint32_t>(4 * m + 12);
}

// Succeeds when the model is 1 to 3 and the realm fits its realm bits; otherwise
// FailedPrecondition "index does not support model {}" or "index realm {} exceeds limit {} for
// model {}".
hv::Status validate_index_realm(hv::Model model, uint32_t realm);

}  // namespace morvenal::memory
