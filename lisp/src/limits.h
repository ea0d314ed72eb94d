// The bounds that keep reading, printing and evaluating within the stack and in finite time,
// whatever the input or the store holds.
#pragma once

#include <cstddef>

namespace morvenal::lisp {

// Lists nested inside one another, for the reader and the printer.
inline constexpr int kMaxNesting = 1000;
// Elements one display shows over all its lists: cells can share their halves, so a structure of
// n cells can hold 2^n elements. A display with more elements fails rather than print part of them.
inline constexpr size_t kMaxDisplayedElements = 100'000;
// Evaluator calls nested inside one another (special forms, applications, substitution steps).
// A nested call takes up to about 2.5 KiB of stack, so the deepest evaluation stays well within
// half of the 8 MiB that threads get by default.
inline constexpr int kMaxEvalDepth = 1000;
// Stack every evaluator call leaves free below itself: room for the store reads and writes, and
// the next nested call, that it makes before the next call checks again. On a smaller stack than
// the depth bound needs, the evaluation fails once less is left.
inline constexpr size_t kEvalStackMargin = 64 * 1024;
// Evaluator calls in one outermost evaluation, all nesting levels together: substitution walks
// every path through a structure whose cells share their halves, which can take exponentially
// many calls within the depth bound.
inline constexpr long kMaxEvalSteps = 100'000;

}  // namespace morvenal::lisp
