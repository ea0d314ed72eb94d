/*
 * Model debug text: the proto's known name, or else the bare number.
 */
#include "hv/model.h"

namespace morvenal::hv {

std::string model_debug(Model m) {
  auto n = static_cast<int32_t>(m);
  if (auto name = proto::model_debug_name(n)) return std::string(*name);
  return std::to_string(n);
}

}  // namespace morvenal::hv
