/*
 * Ties models 1 to 3 to their key letters and bounds a store's realm by the width its model
 * leaves.
 */
#include "memory/key_layout.h"

#include <string>

namespace morvenal::memory {

std::optional<char> model_letter(hv::Model model) {
  switch (key_model(model)) {
    case 1: return '8';
    case 2: return 'A';
    case 3: return 'C';
    // key_model folds every other model to 0, which lands here.
    default: return std::nullopt;
  }
}

hv::Status validate_index_realm(hv::Model model, uint32_t realm) {
  if (!model_letter(model)) {
    return hv::HvError(hv::Code::FailedPrecondition, "index does not support model " + hv::model_debug(model));
  }
  // Model 1 has 16 realm bits, so the limit is 65535; model 3 has 8, so it is 255.
  const uint32_t limit = (uint32_t{1} << realm_bits(model)) - 1;
  if (realm > limit) {
    return hv::HvError(hv::Code::FailedPrecondition, "index realm " + std::to_string(realm) + " exceeds limit " +
                                                         std::to_string(limit) + " for model " +
                                                         hv::model_debug(model));
  }
  return hv::Status::Ok();
}

}  // namespace morvenal::memory
