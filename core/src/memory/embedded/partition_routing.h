// Which engine partition a key lives in.
//
// Posting keys (at least 2 bytes, a model letter '8', 'A' or 'C' followed by a band letter 'i' or
// 'I') live in the "index" partition; every other key, the bootstrap record included, lives in
// "items". No item key can be routed to "index": item keys have "m" as their second byte.
#pragma once

#include <string_view>

namespace morvenal::memory::embedded {

inline constexpr const char* kItemsPartition = "items";
inline constexpr const char* kIndexPartition = "index";

// Whether the key (or a scan prefix) belongs to the index partition. A one-byte prefix routes to
// the items partition even when it is a model letter.
constexpr bool routes_to_index(std::string_view key) {
  if (key.size() < 2) return false;
  const char letter = key[0], band = key[1];
  return (letter == '8' || letter == 'A' || letter == 'C') && (band == 'i' || band == 'I');
}

}  // namespace morvenal::memory::embedded
