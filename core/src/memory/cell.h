// One stored cell of a store: key bytes, value bytes and an expiration.
#pragma once

#include <cstdint>
#include <string>

namespace morvenal::memory {

// Keys and values are byte strings held in `std::string` (compared as unsigned bytes, so map order
// is the stores' key order). The expiration is in signed microseconds since the Unix epoch: 0 or
// below never expires; a cell with 0 < expiration < now is invisible to every read and scan
// (see clock.h).
struct Cell {
  std::string key;
  std::string value;
  int64_t expiration = 0;

  bool operator==(const Cell&) const = default;
};

}  // namespace morvenal::memory
