// XXH64 (seed 0) over exact bytes: the one hash behind every 64-bit identity of the system.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace morvenal::hv::hash {

uint64_t hash64_from_bytes(std::span<const uint8_t> bytes);
uint64_t hash64_from_bytes(const void* data, size_t size);
uint64_t hash64_from_string(std::string_view text);

}  // namespace morvenal::hv::hash
