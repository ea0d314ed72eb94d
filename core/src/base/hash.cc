/*
 * Hashes bytes with XXH64, seed 0; the span and string overloads forward to the pointer form, so
 * equal bytes hash equally through any of them.
 */
#include "base/hash.h"

#include <xxhash.h>

namespace morvenal::hv::hash {

uint64_t hash64_from_bytes(const void* data, size_t size) { return XXH64(data, size, 0); }

uint64_t hash64_from_bytes(std::span<const uint8_t> bytes) {
  return hash64_from_bytes(bytes.data(), bytes.size());
}

uint64_t hash64_from_string(std::string_view text) { return hash64_from_bytes(text.data(), text.size()); }

}  // namespace morvenal::hv::hash
