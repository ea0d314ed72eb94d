#include "hv/operators.h"

#include <vector>

namespace morvenal::hv::operators {

Result<HvCore> bind(const Domain& domain, const Pod& pod, std::span<const HvCore> operands) {
  if (operands.empty()) return make_error(Code::InvalidArgument, "bind: no operands");
  const Model model = operands.front().model();
  for (const HvCore& op : operands) {
    if (op.model() != model) return make_error(Code::InvalidArgument, "model mismatch");
  }
  if (operands.size() == 1) return operands.front().renamed(domain, pod);
  std::vector<std::span<const uint8_t>> inputs;
  inputs.reserve(operands.size());
  for (const HvCore& op : operands) inputs.push_back(op.offsets().bytes());
  OffsetsBuffer out = OffsetsBuffer::zeroed(offsets_total_byte(model));
  HV_TRY(bind_into(model, out.bytes(), inputs));
  return HvCore::make(model, domain, pod, 1, std::move(out));
}

}  // namespace morvenal::hv::operators
