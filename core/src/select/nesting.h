// The nesting limit of selectors and producers.
//
// Selectors and producers nest into each other (combinators and attractors own inner selectors,
// producers own member selectors, a producer picker owns a producer), and running, describing,
// printing, rebuilding and dropping a composition all recurse through it. A composition built in a
// loop could otherwise exhaust any stack, including the 512 KiB stack on which lazy iteration runs
// a selection. So every kind that owns other selectors or producers takes a `Depth` when it is
// built, and the only way to get one is `nesting_depth_over`, which refuses a composition deeper
// than `kNestingLimit`.
//
// Depth: a kind without inner selectors or producers has depth 1; a kind that owns some has depth
// 1 + the depth of its deepest part.
#pragma once

#include <initializer_list>
#include <span>

#include "base/hv_error.h"

namespace morvenal::select {

// The deepest composition that may be built. Far deeper than any composition a caller needs, and
// shallow enough that running, printing, describing and dropping a composition of this depth takes
// well under half of a 512 KiB stack: about 2 KiB per level for the hungriest kinds, 1 KiB per
// level for a description.
inline constexpr int kNestingLimit = 64;

// A checked nesting depth (1 to kNestingLimit).
class Depth {
 public:
  int value() const { return value_; }

 private:
  explicit Depth(int value) : value_(value) {}
  friend hv::Result<Depth> nesting_depth_over(std::span<const int> part_depths);
  int value_;
};

// The depth of a kind built directly over parts of the given depths (`nesting_depth()` of each
// inner selector or producer). A result past the limit is refused with InvalidArgument "nesting
// depth {} exceeds the limit of {} levels for selectors and producers".
hv::Result<Depth> nesting_depth_over(std::span<const int> part_depths);
hv::Result<Depth> nesting_depth_over(std::initializer_list<int> part_depths);

}  // namespace morvenal::select
