// The receiver of scanned cells.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/hv_error.h"
#include "memory/cell.h"

namespace morvenal::memory {

// A store hands each delivered cell to exactly one of the two `consume` forms, as it chooses; a
// consumer treats both alike. An error from either ends the scan, and the scan returns that error
// unchanged: consumers that only want to stop early return an error of their own choosing
// (selectors use Aborted).
class CellConsumer {
 public:
  virtual ~CellConsumer() = default;

  // Whether the consumer looks at values; when false, a store may pass an empty value instead.
  virtual bool value_needed() const = 0;
  // One cell, owned.
  virtual hv::Status consume(Cell cell) = 0;
  // One cell, borrowed from the store for the duration of the call.
  virtual hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t expiration) = 0;
};

}  // namespace morvenal::memory
