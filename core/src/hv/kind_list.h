// An immutable list of hypervector values that copies share.
//
// Composites keep their members in one: copying a composite (or the list) is a reference-count
// bump, never a copy of the members, so a vector that a composite holds many times (directly or
// through its members) is stored once and building composites from composites stays linear in
// the number of calls. `mutate` gives the one owner of a list (a learner) a list of its own to
// change, copying the members only when another value still shares them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace morvenal::hv {

class HyperBinaryKind;

class KindList {
 public:
  KindList() = default;
  KindList(std::vector<HyperBinaryKind> items);

  // The members in order (an empty list for a default-constructed one).
  const std::vector<HyperBinaryKind>& vec() const;
  std::span<const HyperBinaryKind> span() const;
  operator std::span<const HyperBinaryKind>() const { return span(); }
  size_t size() const;
  bool empty() const { return size() == 0; }
  const HyperBinaryKind& operator[](size_t i) const;
  const HyperBinaryKind* begin() const;
  const HyperBinaryKind* end() const;

  // The members for the owner to change; copied first when the list is shared.
  std::vector<HyperBinaryKind>& mutate();
  // Whether both lists are one shared list.
  bool shares_with(const KindList& other) const { return items_ == other.items_; }
  // The address of the shared members (null when empty and never mutated): one per list.
  const void* identity() const { return items_.get(); }

 private:
  std::shared_ptr<std::vector<HyperBinaryKind>> items_;
};

}  // namespace morvenal::hv
