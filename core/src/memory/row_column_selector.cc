/*
 * Derives a pattern's start bytes and matches keys against its wildcard bytes.
 */
#include "memory/row_column_selector.h"

namespace morvenal::memory {

// Pattern "ab\0d" starts at "ab"; without a 0x00, the whole pattern is the start.
PatternSelector::PatternSelector(std::string pattern)
    : pattern_(std::move(pattern)), start_(pattern_.substr(0, pattern_.find('\0'))) {}

bool PatternSelector::in_range(std::string_view key) const {
  if (key.size() < pattern_.size()) return false;
  for (size_t i = 0; i < pattern_.size(); ++i) {
    if (pattern_[i] != '\0' && pattern_[i] != key[i]) return false;
  }
  return true;
}

}  // namespace morvenal::memory
