#include "hv/sparse_operation.h"

#include <algorithm>
#include <cstring>

#include "hv/bit_ops.h"
#include "hv/packed_lanes.h"

namespace morvenal::hv {

SparseOperation::SparseOperation(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low)
    : rng_(Rng::new_with_hint(hint, seed_high, seed_low)),
      seed_(Seed128::from_words(seed_high, seed_low)),
      hint_(hint),
      model_(model) {}

uint64_t SparseOperation::cardinality() const { return hv::cardinality(model_); }
uint64_t SparseOperation::width() const { return hv::width(model_); }
double SparseOperation::sparsity() const { return hv::sparsity(model_); }

namespace sparse_op {

namespace {

void check_length(Model model, size_t size) {
  if (size != offsets_total_byte(model)) stop("packed offsets: wrong length for the model");
}

// Exponent n as the 32-bit multiplier with the same residue modulo 2^b (2^b divides 2^32);
// converting through unsigned types keeps every step defined for any n, negative included.
uint32_t low_multiplier(int64_t n) { return static_cast<uint32_t>(static_cast<uint64_t>(n)); }

}  // namespace

namespace reference {

void random_offsets_into(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low,
                         std::span<uint8_t> out) {
  Rng rng = Rng::new_with_hint(hint, seed_high, seed_low);
  check_length(model, out.size());
  const uint64_t segments = cardinality(model);
  for (uint64_t pos = 0; pos < segments; pos += 4) {
    const uint64_t w = rng.uint64();
    bit_ops::raw_batch_set(model, out, pos, static_cast<uint32_t>(w >> 48), static_cast<uint32_t>(w >> 32),
                           static_cast<uint32_t>(w >> 16), static_cast<uint32_t>(w));
  }
}

void power_in_place(Model model, int64_t n, std::span<uint8_t> bytes) {
  if (n == 0) stop("0th power?");
  const uint64_t segments = cardinality(model);
  if (bytes.empty()) return;
  check_length(model, bytes.size());
  const uint32_t m = low_multiplier(n);
  for (uint64_t pos = 0; pos < segments; pos += 4) {
    const auto g = bit_ops::raw_batch_get(model, bytes, pos);
    bit_ops::raw_batch_set(model, bytes, pos, g[0] * m, g[1] * m, g[2] * m, g[3] * m);
  }
}

}  // namespace reference

namespace {

// One group of four b-bit fields: b/2 bytes holding the big-endian integer
// W = o0 * 2^(3b) + o1 * 2^(2b) + o2 * 2^b + o3.
template <unsigned B>
struct Group {
  static constexpr unsigned kBytes = B / 2;
  static constexpr uint64_t kMask = (uint64_t{1} << B) - 1;

  static uint64_t load(const uint8_t* p) {
    if constexpr (kBytes == 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return __builtin_bswap64(w);
    } else {
      uint64_t w = 0;
      for (unsigned i = 0; i < kBytes; ++i) w = (w << 8) | p[i];
      return w;
    }
  }
  static void store(uint8_t* p, uint64_t w) {
    if constexpr (kBytes == 8) {
      w = __builtin_bswap64(w);
      std::memcpy(p, &w, 8);
    } else {
      for (unsigned i = kBytes; i-- > 0;) {
        p[i] = static_cast<uint8_t>(w);
        w >>= 8;
      }
    }
  }
  // The group whose fields are the low b bits of w's four 16-bit quarters, high quarter first.
  static uint64_t from_quarters(uint64_t w) {
    if constexpr (B == 16) {
      return w;
    } else {
      return ((w >> 48) & kMask) << (3 * B) | ((w >> 32) & kMask) << (2 * B) | ((w >> 16) & kMask) << B |
             (w & kMask);
    }
  }
  // Every field multiplied by m, modulo 2^b.
  static uint64_t times(uint64_t g, uint32_t m) {
    uint64_t out = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const auto field = static_cast<uint32_t>((g >> (B * (3 - k))) & kMask);
      out |= static_cast<uint64_t>((field * m) & kMask) << (B * (3 - k));
    }
    return out;
  }
};

uint64_t load_be64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}

void store_be64(uint8_t* p, uint64_t w) {
  w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

// The number of leading groups of `size` bytes from whose start 8 bytes can be read or written.
template <unsigned B>
size_t wide_groups(size_t size) {
  const size_t groups = size / Group<B>::kBytes;
  size_t wide = groups;
  while (wide > 0 && (wide - 1) * Group<B>::kBytes + 8 > size) --wide;
  return wide;
}

#ifdef MORVENAL_HAVE_AVX2_PATH

// AVX2 packing of four groups at a time from four generator words. The quarters are cut to b bits
// with one mask; for b = 10, 12, 14 a multiply-add joins them in pairs (o0·2^b + o1 and
// o2·2^b + o3) and a shift joins the pairs into W; a byte shuffle writes each W big-endian.
// Returns how many groups it wrote: a multiple of four, stopping before a store would pass `end`.
// Stores spill zeros into the bytes of the groups that follow, which are written next.
template <unsigned B>
__attribute__((target("avx2"))) size_t pack_groups_avx2(const uint64_t* words, size_t n, uint8_t* p,
                                                        const uint8_t* end) {
  constexpr size_t kGroupBytes = B / 2;
  size_t i = 0;
  const auto load = [&](size_t k) __attribute__((target("avx2"))) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k));
  };
  if constexpr (B == 16) {
    const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                          7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (; i + 4 <= n && p + 32 <= end; i += 4, p += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(load(i), swap));
    }
  } else if constexpr (B == 8) {
    const __m256i pick = _mm256_setr_epi8(6, 4, 2, 0, 14, 12, 10, 8, -128, -128, -128, -128, -128, -128, -128,
                                          -128, 6, 4, 2, 0, 14, 12, 10, 8, -128, -128, -128, -128, -128, -128,
                                          -128, -128);
    for (; i + 4 <= n && p + 16 <= end; i += 4, p += 16) {
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(load(i), pick), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(bytes));
    }
  } else {
    const __m256i field = _mm256_set1_epi16(static_cast<int16_t>((1 << B) - 1));
    const __m256i pair = _mm256_set1_epi32(static_cast<int32_t>((uint32_t{1} << B) << 16 | 1));
    const __m256i low32 = _mm256_set1_epi64x(0xffffffff);
    alignas(32) int8_t order[32];
    for (int half = 0; half < 2; ++half) {
      for (int k = 0; k < 16; ++k) {
        const int g = k / static_cast<int>(kGroupBytes), j = k % static_cast<int>(kGroupBytes);
        order[half * 16 + k] = g < 2 ? static_cast<int8_t>(g * 8 + kGroupBytes - 1 - j) : int8_t{-128};
      }
    }
    const __m256i to_bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(order));
    for (; i + 4 <= n && p + 2 * kGroupBytes + 16 <= end; i += 4, p += 4 * kGroupBytes) {
      const __m256i pairs = _mm256_madd_epi16(_mm256_and_si256(load(i), field), pair);
      const __m256i w = _mm256_or_si256(_mm256_and_si256(pairs, low32),
                                        _mm256_slli_epi64(_mm256_srli_epi64(pairs, 32), 2 * B));
      const __m256i bytes = _mm256_shuffle_epi8(w, to_bytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * kGroupBytes), _mm256_extracti128_si256(bytes, 1));
    }
  }
  return i;
}

#endif

template <unsigned B, bool kAvx2 = false>
void random_groups(Rng& rng, std::span<uint8_t> out) {
  constexpr unsigned kShift = 64 - 8 * Group<B>::kBytes;
  constexpr size_t kChunk = 256;
  uint64_t words[kChunk];
  const size_t groups = out.size() / Group<B>::kBytes;
  const size_t wide = wide_groups<B>(out.size());
  uint8_t* p = out.data();
  size_t g = 0;
  while (g < groups) {
    const size_t n = std::min(kChunk, groups - g);
    rng.fill(std::span<uint64_t>(words, n));
    size_t i = 0;
#ifdef MORVENAL_HAVE_AVX2_PATH
    if constexpr (kAvx2) {
      i = pack_groups_avx2<B>(words, n, p, out.data() + out.size());
      g += i;
      p += i * Group<B>::kBytes;
    }
#endif
    for (; i < n; ++i, ++g, p += Group<B>::kBytes) {
      const uint64_t group = Group<B>::from_quarters(words[i]);
      // Groups are written in increasing order, so a wide store may spill zeros into the
      // following group's bytes, which are written next.
      if (g < wide) {
        store_be64(p, group << kShift);
      } else {
        Group<B>::store(p, group);
      }
    }
  }
}

template <unsigned B>
void power_groups(uint32_t m, std::span<uint8_t> bytes) {
  if constexpr (B == 8) {
    // Fields are whole bytes.
    for (uint8_t& field : bytes) field = static_cast<uint8_t>(field * m);
  } else if constexpr (B == 16) {
    // Fields are whole big-endian 16-bit words.
    for (size_t i = 0; i < bytes.size(); i += 2) {
      const uint32_t product = static_cast<uint32_t>((bytes[i] << 8) | bytes[i + 1]) * m;
      bytes[i] = static_cast<uint8_t>(product >> 8);
      bytes[i + 1] = static_cast<uint8_t>(product);
    }
  } else {
    // Groups of 5 to 7 bytes: one 8-byte load and store per group. The next group's wide load
    // is issued before this group's store, and the store writes the next group's leading bytes
    // back unchanged.
    constexpr unsigned kShift = 64 - 8 * Group<B>::kBytes;
    constexpr uint64_t kTail = (uint64_t{1} << kShift) - 1;
    const size_t groups = bytes.size() / Group<B>::kBytes;
    const size_t wide = wide_groups<B>(bytes.size());
    uint8_t* p = bytes.data();
    uint64_t current = wide > 0 ? load_be64(p) : 0;
    for (size_t g = 0; g < wide; ++g, p += Group<B>::kBytes) {
      const uint64_t next = g + 1 < wide ? load_be64(p + Group<B>::kBytes) : 0;
      store_be64(p, Group<B>::times(current >> kShift, m) << kShift | (current & kTail));
      current = next;
    }
    for (size_t g = wide; g < groups; ++g, p += Group<B>::kBytes) {
      Group<B>::store(p, Group<B>::times(Group<B>::load(p), m));
    }
  }
}

#ifdef MORVENAL_HAVE_AVX2_PATH

// AVX2 powering. Models 1 and 5: 16-bit multiplies keep the low 8 (even and odd bytes apart) or
// 16 bits of each product. Models 2 to 4: the b bytes of two groups (eight fields) are loaded
// once into both 128-bit halves; each field's (at most three) bytes go into a 32-bit lane of its
// own, big-endian at the top, where the field is masked, multiplied and masked again; two byte
// shuffles put the products' bytes back (a byte shared by two fields is the OR of both), and the
// 16 - b bytes after the two groups are written back unchanged. Loads run one step ahead of
// stores, so no load waits for the store before it.
template <unsigned B>
struct PowerShuffles {
  alignas(32) int8_t to_fields[32];
  alignas(32) uint32_t field_mask[8];
  alignas(32) int8_t first[32];   // for each output byte: its first field's lane byte
  alignas(32) int8_t second[32];  // its second field's lane byte, if any
  alignas(16) int8_t keep[16];    // the bytes after the two groups
};

template <unsigned B>
constexpr PowerShuffles<B> make_power_shuffles() {
  PowerShuffles<B> t{};
  for (int i = 0; i < 32; ++i) t.to_fields[i] = t.first[i] = t.second[i] = -128;
  for (unsigned k = 0; k < 8; ++k) {
    const unsigned start = k * B / 8, skip = k * B % 8, half = k / 4, lane = k % 4;
    for (unsigned i = 0; i < 3 && start + i < 16; ++i) {
      t.to_fields[half * 16 + lane * 4 + 3 - i] = static_cast<int8_t>(start + i);
    }
    t.field_mask[k] = static_cast<uint32_t>(((uint64_t{1} << B) - 1) << (32 - skip - B));
    for (unsigned j = start; j * 8 < (k + 1) * B; ++j) {
      int8_t* slot = t.first[half * 16 + j] < 0 ? t.first : t.second;
      slot[half * 16 + j] = static_cast<int8_t>(lane * 4 + 3 - (j - start));
    }
  }
  for (unsigned j = 0; j < 16; ++j) t.keep[j] = j >= B ? int8_t{-1} : int8_t{0};
  return t;
}

template <unsigned B>
__attribute__((target("avx2"))) void power_avx2(uint32_t m, std::span<uint8_t> bytes) {
  uint8_t* const data = bytes.data();
  const size_t size = bytes.size();
  size_t p = 0;
  if constexpr (B == 8 || B == 16) {
    const __m256i mul = _mm256_set1_epi16(static_cast<int16_t>(m));
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i low_bytes = _mm256_set1_epi16(0x00ff);
    for (; p + 32 <= size; p += 32) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
      if constexpr (B == 16) {
        x = _mm256_shuffle_epi8(_mm256_mullo_epi16(_mm256_shuffle_epi8(x, swap), mul), swap);
      } else {
        const __m256i even =
            _mm256_and_si256(_mm256_mullo_epi16(_mm256_and_si256(x, low_bytes), mul), low_bytes);
        const __m256i odd = _mm256_mullo_epi16(_mm256_andnot_si256(low_bytes, x), mul);
        x = _mm256_or_si256(even, odd);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + p), x);
    }
  } else {
    static constexpr PowerShuffles<B> t = make_power_shuffles<B>();
    const __m256i to_fields = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.to_fields));
    const __m256i field_mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.field_mask));
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.first));
    const __m256i second = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.second));
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(t.keep));
    const __m256i mul = _mm256_set1_epi32(static_cast<int32_t>(m));
    if (size >= 16 + B) {
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
      for (; p + B + 16 <= size; p += B) {
        const __m128i in = next;
        next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + B));
        const __m256i both = _mm256_broadcastsi128_si256(in);
        const __m256i fields = _mm256_and_si256(_mm256_shuffle_epi8(both, to_fields), field_mask);
        const __m256i products = _mm256_and_si256(_mm256_mullo_epi32(fields, mul), field_mask);
        const __m256i out =
            _mm256_or_si256(_mm256_shuffle_epi8(products, first), _mm256_shuffle_epi8(products, second));
        const __m128i packed = _mm_or_si128(_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + p), _mm_or_si128(packed, _mm_and_si128(in, keep)));
      }
    }
  }
  power_groups<B>(m, bytes.subspan(p));
}

#endif

}  // namespace

std::vector<uint8_t> random_offsets(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low) {
  if (!rng_hint_from_i32_valid(static_cast<int32_t>(hint))) stop("unknown RNG hint");
  std::vector<uint8_t> out(offsets_total_byte(model));
  random_offsets_into(model, hint, seed_high, seed_low, out);
  return out;
}

void random_offsets_into(Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low,
                         std::span<uint8_t> out) {
  random_offsets_into_on(best_kernel_path(), model, hint, seed_high, seed_low, out);
}

void random_offsets_into_on(KernelPath path, Model model, RngHint hint, uint64_t seed_high, uint64_t seed_low,
                            std::span<uint8_t> out) {
  if (path == KernelPath::Reference) {
    return reference::random_offsets_into(model, hint, seed_high, seed_low, out);
  }
  Rng rng = Rng::new_with_hint(hint, seed_high, seed_low);
  check_length(model, out.size());
#ifdef MORVENAL_HAVE_AVX2_PATH
  if (runs_avx2(path)) {
    switch (sparsity_bits(model)) {
      case 8: return random_groups<8, true>(rng, out);
      case 10: return random_groups<10, true>(rng, out);
      case 12: return random_groups<12, true>(rng, out);
      case 14: return random_groups<14, true>(rng, out);
      default: return random_groups<16, true>(rng, out);
    }
  }
#endif
  switch (sparsity_bits(model)) {
    case 8: return random_groups<8>(rng, out);
    case 10: return random_groups<10>(rng, out);
    case 12: return random_groups<12>(rng, out);
    case 14: return random_groups<14>(rng, out);
    default: return random_groups<16>(rng, out);
  }
}

void power_in_place(Model model, int64_t n, std::span<uint8_t> bytes) {
  power_in_place_on(best_kernel_path(), model, n, bytes);
}

void power_in_place_on(KernelPath path, Model model, int64_t n, std::span<uint8_t> bytes) {
  if (path == KernelPath::Reference) return reference::power_in_place(model, n, bytes);
  if (n == 0) stop("0th power?");
  const unsigned b = sparsity_bits(model);
  if (bytes.empty()) return;
  check_length(model, bytes.size());
  const uint32_t m = low_multiplier(n);
#ifdef MORVENAL_HAVE_AVX2_PATH
  if (runs_avx2(path)) {
    switch (b) {
      case 8: return power_avx2<8>(m, bytes);
      case 10: return power_avx2<10>(m, bytes);
      case 12: return power_avx2<12>(m, bytes);
      case 14: return power_avx2<14>(m, bytes);
      default: return power_avx2<16>(m, bytes);
    }
  }
#endif
  switch (b) {
    case 8: return power_groups<8>(m, bytes);
    case 10: return power_groups<10>(m, bytes);
    case 12: return power_groups<12>(m, bytes);
    case 14: return power_groups<14>(m, bytes);
    default: return power_groups<16>(m, bytes);
  }
}

}  // namespace sparse_op
}  // namespace morvenal::hv
