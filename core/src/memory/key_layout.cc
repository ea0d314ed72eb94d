#include "memory/key_layout.h"

#include <string>

namespace morvenal::memory {

namespace {
int key_model(hv::Model model) {
  auto m = static_cast<int32_t>(model);
  return (m >= 1 && m <= 3) ? m : 0;
}
}  // namespace

std::optional<char> model_letter(hv::Model model) {
  switch (key_model(model)) {
    case 1: return '8';
    case 2: return 'A';
    case 3: return 'C';
    default: return std::nullopt;
  }
}

uint32_t realm_bits(hv::Model model) {
  int m = key_model(model);
  return m == 0 ? 0 : static_cast<uint32_t>(20 - 4 * m);
}

uint32_t slot_bits(hv::Model model) {
  int m = key_model(model);
  return m == 0 ? 0 : static_cast<uint32_t>(4 * m + 12);
}

hv::Status validate_index_realm(hv::Model model, uint32_t realm) {
  if (!model_letter(model)) {
    return hv::HvError(hv::Code::FailedPrecondition, "index does not support model " + hv::model_debug(model));
  }
  const uint32_t limit = (uint32_t{1} << realm_bits(model)) - 1;
  if (realm > limit) {
    return hv::HvError(hv::Code::FailedPrecondition, "index realm " + std::to_string(realm) + " exceeds limit " +
                                                         std::to_string(limit) + " for model " +
                                                         hv::model_debug(model));
  }
  return hv::Status::Ok();
}

}  // namespace morvenal::memory
