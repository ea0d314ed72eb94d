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

// Sums the windows from byte `start` on, one 64-bit lane at a time: even and odd fields in two
// accumulators, each reduced to its fields every kCarryRoom operands. `out` overlaps no operand;
// a whole-lane store zeroes the bytes after its window, which the next lane then writes.
void bind_swar(const packed_lanes::LaneLayout& l, uint8_t* out, size_t size, PackedOperands operands,
               size_t start) {
  using namespace packed_lanes;
  const size_t whole_end = whole_lanes(size, l.step) * l.step;
  for (size_t p = start; p < size; p += l.step) {
    const bool whole = p < whole_end;
    uint64_t even = 0, odd = 0;
    unsigned room = kCarryRoom;
    for (std::span<const uint8_t> operand : operands) {
      if (operand.empty()) continue;
      const uint64_t x = whole ? load_lane(operand.data() + p) : load_lane_part(operand.data() + p, l.step);
      even += x & l.even;
      odd += x & l.odd;
      if (--room == 0) {
        even &= l.even;
        odd &= l.odd;
        room = kCarryRoom;
      }
    }
    const uint64_t sum = (even & l.even) | (odd & l.odd);
    if (whole) {
      store_lane(out + p, sum);
    } else {
      store_lane_part(out + p, l.step, sum);
    }
  }
}

#ifdef MORVENAL_HAVE_AVX2_PATH

// The lane sums of bind_swar, four lanes per step.
__attribute__((target("avx2"))) void bind_avx2(Model model, uint8_t* out, size_t size,
                                               PackedOperands operands) {
  using namespace packed_lanes;
  const LaneLayout& l = layout(model);
  const __m256i to_lanes = avx2_load32(shuffles(model).to_lanes);
  const __m256i from_lanes = avx2_load32(shuffles(model).from_lanes);
  const __m256i even_mask = _mm256_set1_epi64x(static_cast<int64_t>(l.even));
  const __m256i odd_mask = _mm256_set1_epi64x(static_cast<int64_t>(l.odd));
  size_t p = 0;
  for (const size_t end = avx2_block_end(size, l.step); p < end; p += 4 * l.step) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    unsigned room = kCarryRoom;
    for (std::span<const uint8_t> operand : operands) {
      if (operand.empty()) continue;
      const __m256i x = _mm256_shuffle_epi8(avx2_load_windows(operand.data() + p, l.step), to_lanes);
      even = _mm256_add_epi64(even, _mm256_and_si256(x, even_mask));
      odd = _mm256_add_epi64(odd, _mm256_and_si256(x, odd_mask));
      if (--room == 0) {
        even = _mm256_and_si256(even, even_mask);
        odd = _mm256_and_si256(odd, odd_mask);
        room = kCarryRoom;
      }
    }
    const __m256i sum = _mm256_or_si256(_mm256_and_si256(even, even_mask), _mm256_and_si256(odd, odd_mask));
    avx2_store_windows(out + p, l.step, _mm256_shuffle_epi8(sum, from_lanes));
  }
  bind_swar(l, out, size, operands, p);
}

#endif

}  // namespace

void bind_into_on(KernelPath path, Model model, std::span<uint8_t> out, PackedOperands operands) {
  if (out.size() != offsets_total_byte(model)) stop("buf size mismatch?");
  bool aliased = false;
  for (std::span<const uint8_t> operand : operands) {
    if (!packed_lanes::fits(model, operand)) stop("offsets size mismatch");
    aliased = aliased || packed_lanes::overlapping(out, operand);
  }
  // The fast paths write a few bytes ahead of the window they finish, so they need an output
  // apart from the operands.
  if (path == KernelPath::Reference || aliased) return bind_reference(model, out, operands);
#ifdef MORVENAL_HAVE_AVX2_PATH
  if (path == KernelPath::Avx2) return bind_avx2(model, out.data(), out.size(), operands);
#endif
  bind_swar(packed_lanes::layout(model), out.data(), out.size(), operands, 0);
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
