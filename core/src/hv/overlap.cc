#include "hv/overlap.h"

#include <algorithm>
#include <utility>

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

// Fields that differ between a and b (b null: the identity vector) in the windows starting from
// byte `start` up to `end`, one 64-bit lane at a time, counted per field position in one lane.
template <bool kHasB>
uint64_t differing_swar(const packed_lanes::LaneLayout& l, const uint8_t* a, const uint8_t* b, size_t size,
                        size_t start, size_t end) {
  using namespace packed_lanes;
  uint64_t counters = 0;
  size_t p = start;
  const size_t whole_end = std::min(end, whole_lanes(size, l.step) * l.step);
  for (; p < whole_end; p += l.step) {
    uint64_t x = load_lane(a + p);
    if constexpr (kHasB) x ^= load_lane(b + p);
    counters += nonzero_flags(l, x);
  }
  for (; p < end; p += l.step) {
    uint64_t x = load_lane_part(a + p, l.step);
    if constexpr (kHasB) x ^= load_lane_part(b + p, l.step);
    counters += nonzero_flags(l, x);
  }
  return sum_fields(l, counters);
}

template <bool kHasB>
uint32_t overlap_swar(Model model, const uint8_t* a, const uint8_t* b, size_t size) {
  const uint64_t differing = differing_swar<kHasB>(packed_lanes::layout(model), a, b, size, 0, size);
  return static_cast<uint32_t>(cardinality(model) - differing);
}

#ifdef MORVENAL_HAVE_AVX2_PATH

// Models 1 and 5, whose offsets are whole bytes or whole 16-bit words: equal ones are counted
// from compare masks, 32 bytes at a time (both sizes are multiples of 32).
template <bool kHasB, bool kWords>
__attribute__((target("avx2,popcnt"))) uint32_t overlap_units_avx2(const uint8_t* a, const uint8_t* b,
                                                                   size_t size) {
  uint64_t equal_bytes = 0;
  for (size_t p = 0; p < size; p += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + p));
    __m256i y = _mm256_setzero_si256();
    if constexpr (kHasB) y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + p));
    const __m256i eq = kWords ? _mm256_cmpeq_epi16(x, y) : _mm256_cmpeq_epi8(x, y);
    equal_bytes += static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(eq))));
  }
  return static_cast<uint32_t>(kWords ? equal_bytes / 2 : equal_bytes);
}

// Models 2 to 4, four lanes per step. Each lane adds its differing-field flags into per-field
// counters that sit in the fields themselves (bit 0 of field k after the shift): at most
// cardinality / (4 * fields) additions, which a b-bit field holds for every model.
template <bool kHasB>
__attribute__((target("avx2"))) uint32_t overlap_avx2(Model model, const uint8_t* a, const uint8_t* b,
                                                      size_t size) {
  using namespace packed_lanes;
  const LaneLayout& l = layout(model);
  const __m256i to_lanes = avx2_load32(shuffles(model).to_lanes);
  const __m256i high = _mm256_set1_epi64x(static_cast<int64_t>(l.high));
  const __m256i low = _mm256_set1_epi64x(static_cast<int64_t>(l.field_mask & ~l.high));
  const __m128i to_bit0 = _mm_cvtsi32_si128(static_cast<int>(l.bits - 1));
  __m256i counters = _mm256_setzero_si256();
  const size_t first = avx2_first_block(l.step);
  uint64_t differing = differing_swar<kHasB>(l, a, b, size, 0, first);
  size_t p = first;
  for (const size_t end = avx2_block_end(size, l.step); p < end; p += 4 * l.step) {
    __m256i x = avx2_load_block(a + p, l.step);
    if constexpr (kHasB) x = _mm256_xor_si256(x, avx2_load_block(b + p, l.step));
    x = _mm256_shuffle_epi8(x, to_lanes);
    const __m256i carried = _mm256_add_epi64(_mm256_and_si256(x, low), low);
    const __m256i differs = _mm256_and_si256(_mm256_or_si256(carried, x), high);
    counters = _mm256_add_epi64(counters, _mm256_srl_epi64(differs, to_bit0));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counters);
  for (uint64_t lane : lanes) differing += sum_fields(l, lane);
  differing += differing_swar<kHasB>(l, a, b, size, p, size);
  return static_cast<uint32_t>(cardinality(model) - differing);
}

// The 512-bit code for two vectors: model 1 counts equal bytes from compare masks, 64 bytes at a
// time; models 2 to 4 take eight windows a step (see `Avx512Permutes`) and count
// as `overlap_avx2` does. Blocks end where a 64-byte load would pass the end; the rest takes the
// word path.
template <unsigned kBits>
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) uint32_t overlap_avx512(const uint8_t* a,
                                                                                      const uint8_t* b,
                                                                                      size_t size) {
  using namespace packed_lanes;
  constexpr LaneLayout l = make_layout(kBits);
  if constexpr (kBits == 8) {
    uint64_t equal = 0;
    for (size_t p = 0; p < size; p += 64) {  // the size is a multiple of 64
      const __m512i x = _mm512_loadu_si512(a + p), y = _mm512_loadu_si512(b + p);
      equal += static_cast<uint64_t>(__builtin_popcountll(_mm512_cmpeq_epi8_mask(x, y)));
    }
    return static_cast<uint32_t>(equal);
  } else {
    static constexpr Avx512Permutes t = make_avx512_permutes(l);
    const __m512i to_lanes = _mm512_load_si512(t.to_lanes);
    const __m512i high = _mm512_set1_epi64(static_cast<int64_t>(l.high));
    const __m512i low = _mm512_set1_epi64(static_cast<int64_t>(l.field_mask & ~l.high));
    constexpr size_t block = 8 * l.step;
    __m512i counters = _mm512_setzero_si512();
    size_t p = 0;
    for (; p + 64 <= size; p += block) {
      const __m512i bytes = _mm512_xor_si512(_mm512_loadu_si512(a + p), _mm512_loadu_si512(b + p));
      const __m512i x = _mm512_maskz_permutexvar_epi8(t.lane_bytes, to_lanes, bytes);
      const __m512i carried = _mm512_add_epi64(_mm512_and_si512(x, low), low);
      const __m512i differs = _mm512_and_si512(_mm512_or_si512(carried, x), high);
      counters = _mm512_add_epi64(counters, _mm512_maskz_srli_epi64(0xff, differs, kBits - 1));
    }
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, counters);
    uint64_t differing = differing_swar<true>(l, a, b, size, p, size);
    for (uint64_t lane : lanes) differing += sum_fields(l, lane);
    return static_cast<uint32_t>(cardinality(static_cast<Model>((kBits - 6) / 2)) - differing);
  }
}

uint32_t overlap_avx512_dispatch(Model model, const uint8_t* a, const uint8_t* b, size_t size) {
  switch (model_index(model)) {
    case 1: return overlap_avx512<8>(a, b, size);
    case 2: return overlap_avx512<10>(a, b, size);
    case 3: return overlap_avx512<12>(a, b, size);
    default: return overlap_avx512<14>(a, b, size);
  }
}

#endif

}  // namespace

uint32_t overlap_raw_on(KernelPath path, Model model, std::span<const uint8_t> a,
                        std::span<const uint8_t> b) {
  if (!packed_lanes::fits(model, a) || !packed_lanes::fits(model, b)) stop("offsets size mismatch");
  if (path == KernelPath::Reference) return overlap_reference(model, a, b);
  if (a.empty()) std::swap(a, b);
  if (a.empty()) return static_cast<uint32_t>(cardinality(model));
  const size_t size = a.size();
#ifdef MORVENAL_HAVE_AVX2_PATH
  // Model 5 counts faster with 256-bit compares (measured); the others take the 512-bit code.
  if (path == KernelPath::Avx512 && !b.empty() && model != Model::Model4g16bit) {
    return overlap_avx512_dispatch(model, a.data(), b.data(), size);
  }
  if (runs_avx2(path) && (model == Model::Model64k8bit || model == Model::Model4g16bit)) {
    const bool words = model == Model::Model4g16bit;
    if (b.empty()) {
      return words ? overlap_units_avx2<false, true>(a.data(), nullptr, size)
                   : overlap_units_avx2<false, false>(a.data(), nullptr, size);
    }
    return words ? overlap_units_avx2<true, true>(a.data(), b.data(), size)
                 : overlap_units_avx2<true, false>(a.data(), b.data(), size);
  }
  if (runs_avx2(path)) {
    return b.empty() ? overlap_avx2<false>(model, a.data(), nullptr, size)
                     : overlap_avx2<true>(model, a.data(), b.data(), size);
  }
#endif
  return b.empty() ? overlap_swar<false>(model, a.data(), nullptr, size)
                   : overlap_swar<true>(model, a.data(), b.data(), size);
}

Result<uint32_t> overlap_raw(Model model, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  HV_TRY(packed_lanes::check_fits(model, a));
  HV_TRY(packed_lanes::check_fits(model, b));
  return overlap_raw_on(best_kernel_path(), model, a, b);
}

}  // namespace morvenal::hv::hyper_binary
