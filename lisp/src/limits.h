// The bounds that keep reading, printing and evaluating within the stack and in finite time,
// whatever the input or the store holds.
#pragma once

#include <cstddef>

namespace morvenal::lisp {

// Lists nested inside one another, for the reader and the printer.
inline constexpr int kMaxNesting = 1000;
// Elements the printer walks along one chain (a chain can loop when a clean-up resolves a cdr
// to an earlier cell).
inline constexpr size_t kMaxPrintedElements = 1000;
// Evaluator calls nested inside one another (special forms, applications, substitution steps).
inline constexpr int kMaxEvalDepth = 2000;

}  // namespace morvenal::lisp
