/*
 * Builds the dense array from the map's lists and frees both.
 */
#include "memory/posting_directory.h"

#include <cstdlib>
#include <new>

namespace morvenal::memory {

void PostingDirectory::move_to_array() {
  // Zero-filled memory is empty lists, so no constructor runs; dense_bits 10 gives 2048 lists.
  array_ = static_cast<OrdinalList*>(std::calloc(size_t{2} << dense_bits_, sizeof(OrdinalList)));
  if (array_ == nullptr) throw std::bad_alloc();
  for (auto it = sparse_.begin(); it != sparse_.end();) {
    if (in_array(it->first)) {
      array_[array_index(it->first)] = std::move(it->second);
      it = sparse_.erase(it);
    } else {
      ++it;
    }
  }
}

void PostingDirectory::clear() {
  if (array_ != nullptr) {
    const size_t n = size_t{2} << dense_bits_;
    // free runs no destructor, so each list releases its own heap block first.
    for (size_t i = 0; i < n; ++i) array_[i].~OrdinalList();
    std::free(array_);
    array_ = nullptr;
  }
  sparse_.clear();
}

}  // namespace morvenal::memory
