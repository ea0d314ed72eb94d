// The nesting count of evaluator calls on one environment, held for the length of one call.
#pragma once

#include <string>

#include "base/hv_error.h"
#include "lisp/src/lisp_env.h"
#include "lisp/src/limits.h"

namespace morvenal::lisp {

class EvalDepth {
 public:
  explicit EvalDepth(LispEnv& env) : env_(env) { ++env_.eval_depth; }
  ~EvalDepth() { --env_.eval_depth; }
  EvalDepth(const EvalDepth&) = delete;
  EvalDepth& operator=(const EvalDepth&) = delete;

  // ResourceExhausted once the count passes the bound.
  hv::Status check() const {
    if (env_.eval_depth <= kMaxEvalDepth) return hv::Status::Ok();
    return hv::HvError(hv::Code::ResourceExhausted,
                       "evaluation nested deeper than " + std::to_string(kMaxEvalDepth) + " levels");
  }

 private:
  LispEnv& env_;
};

}  // namespace morvenal::lisp
