// The per-cell step every store's scan takes.
#pragma once

#include <optional>
#include <string_view>

#include "base/hv_error.h"
#include "memory/cell_consumer.h"
#include "memory/clock.h"
#include "memory/row_column_selector.h"

namespace morvenal::memory {

// Expired cells are passed over, in-range cells go to the consumer (borrowed; with an empty value
// when the consumer does not look at values), an out-of-range cell ends a continuous walk. Answers
// nothing to go on, or the status the scan ends with.
class CellStep {
 public:
  CellStep(const RowColumnSelector& selector, CellConsumer& consumer)
      : selector_(selector),
        consumer_(consumer),
        value_needed_(consumer.value_needed()),
        continuous_(selector.continuous()) {}

  std::optional<hv::Status> operator()(std::string_view key, std::string_view value, int64_t expiration) {
    if (now_.expired(expiration)) return std::nullopt;
    if (!selector_.in_range(key)) {
      if (continuous_) return hv::Status::Ok();
      return std::nullopt;
    }
    hv::Status st = consumer_.consume_borrowed(key, value_needed_ ? value : std::string_view(), expiration);
    if (!st.ok()) return st;
    return std::nullopt;
  }

 private:
  const RowColumnSelector& selector_;
  CellConsumer& consumer_;
  bool value_needed_;
  bool continuous_;
  LazyNow now_;
};

}  // namespace morvenal::memory
