// The nesting count of evaluator calls on one environment, held for the length of one call, and
// the count of all calls since the outermost one began.
#pragma once

#include <string>

#include "base/hv_error.h"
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

  // ResourceExhausted once either count passes its bound.
  hv::Status check() const {
    if (env_.eval_depth > kMaxEvalDepth) {
      return hv::HvError(hv::Code::ResourceExhausted,
                         "evaluation nested deeper than " + std::to_string(kMaxEvalDepth) + " levels");
    }
    if (env_.eval_steps > kMaxEvalSteps) {
      return hv::HvError(hv::Code::ResourceExhausted,
                         "evaluation took more than " + std::to_string(kMaxEvalSteps) + " steps");
    }
    return hv::Status::Ok();
  }

 private:
  LispEnv& env_;
};

}  // namespace morvenal::lisp
