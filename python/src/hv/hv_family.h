// The method family that the nine hypervector classes (SparseSegmented, Sparkle, Knot, Parcel, Set,
// Sequence, Octopus, Dart, Cyclone) share: fifteen methods and the `__repr__` and `__str__` slots,
// one table for all nine.
//
// Every family method runs on the kind value of its object: under a shared hold of the object, a
// `HyperBinaryKind` made from the object's wrapped value (a copy of a raw core; a new reference to
// the shared lazy core of a composite, sharing its members). Compositions forced through it
// stay in the shared core and serve every copy; `compact` through it empties that core for all.
#pragma once

#include <span>

#include "bind/class_spec.h"
#include "hv/domain.h"
#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "hv/kind_tree.h"
#include "hv/pod.h"
#include "hv/sparse_segmented.h"
#include "hv/hv_convert.h"

namespace morvenal::py {

// The shared block; every hypervector class passes it to its `bind::Class`.
const bind::MethodBlock& hv_family();

// The message-only text of a core refusal, for the conditions the hv API reports without a code
// name (mixed models, empty composites, Power(0) of a composite): ValueError.
[[noreturn]] void raise_condition(const hv::HvError& error);
template <typename T>
T condition_value(hv::Result<T>&& result) {
  if (!result.ok()) raise_condition(result.error());
  return std::move(result).value();
}

// A tree form (wire bytes, YAML, text) of the roots, written by `write` (which must not call into
// Python): ValueError when it would be too large (see `hv::write_tree_form`).
template <typename Write>
auto tree_form(hv::TreeForm form, std::span<const hv::HyperBinaryKind> roots, Write&& write) {
  return condition_value(hv::write_tree_form(form, roots, std::forward<Write>(write)));
}

// Composites (and learners) may hold one another at most this many levels deep. Every operation on
// a vector at the limit runs on a small stack (walks are loops; the tree forms switch to a stack of
// their own), and its wire form decodes only about 50 levels deep anyway.
inline constexpr int kMaxNesting = 1000;
// Refuses members that would put a new composite over the nesting limit: ValueError "nesting too
// deep: composites hold one another at most 1000 levels deep". `first_level` is how far below the new
// composite the members will sit (2 for the ends of a Dart that the composite holds).
void check_nesting(std::span<const hv::HyperBinaryKind> members, int first_level = 1);

// IndexError "idx ({}) out of range" when `idx` is not below `count`.
void check_member_index(uint64_t idx, uint64_t count);

// The `domain` and `pod` accessors of the named kinds: copies out of the metadata.
template <typename T>
hv::Domain domain_of(const T& self) {
  return self.domain();
}
template <typename T>
hv::Pod pod_of(const T& self) {
  return self.pod();
}

// The member accessors of the kinds that keep their members in order (Set, Sequence; the member
// sets share `count_of`): how many, the member at `idx` as a new object of its own class
// (IndexError when `idx` is not below the count), and the content with the kind's marker stripped
// off.
template <typename T>
uint64_t count_of(const T& self) {
  return self.count();
}
template <typename T>
bind::Ref member_of(const T& self, uint64_t idx) {
  check_member_index(idx, self.count());
  return hbk_to_py(self.member(idx));
}
template <typename T>
hv::SparseSegmented unmasked_of(const T& self) {
  return hv::SparseSegmented(self.unmasked());
}

}  // namespace morvenal::py
