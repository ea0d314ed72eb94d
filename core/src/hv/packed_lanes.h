// Shared pieces of the packed-offset kernels (overlap, binding): the length check of their
// operands and the 64-bit lane layout their fast paths compute on.
//
// Lane layout. The packed string is cut into windows of `step` bytes: one group of four offsets
// (b/2 bytes) for b = 10, 12, 14, and eight bytes for b = 8 and 16. A window read big-endian into
// the top of a 64-bit lane puts its offsets in whole, contiguous fields, field 0 at the top, so
// word arithmetic can compare and add all of a lane's offsets at once:
//   - a field is zero iff no carry reaches its top bit when its low bits are added to all-ones;
//   - adding lanes with every other field masked out lets carries fall into the empty neighbour
//     field above, which holds up to 2^b - 1 of them before it would spill further.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/hv_error.h"
#include "hv/kernel_path.h"
#include "hv/model.h"

#ifdef MORVENAL_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

namespace morvenal::hv::packed_lanes {

// An operand of a kernel is either empty (the identity vector) or exactly the model's packed size.
inline bool fits(Model model, std::span<const uint8_t> bytes) {
  return bytes.empty() || bytes.size() == offsets_total_byte(model);
}

inline Status check_fits(Model model, std::span<const uint8_t> bytes) {
  if (fits(model, bytes)) return Status::Ok();
  return make_error(Code::InvalidArgument, "offsets size mismatch");
}

inline bool overlapping(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return !a.empty() && !b.empty() && a.data() < b.data() + b.size() && b.data() < a.data() + a.size();
}

struct LaneLayout {
  unsigned bits;        // b
  unsigned step;        // bytes of packed offsets per lane
  unsigned fields;      // offsets per lane: step * 8 / b
  uint64_t field_mask;  // the bits of the lane's fields (its top step * 8 bits)
  uint64_t high;        // the top bit of every field
  uint64_t even;        // fields 0, 2, ... (field 0 at the top of the lane)
  uint64_t odd;         // fields 1, 3, ...
};

constexpr LaneLayout make_layout(unsigned b) {
  LaneLayout l{};
  l.bits = b;
  l.step = (b == 8 || b == 16) ? 8 : b / 2;
  l.fields = l.step * 8 / b;
  for (unsigned k = 0; k < l.fields; ++k) {
    const uint64_t field = ((uint64_t{1} << b) - 1) << (64 - (k + 1) * b);
    l.field_mask |= field;
    l.high |= uint64_t{1} << (64 - k * b - 1);
    (k % 2 == 0 ? l.even : l.odd) |= field;
  }
  return l;
}

inline const LaneLayout& layout(Model model) {
  static constexpr LaneLayout layouts[5] = {make_layout(8), make_layout(10), make_layout(12),
                                            make_layout(14), make_layout(16)};
  return layouts[model_index(model) - 1];
}

// Additions a lane accumulator takes before its fields must be reduced again (the smallest b).
inline constexpr unsigned kCarryRoom = 255;

// Reads the 8 bytes at p big-endian: the window at p lands at the top of the lane.
inline uint64_t load_lane(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void store_lane(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The same for a window near the end of the string, touching only its n bytes.
inline uint64_t load_lane_part(const uint8_t* p, unsigned n) {
  uint8_t buf[8] = {};
  std::memcpy(buf, p, n);
  return load_lane(buf);
}

inline void store_lane_part(uint8_t* p, unsigned n, uint64_t v) {
  uint8_t buf[8];
  store_lane(buf, v);
  std::memcpy(p, buf, n);
}

// Windows of a string of `size` bytes whose 8-byte read stays inside it.
inline size_t whole_lanes(size_t size, unsigned step) { return size < 8 ? 0 : (size - 8) / step + 1; }

// A 1 in bit 0 of every field of lane x that is not zero. Added up over lanes, these flags count
// per field; a field holds 2^b - 1 of them, more than any model has lanes.
inline uint64_t nonzero_flags(const LaneLayout& l, uint64_t x) {
  x &= l.field_mask;
  const uint64_t low = l.field_mask & ~l.high;
  return ((((x & low) + low) | x) & l.high) >> (l.bits - 1);
}

// The sum of the fields of a lane of counters.
inline uint64_t sum_fields(const LaneLayout& l, uint64_t lane) {
  const uint64_t field = (uint64_t{1} << l.bits) - 1;
  uint64_t sum = 0;
  for (unsigned k = 0; k < l.fields; ++k) sum += (lane >> (64 - (k + 1) * l.bits)) & field;
  return sum;
}

// AVX2 blocks: four windows (4 * step bytes) at a time, one lane each. A block at p is read with
// one 32-byte load from p + 2 * step - 16, so its upper 128-bit half starts at window 2 and its
// lower half ends with windows 0 and 1; blocks whose load would start before the string (the
// first one when step < 8) are left to the word path. Results go back with two 16-byte stores,
// windows 0 and 1 at p and windows 2 and 3 at p + 2 * step, each followed by zeros up to 16 bytes
// that the next block or lane overwrites.
//
// Byte shuffles per 128-bit half; an index with the top bit set gives a zero byte.
struct LaneShuffles {
  alignas(32) int8_t to_lanes[32];    // loaded block -> lanes (lane bytes of no window become zero)
  alignas(32) int8_t from_lanes[32];  // lanes -> 2 * step window bytes per half, then zeros
};

constexpr LaneShuffles make_shuffles(const LaneLayout& l) {
  LaneShuffles s{};
  const int step = static_cast<int>(l.step);
  for (int half = 0; half < 2; ++half) {
    const int base = half == 0 ? 16 - 2 * step : 0;  // where window 2 * half sits in the half
    for (int i = 0; i < 16; ++i) {
      const int lane = i / 8, j = i % 8;  // lane byte j holds window byte 7 - j
      s.to_lanes[half * 16 + i] =
          7 - j < step ? static_cast<int8_t>(base + lane * step + 7 - j) : int8_t{-128};
      const int window = i / step, w = i % step;
      s.from_lanes[half * 16 + i] = window < 2 ? static_cast<int8_t>(window * 8 + 7 - w) : int8_t{-128};
    }
  }
  return s;
}

inline const LaneShuffles& shuffles(Model model) {
  static constexpr LaneShuffles table[5] = {
      make_shuffles(make_layout(8)), make_shuffles(make_layout(10)), make_shuffles(make_layout(12)),
      make_shuffles(make_layout(14)), make_shuffles(make_layout(16))};
  return table[model_index(model) - 1];
}

// The first block the AVX2 loops take, and the end of the blocks they may take.
inline size_t avx2_first_block(unsigned step) { return step == 8 ? 0 : 4 * step; }
inline size_t avx2_block_end(size_t size, unsigned step) {
  return size < 16 + 2 * step ? 0 : size - 16 - 2 * step + 1;
}

// AVX-512 blocks: eight windows (8 * step bytes) at a time, one 64-bit lane each. A 64-byte load
// at the block is turned into lanes by one byte permutation across the register (bytes of no
// window become zero: `lane_bytes` is the mask of those that hold window bytes), and lanes go
// back into 8 * step bytes by another.
struct Avx512Permutes {
  alignas(64) uint8_t to_lanes[64];
  alignas(64) uint8_t from_lanes[64];
  uint64_t lane_bytes;
};

constexpr Avx512Permutes make_avx512_permutes(const LaneLayout& l) {
  Avx512Permutes t{};
  const unsigned step = l.step;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned lane = i / 8, j = i % 8;  // lane byte j holds window byte 7 - j
    if (7 - j < step) {
      t.to_lanes[i] = static_cast<uint8_t>(lane * step + 7 - j);
      t.lane_bytes |= uint64_t{1} << i;
    }
    const unsigned window = i / step, w = i % step;
    t.from_lanes[i] = window < 8 ? static_cast<uint8_t>(window * 8 + 7 - w) : 0;
  }
  return t;
}

#ifdef MORVENAL_HAVE_AVX2_PATH

__attribute__((target("avx2"))) inline __m256i avx2_load32(const int8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// The block at p, before its shuffle into lanes.
__attribute__((target("avx2"))) inline __m256i avx2_load_block(const uint8_t* p, unsigned step) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * step - 16));
}

// Writes the block at p back from its shuffled-out form.
__attribute__((target("avx2"))) inline void avx2_store_block(uint8_t* p, unsigned step, __m256i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * step), _mm256_extracti128_si256(bytes, 1));
}

#endif

}  // namespace morvenal::hv::packed_lanes
