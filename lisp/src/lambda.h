// Lambda application by substitution: each value replaces its parameter in a fresh copy of the
// body, rebuilt cell by cell; an inner lambda that binds the same name shadows the substitution.
#pragma once

#include <vector>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "lisp/src/lisp_env.h"

namespace morvenal::lisp {

// Applies the lambda form to the values, one parameter per value. Fewer values than parameters
// give the lambda over the parameters still open, unevaluated; no values give the form back.
hv::Result<hv::HyperBinaryKind> evlamb(LispEnv& env, const hv::HyperBinaryKind& function,
                                       const std::vector<hv::HyperBinaryKind>& values);
// The expression with every unshadowed occurrence of the parameter replaced by the value; every
// cell on the way is rebuilt.
hv::Result<hv::HyperBinaryKind> evshorn(LispEnv& env, const hv::HyperBinaryKind& expression,
                                        const hv::HyperBinaryKind& parameter, const hv::HyperBinaryKind& value);
// Whether the parameter is in the list (or is the list, when the list is an atom). A cell with no
// car or cdr to take (nothing stored under it, or a code the role does not release) answers false;
// nesting past the evaluator's bound and reads the store cannot answer are errors.
hv::Result<bool> param_in_list(LispEnv& env, const hv::HyperBinaryKind& parameter, const hv::HyperBinaryKind& list);

}  // namespace morvenal::lisp
