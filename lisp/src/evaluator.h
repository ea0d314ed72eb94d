// The evaluator. It keeps no variable bindings: every atom evaluates to itself, and a function
// is applied by substituting each argument value for its parameter in a fresh copy of the body,
// built cell by cell in the store (lambda.h). Named functions are chunks in the function domain,
// written by DEFINE; recursion works through LABEL. Truth is the symbol T.
//
// Every nested evaluator call (special forms, applications, substitution steps) counts against
// `kMaxEvalDepth`; past it the evaluation fails with ResourceExhausted, so a runaway recursion
// ends promptly instead of exhausting the stack; and all the calls of one outermost evaluation
// (`ev_until_done`'s passes together) count against `kMaxEvalSteps`, so a substitution through
// shared structure ends too. On a stack too small for the depth bound, every call also checks
// that `kEvalStackMargin` bytes are left and otherwise fails with ResourceExhausted "stack
// exhausted: ..." before the stack runs out. A read the store cannot answer ends the evaluation
// with the store's error; only finding nothing stored (no cell, no definition) is an answer. Cells
// and definitions written before a failure remain in the store.
#pragma once

#include <vector>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "hv/sparkle.h"
#include "lisp/src/lisp_env.h"

namespace morvenal::lisp {

// Arguments an application takes; later ones are dropped.
inline constexpr size_t kMaxArguments = 100;
// Passes of `ev_until_done`.
inline constexpr int kMaxPasses = 100;

// One evaluation pass.
hv::Result<hv::HyperBinaryKind> ev(LispEnv& env, const hv::HyperBinaryKind& expression);
// Passes of `ev` until the value stops changing (at most `kMaxPasses`); QUOTE and LAMBDA forms
// come back unevaluated.
hv::Result<hv::HyperBinaryKind> ev_until_done(LispEnv& env, const hv::HyperBinaryKind& expression);
// The value of the first clause whose test evaluates to T; NIL when none does.
hv::Result<hv::HyperBinaryKind> eval_cond(LispEnv& env, const hv::HyperBinaryKind& clauses);
// Stores the definition (name body) and gives NIL.
hv::Result<hv::HyperBinaryKind> eval_define(LispEnv& env, const hv::HyperBinaryKind& arguments);
// (name function): the function with its own name replaced by the LABEL form.
hv::Result<hv::HyperBinaryKind> eval_label(LispEnv& env, const hv::HyperBinaryKind& arguments);
// The stored body of the function the head names: NotFound "unknown function" for a head without
// a name, NotFound "item not found" for a name without a definition, the store's error for a read
// it cannot answer.
hv::Result<hv::HyperBinaryKind> lookup_function(LispEnv& env, const hv::HyperBinaryKind& head);
// The first `kMaxArguments` elements of a list; the final atom is dropped.
hv::Result<std::vector<hv::HyperBinaryKind>> collect_list(LispEnv& env, const hv::HyperBinaryKind& list);

// Whether the value equals the symbol (equal stable hashes).
bool eq_sparkle(const hv::HyperBinaryKind& value, const hv::Sparkle& symbol);
// The value when it is a Sparkle, else FailedPrecondition "expected Sparkle".
hv::Result<hv::Sparkle> to_sparkle(const hv::HyperBinaryKind& value);

}  // namespace morvenal::lisp
