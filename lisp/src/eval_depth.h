// The nesting count of evaluator calls on one environment, held for the length of one call, and
// the count of all calls since the outermost one began; and the check, at every call, that both
// stay within their bounds and that the stack has room for one more level.
#pragma once

#include <string>

#include "base/hv_error.h"
#include "base/stack_room.h"
#include "lisp/src/lisp_env.h"
#include "lisp/src/limits.h"

namespace morvenal::lisp {

class EvalDepth {
 public:
  explicit EvalDepth(LispEnv& env) : env_(env) {
    if (env_.eval_depth++ == 0) env_.eval_steps = 0;
    ++env_.eval_steps;
  }
  ~EvalDepth() { --env_.eval_depth; }
  EvalDepth(const EvalDepth&) = delete;
  EvalDepth& operator=(const EvalDepth&) = delete;

  // ResourceExhausted once either count passes its bound, or once less than `kEvalStackMargin`
  // bytes of stack are left (a thread with a small stack runs out before the depth bound).
  hv::Status check() const {
    if (env_.eval_depth > kMaxEvalDepth) {
      return hv::HvError(hv::Code::ResourceExhausted,
                         "evaluation nested deeper than " + std::to_string(kMaxEvalDepth) + " levels");
    }
    if (env_.eval_steps > kMaxEvalSteps) {
      return hv::HvError(hv::Code::ResourceExhausted,
                         "evaluation took more than " + std::to_string(kMaxEvalSteps) + " steps");
    }
    return base::check_stack_room(kEvalStackMargin);
  }

 private:
  LispEnv& env_;
};

}  // namespace morvenal::lisp
