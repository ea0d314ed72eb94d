#include "memory/domain_item_selector.h"

#include "memory/item_memory_key.h"

namespace morvenal::memory {

namespace {
// Item key layout: bytes 2-3 and 6-7 carry the domain id's high word, bytes 10-11 and 14-15 of an
// 18-byte key its low word.
constexpr size_t kShortKey = 10;
constexpr size_t kLongKey = 18;

bool same_pair(std::string_view a, std::string_view b, size_t at) { return a.substr(at, 2) == b.substr(at, 2); }
}  // namespace

hv::Result<DomainItemSelector> DomainItemSelector::make(hv::Model model, uint64_t domain_id) {
  HV_ASSIGN_OR_RETURN(std::string reference, ItemMemoryKey(model, domain_id, 1).marshal());
  std::string prefix = reference.substr(0, 4);
  const bool long_keys = reference.size() == kLongKey;
  return DomainItemSelector(std::move(prefix), std::move(reference), long_keys);
}

bool DomainItemSelector::in_range(std::string_view key) const {
  if (!key.starts_with(prefix_)) return false;
  if (key.size() == kShortKey) return same_pair(key, reference_, 6);
  if (key.size() != kLongKey || !long_keys_) return false;
  return same_pair(key, reference_, 6) && same_pair(key, reference_, 10) && same_pair(key, reference_, 14);
}

}  // namespace morvenal::memory
