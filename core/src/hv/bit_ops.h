// Packed offsets: one b-bit field per segment, most significant bit first, no padding.
// Four consecutive segments 4g..4g+3 fill exactly b/2 bytes starting at byte g*b/2.
//
// Every helper takes the byte string with its length; touching a byte outside it is a programming
// error (stop). The empty string stands for the identity vector: reads give zeros.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "hv/model.h"

namespace morvenal::hv::bit_ops {

using Group = std::array<uint32_t, 4>;

// Where the b-bit field of segment s lies (1 <= b <= 32): it starts at bit s*b and covers `count`
// bytes from byte `first`, with `low_unused` bits of the last byte after it.
struct FieldPlace {
  uint64_t first;
  unsigned count;
  unsigned low_unused;
};

constexpr FieldPlace field_place(uint64_t s, unsigned b) {
  const uint64_t bit = s * b;
  const unsigned shift_in = static_cast<unsigned>(bit % 8);
  const unsigned count = (shift_in + b + 7) / 8;
  return {bit / 8, count, count * 8 - shift_in - b};
}

// The offsets of segments pos..pos+3 (pos a multiple of 4). An empty string gives four zeros.
Group raw_batch_get(Model model, std::span<const uint8_t> bytes, uint64_t pos);

// Writes the offsets of segments pos..pos+3 (pos a multiple of 4), each taken modulo 2^b.
void raw_batch_set(Model model, std::span<uint8_t> bytes, uint64_t pos, uint32_t o0, uint32_t o1,
                   uint32_t o2, uint32_t o3);

// Single-offset access for b = 10, 12, 14, 16. Writes keep every neighbouring bit unchanged.
uint32_t get_offset_10(std::span<const uint8_t> bytes, uint64_t s);
uint32_t get_offset_12(std::span<const uint8_t> bytes, uint64_t s);
uint32_t get_offset_14(std::span<const uint8_t> bytes, uint64_t s);
uint32_t get_offset_16(std::span<const uint8_t> bytes, uint64_t s);
void set_offset_10(std::span<uint8_t> bytes, uint64_t s, uint32_t value);
void set_offset_12(std::span<uint8_t> bytes, uint64_t s, uint32_t value);
void set_offset_14(std::span<uint8_t> bytes, uint64_t s, uint32_t value);
void set_offset_16(std::span<uint8_t> bytes, uint64_t s, uint32_t value);

// The offset of segment s for any model (model 1: byte s).
uint32_t get_offset(Model model, std::span<const uint8_t> bytes, uint64_t s);
void set_offset(Model model, std::span<uint8_t> bytes, uint64_t s, uint32_t value);

}  // namespace morvenal::hv::bit_ops
