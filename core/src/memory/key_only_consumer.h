// A cell consumer that hands only keys to a callback; the indexes read postings through it.
#pragma once

#include <functional>

#include "memory/cell_consumer.h"

namespace morvenal::memory {

// The callback receives each key (valid for the call only) and returns a status; an error ends the
// scan.
using KeyCallback = std::function<hv::Status(std::string_view key)>;

// Never needs values; both delivery forms call the callback with the key and return its result.
// Holds the callback by reference: the callback must outlive the consumer.
class KeyOnlyConsumer final : public CellConsumer {
 public:
  explicit KeyOnlyConsumer(const KeyCallback& callback) : callback_(callback) {}

  bool value_needed() const override { return false; }
  hv::Status consume(Cell cell) override { return callback_(cell.key); }
  hv::Status consume_borrowed(std::string_view key, std::string_view, int64_t) override { return callback_(key); }

 private:
  const KeyCallback& callback_;
};

}  // namespace morvenal::memory
