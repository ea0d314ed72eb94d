// The printer: a value back to text. Atoms print by name from the environment's `names`, or as
// "#0x" and 16 hexadecimal digits of their stable hash when unnamed; cells print as lists such as
// (A B C), (A . B) and (A B . C). Printing only reads the store.
#pragma once

#include <string>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "lisp/src/lisp_env.h"

namespace morvenal::lisp {

// A chain walk ends at NIL, at a dotted tail, at a cell with no car or cdr to take (nothing stored
// under it, or a code the role does not release), or at a cell met before on the same chain; it
// prints what it collected. Lists nested deeper than `kMaxNesting` (a car can resolve to an
// enclosing cell) fail with InvalidArgument "cannot print lists nested deeper than 1000 levels"; a
// display of more than `kMaxDisplayedElements` elements over all its lists fails with
// ResourceExhausted "cannot print more than 100000 elements" rather than show part of them; a read
// the store cannot answer fails with the store's error rather than shorten the list or print a
// cell as an atom. Printing takes the same stack at every nesting depth.
hv::Result<std::string> display(LispEnv& env, const hv::HyperBinaryKind& value);

}  // namespace morvenal::lisp
