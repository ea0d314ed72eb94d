// The printer: a value back to text. Atoms print by name from the environment's `names`, or as
// "#0x" and 16 hexadecimal digits of their stable hash when unnamed; cells print as lists such as
// (A B C), (A . B) and (A B . C). Printing only reads the store.
#pragma once

#include <string>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "lisp/src/lisp_env.h"

namespace morvenal::lisp {

// A chain walk ends at NIL, at a dotted tail, at a failing car or cdr, at a cell met before on
// the same chain, after `kMaxPrintedElements` elements, or once the whole display has shown
// `kMaxDisplayedElements` elements; it prints what it collected. Lists
// nested deeper than `kMaxNesting` (a car can resolve to an enclosing cell) fail with
// InvalidArgument; nothing else fails.
hv::Result<std::string> display(LispEnv& env, const hv::HyperBinaryKind& value);

}  // namespace morvenal::lisp
