#include "hv/bind.h"

#include <algorithm>

#include "hv/bit_ops.h"
#include "hv/packed_lanes.h"

namespace morvenal::hv::operators {

namespace {

// Every kernel returns the OR of the offsets it wrote: 0 exactly when it wrote the identity
// vector.

// The plain sum, one group of four segments at a time: every operand's group is read before the
// group is written, so `out` may be one of the operands.
uint64_t bind_reference(Model model, std::span<uint8_t> out, PackedOperands operands) {
  const uint64_t segments = cardinality(model);
  const uint32_t mask = segment_mask(model);
  uint64_t written = 0;
  for (uint64_t pos = 0; pos < segments; pos += 4) {
    uint32_t sum[4] = {0, 0, 0, 0};
    for (std::span<const uint8_t> operand : operands) {
      if (operand.empty()) continue;
      const bit_ops::Group g = bit_ops::raw_batch_get(model, operand, pos);
      for (int i = 0; i < 4; ++i) sum[i] += g[i];
    }
    bit_ops::raw_batch_set(model, out, pos, sum[0], sum[1], sum[2], sum[3]);
    written |= (sum[0] | sum[1] | sum[2] | sum[3]) & mask;
  }
  return written;
}

// Sums the windows starting from byte `start` up to `end`, one 64-bit lane at a time: even and odd
// fields in two accumulators, each cut back to its fields every kCarryRoom operands. A whole-lane
// store zeroes the bytes after its window, which the next lane then writes; with `exact_stores`
// only the window's own bytes are written, so `out` may be one of the operands.
uint64_t bind_swar(const packed_lanes::LaneLayout& l, uint8_t* out, size_t size, PackedOperands operands,
                   size_t start, size_t end, bool exact_stores = false) {
  using namespace packed_lanes;
  const size_t whole_end = whole_lanes(size, l.step) * l.step;
  uint64_t written = 0;
  for (size_t p = start; p < end; p += l.step) {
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
    written |= sum;
    if (whole && !exact_stores) {
      store_lane(out + p, sum);
    } else {
      store_lane_part(out + p, l.step, sum);
    }
  }
  return written;
}

#ifdef MORVENAL_HAVE_AVX2_PATH

// Operands gathered into a list of pointers for the AVX2 path; longer lists take the word path.
constexpr size_t kGathered = 256;

// One block of four lanes (4 * step bytes at p) summed over n operands, in lane form.
//   b = 8: bytes add with wrapping, no shuffle needed.
//   b = 16: big-endian words, byte-swapped into lanes and added with wrapping; two operands are
//   added in storage order instead (the block is then returned in storage order).
//   b = 10, 12, 14: `all` adds whole lanes (carries cross fields), `even` adds the even fields
//   only; the odd fields' sum is all - even. Every kCarryRoom operands both are cut back to fields.
// kN is the operand count when it is fixed at compile time (0: n decides).
template <unsigned kBits, size_t kN>
__attribute__((target("avx2"))) inline __m256i bind_block_avx2(const uint8_t* const* ptrs, size_t n, size_t p,
                                                                __m256i to_lanes, __m256i even_mask,
                                                                __m256i odd_mask) {
  using namespace packed_lanes;
  constexpr unsigned step = make_layout(kBits).step;
  if constexpr (kN != 0) n = kN;
  const auto load = [p](const uint8_t* q) __attribute__((target("avx2"))) {
    return avx2_load_block(q + p, step);
  };
  if constexpr (kBits == 8) {
    __m256i sum = _mm256_setzero_si256();
    for (size_t i = 0; i < n; ++i) sum = _mm256_add_epi8(sum, load(ptrs[i]));
    return sum;
  } else if constexpr (kBits == 16 && kN == 2) {
    // Two operands, in storage order (no shuffles): the bytes are added, and a low byte that
    // wrapped carries 1 into the high byte before it (a word's bytes are big-endian).
    const __m256i x = load(ptrs[0]), y = load(ptrs[1]);
    const __m256i bytes = _mm256_add_epi8(x, y);
    const __m256i wrapped = _mm256_andnot_si256(_mm256_cmpeq_epi8(bytes, _mm256_adds_epu8(x, y)),
                                                _mm256_set1_epi8(-1));
    return _mm256_sub_epi8(bytes, _mm256_srli_epi16(wrapped, 8));
  } else if constexpr (kBits == 16) {
    __m256i sum = _mm256_setzero_si256();
    for (size_t i = 0; i < n; ++i) sum = _mm256_add_epi16(sum, _mm256_shuffle_epi8(load(ptrs[i]), to_lanes));
    return sum;
  } else if constexpr (kN == 2) {
    // Two operands: each field's low bits are added with the top bit cleared, so no carry leaves
    // the field, and the top bit is then set from both tops and that carry.
    constexpr LaneLayout l = make_layout(kBits);
    const __m256i high = _mm256_set1_epi64x(static_cast<int64_t>(l.high));
    const __m256i low = _mm256_set1_epi64x(static_cast<int64_t>(l.field_mask & ~l.high));
    const __m256i x = _mm256_shuffle_epi8(load(ptrs[0]), to_lanes);
    const __m256i y = _mm256_shuffle_epi8(load(ptrs[1]), to_lanes);
    const __m256i partial = _mm256_add_epi64(_mm256_and_si256(x, low), _mm256_and_si256(y, low));
    return _mm256_xor_si256(partial, _mm256_and_si256(_mm256_xor_si256(x, y), high));
  } else {
    __m256i all = _mm256_setzero_si256(), even = _mm256_setzero_si256();
    for (size_t first = 0; first < n; first += kCarryRoom) {
      const size_t last = std::min(n, first + kCarryRoom);
      for (size_t i = first; i < last; ++i) {
        const __m256i x = _mm256_shuffle_epi8(load(ptrs[i]), to_lanes);
        all = _mm256_add_epi64(all, x);
        even = _mm256_add_epi64(even, _mm256_and_si256(x, even_mask));
      }
      const __m256i odd = _mm256_and_si256(_mm256_sub_epi64(all, even), odd_mask);
      even = _mm256_and_si256(even, even_mask);
      all = _mm256_add_epi64(even, odd);
    }
    return all;
  }
}

template <unsigned kBits, size_t kN>
__attribute__((target("avx2"))) uint64_t bind_avx2(uint8_t* out, size_t size, const uint8_t* const* ptrs, size_t n,
                                                   PackedOperands operands) {
  using namespace packed_lanes;
  constexpr LaneLayout l = make_layout(kBits);
  const LaneShuffles& sh = shuffles(static_cast<Model>((kBits - 6) / 2));
  const __m256i to_lanes = avx2_load32(sh.to_lanes), from_lanes = avx2_load32(sh.from_lanes);
  const __m256i even_mask = _mm256_set1_epi64x(static_cast<int64_t>(l.even));
  const __m256i odd_mask = _mm256_set1_epi64x(static_cast<int64_t>(l.odd));
  size_t p = avx2_first_block(l.step);
  uint64_t written = bind_swar(l, out, size, operands, 0, p);
  __m256i any = _mm256_setzero_si256();
  for (const size_t end = avx2_block_end(size, l.step); p < end; p += 4 * l.step) {
    const __m256i sum = bind_block_avx2<kBits, kN>(ptrs, n, p, to_lanes, even_mask, odd_mask);
    any = _mm256_or_si256(any, sum);
    if constexpr (kBits == 8 || (kBits == 16 && kN == 2)) {  // already in storage order
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), sum);
    } else if constexpr (l.step == 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), _mm256_shuffle_epi8(sum, to_lanes));
    } else {
      avx2_store_block(out + p, l.step, _mm256_shuffle_epi8(sum, from_lanes));
    }
  }
  written |= bind_swar(l, out, size, operands, p, size);
  return written | static_cast<uint64_t>(!_mm256_testz_si256(any, any));
}

// Two operands (the most common binding) get a loop of their own.
template <unsigned kBits>
uint64_t bind_avx2_count(uint8_t* out, size_t size, const uint8_t* const* ptrs, size_t n, PackedOperands operands) {
  if (n == 2) return bind_avx2<kBits, 2>(out, size, ptrs, n, operands);
  return bind_avx2<kBits, 0>(out, size, ptrs, n, operands);
}

// Gathers the non-empty operands and runs the AVX2 sums; a list too long to gather takes the
// SWAR path.
uint64_t bind_avx2_dispatch(Model model, uint8_t* out, size_t size, PackedOperands operands) {
  const uint8_t* ptrs[kGathered];
  size_t n = 0;
  for (std::span<const uint8_t> operand : operands) {
    if (operand.empty()) continue;
    if (n == kGathered) return bind_swar(packed_lanes::layout(model), out, size, operands, 0, size);
    ptrs[n++] = operand.data();
  }
  switch (model_index(model)) {
    case 1: return bind_avx2_count<8>(out, size, ptrs, n, operands);
    case 2: return bind_avx2_count<10>(out, size, ptrs, n, operands);
    case 3: return bind_avx2_count<12>(out, size, ptrs, n, operands);
    case 4: return bind_avx2_count<14>(out, size, ptrs, n, operands);
    default: return bind_avx2_count<16>(out, size, ptrs, n, operands);
  }
}

// The 512-bit path for two operands: eight windows a step (see `Avx512Permutes`). Blocks end
// where a 64-byte load would pass the end of the operands; the windows after them take the word
// path.
template <unsigned kBits>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint64_t bind2_avx512(uint8_t* out, size_t size,
                                                                              const uint8_t* a, const uint8_t* b,
                                                                              PackedOperands operands) {
  using namespace packed_lanes;
  constexpr LaneLayout l = make_layout(kBits);
  constexpr size_t block = (kBits == 8 || kBits == 16) ? 64 : 8 * l.step;
  __m512i any = _mm512_setzero_si512();
  size_t p = 0;
  if constexpr (kBits == 8 || kBits == 16) {
    const __m512i one = _mm512_set1_epi8(1);
    for (; p + 64 <= size; p += 64) {
      const __m512i x = _mm512_loadu_si512(a + p), y = _mm512_loadu_si512(b + p);
      __m512i sum = _mm512_add_epi8(x, y);
      if constexpr (kBits == 16) {
        // Big-endian words: a low byte (odd address) that wrapped carries into the byte before it.
        const __mmask64 wrapped = ~_mm512_cmpeq_epi8_mask(sum, _mm512_adds_epu8(x, y));
        sum = _mm512_mask_add_epi8(sum, (wrapped >> 1) & 0x5555555555555555ULL, sum, one);
      }
      any = _mm512_or_si512(any, sum);
      _mm512_storeu_si512(out + p, sum);
    }
  } else {
    static constexpr Avx512Permutes t = make_avx512_permutes(l);
    const __m512i to_lanes = _mm512_load_si512(t.to_lanes), from_lanes = _mm512_load_si512(t.from_lanes);
    const __m512i high = _mm512_set1_epi64(static_cast<int64_t>(l.high));
    const __m512i low = _mm512_set1_epi64(static_cast<int64_t>(l.field_mask & ~l.high));
    constexpr __mmask64 store_mask = (uint64_t{1} << block) - 1;
    for (; p + 64 <= size; p += block) {
      const __m512i x = _mm512_maskz_permutexvar_epi8(t.lane_bytes, to_lanes, _mm512_loadu_si512(a + p));
      const __m512i y = _mm512_maskz_permutexvar_epi8(t.lane_bytes, to_lanes, _mm512_loadu_si512(b + p));
      const __m512i partial = _mm512_add_epi64(_mm512_and_si512(x, low), _mm512_and_si512(y, low));
      const __m512i sum = _mm512_xor_si512(partial, _mm512_and_si512(_mm512_xor_si512(x, y), high));
      any = _mm512_or_si512(any, sum);
      _mm512_mask_storeu_epi8(out + p, store_mask, _mm512_maskz_permutexvar_epi8(store_mask, from_lanes, sum));
    }
  }
  const uint64_t written = bind_swar(l, out, size, operands, p, size);
  return written | static_cast<uint64_t>(_mm512_test_epi64_mask(any, any) != 0);
}

// Two non-empty operands take the 512-bit code; any other list the 256-bit code.
uint64_t bind_avx512_dispatch(Model model, uint8_t* out, size_t size, PackedOperands operands) {
  const uint8_t* ptrs[2];
  size_t n = 0;
  for (std::span<const uint8_t> operand : operands) {
    if (operand.empty()) continue;
    if (n == 2) return bind_avx2_dispatch(model, out, size, operands);
    ptrs[n++] = operand.data();
  }
  if (n != 2) return bind_avx2_dispatch(model, out, size, operands);
  switch (model_index(model)) {
    case 1: return bind2_avx512<8>(out, size, ptrs[0], ptrs[1], operands);
    case 2: return bind2_avx512<10>(out, size, ptrs[0], ptrs[1], operands);
    case 3: return bind2_avx512<12>(out, size, ptrs[0], ptrs[1], operands);
    case 4: return bind2_avx512<14>(out, size, ptrs[0], ptrs[1], operands);
    default: return bind2_avx512<16>(out, size, ptrs[0], ptrs[1], operands);
  }
}

#endif

}  // namespace

bool bind_into_on(KernelPath path, Model model, std::span<uint8_t> out, PackedOperands operands) {
  if (out.size() != offsets_total_byte(model)) stop("buf size mismatch?");
  bool aliased = false;
  for (std::span<const uint8_t> operand : operands) {
    if (!packed_lanes::fits(model, operand)) stop("offsets size mismatch");
    aliased = aliased || packed_lanes::overlapping(out, operand);
  }
  if (path == KernelPath::Reference) return bind_reference(model, out, operands) != 0;
  // The block paths write a few bytes ahead of the window they finish, so they need an output
  // apart from the operands.
  const packed_lanes::LaneLayout& l = packed_lanes::layout(model);
  if (aliased) return bind_swar(l, out.data(), out.size(), operands, 0, out.size(), true) != 0;
#ifdef MORVENAL_HAVE_AVX2_PATH
  if (path == KernelPath::Avx512) return bind_avx512_dispatch(model, out.data(), out.size(), operands) != 0;
  if (path == KernelPath::Avx2) return bind_avx2_dispatch(model, out.data(), out.size(), operands) != 0;
#endif
  return bind_swar(l, out.data(), out.size(), operands, 0, out.size()) != 0;
}

Status bind_into(Model model, std::span<uint8_t> out, PackedOperands operands) {
  if (out.size() != offsets_total_byte(model)) stop("buf size mismatch?");
  for (std::span<const uint8_t> operand : operands) HV_TRY(packed_lanes::check_fits(model, operand));
  (void)bind_into_on(best_kernel_path(), model, out, operands);
  return Status::Ok();
}

Result<std::vector<uint8_t>> bind_raw(Model model, PackedOperands operands) {
  for (std::span<const uint8_t> operand : operands) HV_TRY(packed_lanes::check_fits(model, operand));
  std::vector<uint8_t> out(offsets_total_byte(model));
  (void)bind_into_on(best_kernel_path(), model, out, operands);
  return out;
}

}  // namespace morvenal::hv::operators
