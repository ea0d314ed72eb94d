/*
 * Reads and writes packed b-bit offsets in a byte string, either one field at a time or four
 * consecutive fields at once. Single-field access finds the field's bytes with field_place, loads
 * them as one big-endian word, and shifts and masks the field out of it or into it. Group access
 * relies on four b-bit fields filling exactly b/2 bytes, so a group is one whole big-endian word
 * with no neighbouring bits to keep. Every access checks its byte range first and stops when it
 * would leave the string. All the fixed-width and per-model single-offset functions go through
 * get_field and set_field.
 */
#include "hv/bit_ops.h"

namespace morvenal::hv::bit_ops {

namespace {

// Stops unless the bytes first..first+count-1 lie inside the string; comparing count with size -
// first, once first <= size is known, avoids the overflow that first + count could have.
void check_range(size_t size, uint64_t first, uint64_t count) {
  if (first > size || count > size - first) stop("packed offsets: access out of range");
}

// Reads `count` bytes big-endian starting at `first`.
uint64_t load_be(std::span<const uint8_t> bytes, uint64_t first, unsigned count) {
  uint64_t w = 0;
  for (unsigned i = 0; i < count; ++i) w = (w << 8) | bytes[first + i];
  return w;
}

void store_be(std::span<uint8_t> bytes, uint64_t first, unsigned count, uint64_t w) {
  // Writes the low byte of w into the last position, then shifts, so the word lands big-endian;
  // `i-- > 0` runs i from count-1 down to 0 without an unsigned wrap.
  for (unsigned i = count; i-- > 0;) {
    bytes[first + i] = static_cast<uint8_t>(w);
    w >>= 8;
  }
}

// Single field of width b at segment s: the field starts at bit s*b, MSB first.
uint32_t get_field(std::span<const uint8_t> bytes, uint64_t s, unsigned b) {
  // Example: b=10, s=3 starts at bit 30, so shift_in is 6, count is (6+10+7)/8 = 2, first is byte
  // 3 and low_unused is 16-6-10 = 0.
  const FieldPlace f = field_place(s, b);
  check_range(bytes.size(), f.first, f.count);
  uint64_t w = load_be(bytes, f.first, f.count);
  // Drops the low_unused bits that follow the field, then keeps b bits; in the example above the
  // field is the low 10 bits of bytes 3 and 4.
  return static_cast<uint32_t>((w >> f.low_unused) & ((uint64_t{1} << b) - 1));
}

void set_field(std::span<uint8_t> bytes, uint64_t s, unsigned b, uint32_t value) {
  const FieldPlace f = field_place(s, b);
  check_range(bytes.size(), f.first, f.count);
  uint64_t w = load_be(bytes, f.first, f.count);
  // Read-modify-write: only bits under the mask change, so fields that share the first or last
  // byte keep their values, and the value is masked so bits above b are dropped.
  uint64_t mask = ((uint64_t{1} << b) - 1) << f.low_unused;
  w = (w & ~mask) | ((uint64_t{value} << f.low_unused) & mask);
  store_be(bytes, f.first, f.count, w);
}

}  // namespace

Group raw_batch_get(Model model, std::span<const uint8_t> bytes, uint64_t pos) {
  // The empty string is the identity vector, so it reads as four zeros without a range check.
  if (bytes.empty()) return {0, 0, 0, 0};
  const unsigned b = sparsity_bits(model);
  const unsigned group_bytes = b / 2;
  // Four b-bit fields take 4b bits, which is b/2 bytes, and pos is rounded down to its group; for
  // example b=12 and pos=8 give group 2, bytes 12 to 17.
  const uint64_t first = pos / 4 * group_bytes;
  check_range(bytes.size(), first, group_bytes);
  const uint64_t w = load_be(bytes, first, group_bytes);
  const uint64_t mask = (uint64_t{1} << b) - 1;
  // The first segment of the group is the most significant field: o0 sits at bits 3b to 4b-1 of
  // the word.
  return {static_cast<uint32_t>((w >> (3 * b)) & mask), static_cast<uint32_t>((w >> (2 * b)) & mask),
          static_cast<uint32_t>((w >> b) & mask), static_cast<uint32_t>(w & mask)};
}

void raw_batch_set(Model model, std::span<uint8_t> bytes, uint64_t pos, uint32_t o0, uint32_t o1,
                   uint32_t o2, uint32_t o3) {
  const unsigned b = sparsity_bits(model);
  const unsigned group_bytes = b / 2;
  const uint64_t first = pos / 4 * group_bytes;
  check_range(bytes.size(), first, group_bytes);
  const uint64_t mask = (uint64_t{1} << b) - 1;
  // Each value is masked to b bits before shifting, so none spills into its neighbour; the whole
  // group is overwritten, so nothing needs to be read first.
  const uint64_t w = ((o0 & mask) << (3 * b)) | ((o1 & mask) << (2 * b)) | ((o2 & mask) << b) | (o3 & mask);
  store_be(bytes, first, group_bytes, w);
}

uint32_t get_offset_10(std::span<const uint8_t> bytes, uint64_t s) { return get_field(bytes, s, 10); }
uint32_t get_offset_12(std::span<const uint8_t> bytes, uint64_t s) { return get_field(bytes, s, 12); }
uint32_t get_offset_14(std::span<const uint8_t> bytes, uint64_t s) { return get_field(bytes, s, 14); }
uint32_t get_offset_16(std::span<const uint8_t> bytes, uint64_t s) { return get_field(bytes, s, 16); }
void set_offset_10(std::span<uint8_t> bytes, uint64_t s, uint32_t v) { set_field(bytes, s, 10, v); }
void set_offset_12(std::span<uint8_t> bytes, uint64_t s, uint32_t v) { set_field(bytes, s, 12, v); }
void set_offset_14(std::span<uint8_t> bytes, uint64_t s, uint32_t v) { set_field(bytes, s, 14, v); }
void set_offset_16(std::span<uint8_t> bytes, uint64_t s, uint32_t v) { set_field(bytes, s, 16, v); }

// The width is the model's sparsity bits, the same width the group functions use.
uint32_t get_offset(Model model, std::span<const uint8_t> bytes, uint64_t s) {
  return get_field(bytes, s, sparsity_bits(model));
}

void set_offset(Model model, std::span<uint8_t> bytes, uint64_t s, uint32_t value) {
  set_field(bytes, s, sparsity_bits(model), value);
}

}  // namespace morvenal::hv::bit_ops
