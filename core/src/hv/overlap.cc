#include "hv/overlap.h"

#include "hv/bit_ops.h"
#include "hv/packed_lanes.h"

namespace morvenal::hv::hyper_binary {

namespace {

// The plain count: whole bytes for model 1, whole 16-bit words for model 5, four segments at a
// time through bit_ops otherwise (and whenever one side is the identity vector).
uint32_t overlap_reference(Model model, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const uint64_t segments = cardinality(model);
  uint32_t count = 0;
  if (!a.empty() && !b.empty() && model == Model::Model64k8bit) {
    for (size_t i = 0; i < a.size(); ++i) count += a[i] == b[i];
    return count;
  }
  if (!a.empty() && !b.empty() && model == Model::Model4g16bit) {
    for (size_t i = 0; i < a.size(); i += 2) count += a[i] == b[i] && a[i + 1] == b[i + 1];
    return count;
  }
  for (uint64_t pos = 0; pos < segments; pos += 4) {
    const bit_ops::Group ga = bit_ops::raw_batch_get(model, a, pos);
    const bit_ops::Group gb = bit_ops::raw_batch_get(model, b, pos);
    for (int i = 0; i < 4; ++i) count += ga[i] == gb[i];
  }
  return count;
}

}  // namespace

uint32_t overlap_raw_on(KernelPath path, Model model, std::span<const uint8_t> a,
                        std::span<const uint8_t> b) {
  if (!packed_lanes::fits(model, a) || !packed_lanes::fits(model, b)) stop("offsets size mismatch");
  switch (path) {
    case KernelPath::Reference:
    case KernelPath::Swar:
    case KernelPath::Avx2:
      break;
  }
  return overlap_reference(model, a, b);
}

Result<uint32_t> overlap_raw(Model model, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  HV_TRY(packed_lanes::check_fits(model, a));
  HV_TRY(packed_lanes::check_fits(model, b));
  return overlap_raw_on(best_kernel_path(), model, a, b);
}

}  // namespace morvenal::hv::hyper_binary
