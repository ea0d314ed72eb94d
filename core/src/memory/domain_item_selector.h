// The item cells that may belong to one domain: a row selection over the item keys of a model
// whose domain bytes agree with a domain id.
//
// An item key holds the domain id's high word, and its low word only when the pod seed's low word
// is not zero too (item_memory_key.h). So every 18-byte key chosen belongs to the domain, while a
// 10-byte key chosen may also be an item of another domain with the same high word whose pod seed
// has a zero low word; callers that must know decode the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hv_error.h"
#include "hv/model.h"
#include "memory/row_column_selector.h"

namespace morvenal::memory {

class DomainItemSelector final : public RowColumnSelector {
 public:
  // Fails like `ItemMemoryKey::marshal` for a model other than 1 to 3.
  static hv::Result<DomainItemSelector> make(hv::Model model, uint64_t domain_id);

  std::string_view start() const override { return prefix_; }
  bool in_range(std::string_view key) const override;
  bool continuous() const override { return false; }
  std::string_view prefix() const override { return prefix_; }
  std::optional<std::string_view> single_cell_key() const override { return std::nullopt; }

 private:
  DomainItemSelector(std::string prefix, std::string reference, bool long_keys)
      : prefix_(std::move(prefix)), reference_(std::move(reference)), long_keys_(long_keys) {}

  // Model letter, "m" and the domain id's bits 48-63: the first four bytes of every chosen key.
  std::string prefix_;
  // An item key of the domain with non-zero low words (18 bytes when the domain's low word is not
  // zero), whose domain bytes chosen keys must repeat.
  std::string reference_;
  // Whether 18-byte keys can belong to the domain (its low word is not zero).
  bool long_keys_;
};

}  // namespace morvenal::memory
