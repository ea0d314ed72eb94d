/*
 * Copy-on-write list of kinds: copies share one vector through a shared_ptr, and a null pointer
 * stands for the empty list. Readers go through `vec()`, which substitutes a static empty vector
 * for null. `mutate()` first gives the list a vector held by no other copy.
 */
#include "hv/kind_list.h"

#include "hv/hyper_binary_kind.h"

namespace morvenal::hv {

namespace {

const std::vector<HyperBinaryKind>& no_items() {
  // Static so `vec()` can return a reference even for a null list.
  static const std::vector<HyperBinaryKind> empty;
  return empty;
}

}  // namespace

KindList::KindList(std::vector<HyperBinaryKind> items)
    : items_(std::make_shared<std::vector<HyperBinaryKind>>(std::move(items))) {}

const std::vector<HyperBinaryKind>& KindList::vec() const { return items_ ? *items_ : no_items(); }

std::span<const HyperBinaryKind> KindList::span() const { return vec(); }

size_t KindList::size() const { return items_ ? items_->size() : 0; }

// Dereferences the pointer directly, so only index a non-empty list.
const HyperBinaryKind& KindList::operator[](size_t i) const { return (*items_)[i]; }

const HyperBinaryKind* KindList::begin() const { return vec().data(); }

const HyperBinaryKind* KindList::end() const { return vec().data() + size(); }

std::vector<HyperBinaryKind>& KindList::mutate() {
  if (!items_) {
    items_ = std::make_shared<std::vector<HyperBinaryKind>>();
  } else if (items_.use_count() != 1) {
    items_ = std::make_shared<std::vector<HyperBinaryKind>>(*items_);
  }
  return *items_;
}

}  // namespace morvenal::hv
