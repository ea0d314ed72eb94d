#include "hv/bind.h"

#include "hv/bit_ops.h"
#include "hv/packed_lanes.h"

namespace morvenal::hv::operators {

namespace {

// The plain sum, one group of four segments at a time: every operand's group is read before the
// group is written, so `out` may be one of the operands.
void bind_reference(Model model, std::span<uint8_t> out, PackedOperands operands) {
  const uint64_t segments = cardinality(model);
  for (uint64_t pos = 0; pos < segments; pos += 4) {
    uint32_t sum[4] = {0, 0, 0, 0};
    for (std::span<const uint8_t> operand : operands) {
      if (operand.empty()) continue;
      const bit_ops::Group g = bit_ops::raw_batch_get(model, operand, pos);
      for (int i = 0; i < 4; ++i) sum[i] += g[i];
    }
    bit_ops::raw_batch_set(model, out, pos, sum[0], sum[1], sum[2], sum[3]);
  }
}

}  // namespace

void bind_into_on(KernelPath path, Model model, std::span<uint8_t> out, PackedOperands operands) {
  if (out.size() != offsets_total_byte(model)) stop("buf size mismatch?");
  for (std::span<const uint8_t> operand : operands) {
    if (!packed_lanes::fits(model, operand)) stop("offsets size mismatch");
  }
  switch (path) {
    case KernelPath::Reference:
    case KernelPath::Swar:
    case KernelPath::Avx2:
      break;
  }
  bind_reference(model, out, operands);
}

Status bind_into(Model model, std::span<uint8_t> out, PackedOperands operands) {
  if (out.size() != offsets_total_byte(model)) stop("buf size mismatch?");
  for (std::span<const uint8_t> operand : operands) HV_TRY(packed_lanes::check_fits(model, operand));
  bind_into_on(best_kernel_path(), model, out, operands);
  return Status::Ok();
}

Result<std::vector<uint8_t>> bind_raw(Model model, PackedOperands operands) {
  for (std::span<const uint8_t> operand : operands) HV_TRY(packed_lanes::check_fits(model, operand));
  std::vector<uint8_t> out(offsets_total_byte(model));
  bind_into_on(best_kernel_path(), model, out, operands);
  return out;
}

}  // namespace morvenal::hv::operators
