#include "hv/operators.h"

#include <array>
#include <vector>

#include "hv/packed_lanes.h"

namespace morvenal::hv::operators {

namespace {

// The bind of n operands, `get(i)` giving the i-th core. The result is written once into
// uninitialised storage; the kernel notes whether it wrote the identity vector, and the stable
// hash waits for its first request.
template <typename Get>
Result<HvCore> bind_each(const Domain& domain, const Pod& pod, size_t n, Get get) {
  if (n == 0) return make_error(Code::InvalidArgument, "bind: no operands");
  const Model model = get(0).model();
  for (size_t i = 0; i < n; ++i) {
    if (get(i).model() != model) return make_error(Code::InvalidArgument, "model mismatch");
  }
  if (n == 1) return get(0).renamed(domain, pod);
  constexpr size_t kInline = 8;
  std::array<std::span<const uint8_t>, kInline> inline_inputs;
  std::vector<std::span<const uint8_t>> more;
  std::span<std::span<const uint8_t>> inputs(inline_inputs.data(), n);
  if (n > kInline) {
    more.resize(n);
    inputs = more;
  }
  for (size_t i = 0; i < n; ++i) {
    inputs[i] = get(i).offsets().bytes();
    HV_TRY(packed_lanes::check_fits(model, inputs[i]));
  }
  OffsetsBuffer out = OffsetsBuffer::uninitialized(offsets_total_byte(model));
  const bool nonzero = bind_into_on(best_kernel_path(), model, out.bytes(), inputs);
  return HvCore::make_written(model, domain, pod, 1, std::move(out), !nonzero);
}

}  // namespace

Result<HvCore> bind(const Domain& domain, const Pod& pod, std::span<const HvCore> operands) {
  return bind_each(domain, pod, operands.size(), [&](size_t i) -> const HvCore& { return operands[i]; });
}

Result<HvCore> bind_held(const Domain& domain, const Pod& pod, std::span<const HvCore* const> operands) {
  return bind_each(domain, pod, operands.size(), [&](size_t i) -> const HvCore& { return *operands[i]; });
}

}  // namespace morvenal::hv::operators
