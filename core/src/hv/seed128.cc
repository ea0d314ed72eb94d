/*
 * Renders a seed as its domain and pod texts, in that order.
 */
#include "hv/seed128.h"

namespace morvenal::hv {

std::string Seed128::to_string() const {
  return "Seed{" + domain.to_string() + ", " + pod.to_string() + "}";
}

}  // namespace morvenal::hv
