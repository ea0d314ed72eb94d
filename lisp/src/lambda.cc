/*
 * Applies lambda forms by substitution. evlamb feeds the values one at a time to apply_one, which
 * replaces the first parameter in the body through evshorn and rebuilds a shorter lambda over the
 * parameters left. The final body is evaluated only once no parameters remain. evshorn rebuilds
 * every cell it passes, and asks param_in_list whether an inner lambda shadows the parameter.
 */
#include "lisp/src/lambda.h"

#include "lisp/src/cons.h"
#include "lisp/src/eval_depth.h"
#include "lisp/src/evaluator.h"

namespace morvenal::lisp {

namespace {

using Value = hv::HyperBinaryKind;

// The list of the three elements, built innermost cell first.
[[gnu::noinline]] hv::Result<Value> list3(LispEnv& env, const Value& a, const Value& b, const Value& c) {
  // Cells are written last to first because each cons needs the pointer of the cell after it.
  HV_ASSIGN_OR_RETURN(hv::Sparkle last, cons(env, c, Value(env.NIL)));
  HV_ASSIGN_OR_RETURN(hv::Sparkle middle, cons(env, b, Value(std::move(last))));
  HV_ASSIGN_OR_RETURN(hv::Sparkle first, cons(env, a, Value(std::move(middle))));
  return Value(std::move(first));
}

// One value applied to the lambda form: its first parameter replaced in the body.
[[gnu::noinline]] hv::Result<Value> apply_one(LispEnv& env, const Value& function, const Value& value) {
  HV_TRY(car_of(env, function));  // the LAMBDA symbol, not compared
  HV_ASSIGN_OR_RETURN(Value r, cdr_of(env, function));
  HV_ASSIGN_OR_RETURN(Value params, car_of(env, r));
  HV_ASSIGN_OR_RETURN(Value r2, cdr_of(env, r));
  HV_ASSIGN_OR_RETURN(Value body, car_of(env, r2));
  HV_ASSIGN_OR_RETURN(Value p, car_of(env, params));
  HV_ASSIGN_OR_RETURN(Value more, cdr_of(env, params));
  // For example, (LAMBDA (X Y) (CONS X Y)) applied to 1 gives (LAMBDA (Y) (CONS 1 Y)). A second
  // value then finds `more` NIL and returns the bare body.
  HV_ASSIGN_OR_RETURN(Value new_body, evshorn(env, body, p, value));
  HV_ASSIGN_OR_RETURN(const bool more_atom, is_atom(env, more));
  if (more_atom && eq_sparkle(more, env.NIL)) return new_body;
  return list3(env, Value(env.LAMBDA), more, new_body);
}

}  // namespace

hv::Result<Value> evlamb(LispEnv& env, const Value& function, const std::vector<Value>& values) {
  EvalDepth depth(env);
  HV_TRY(depth.check());
  Value current = function;
  for (const Value& value : values) {
    HV_ASSIGN_OR_RETURN(current, apply_one(env, current, value));
  }
  if (const hv::Sparkle* cell = sparkle_of(current)) {
    HV_ASSIGN_OR_RETURN(std::optional<Value> head, car_if_any(env, *cell));
    if (head && eq_sparkle(*head, env.LAMBDA)) return current;
  }
  return ev(env, current);
}

hv::Result<Value> evshorn(LispEnv& env, const Value& expression, const Value& parameter, const Value& value) {
  EvalDepth depth(env);
  HV_TRY(depth.check());
  // Compared before the atom test, so the parameter is matched wherever it occurs, whether it is a
  // cell or an atom.
  if (Value::equal(expression, parameter)) return value;
  HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, expression));
  if (atom) return expression;
  HV_ASSIGN_OR_RETURN(Value h, car_of(env, expression));
  HV_ASSIGN_OR_RETURN(Value t, cdr_of(env, expression));
  if (eq_sparkle(h, env.LAMBDA)) {
    HV_ASSIGN_OR_RETURN(const bool t_atom, is_atom(env, t));
    if (!t_atom) {
      HV_ASSIGN_OR_RETURN(Value ps, car_of(env, t));
      // An inner lambda whose parameter list holds the parameter keeps it bound, so its whole form
      // is returned untouched.
      HV_ASSIGN_OR_RETURN(bool shadowed, param_in_list(env, parameter, ps));
      if (shadowed) return expression;
    }
  }
  HV_ASSIGN_OR_RETURN(Value new_h, evshorn(env, h, parameter, value));
  HV_ASSIGN_OR_RETURN(Value new_t, evshorn(env, t, parameter, value));
  // Cells are rebuilt even where nothing was replaced, so a substitution writes one cell per cell
  // visited, and shared halves are walked once per path.
  HV_ASSIGN_OR_RETURN(hv::Sparkle pointer, cons(env, new_h, new_t));
  return Value(std::move(pointer));
}

hv::Result<bool> param_in_list(LispEnv& env, const Value& parameter, const Value& list) {
  EvalDepth depth(env);
  HV_TRY(depth.check());
  HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, list));
  // An atom list, such as the NIL ending a list or a lone symbol, matches only when it equals the
  // parameter.
  if (atom) return Value::equal(list, parameter);
  const hv::Sparkle* cell = sparkle_of(list);
  if (cell == nullptr) return false;
  HV_ASSIGN_OR_RETURN(std::optional<Value> head, car_if_any(env, *cell));
  if (!head) return false;
  if (Value::equal(*head, parameter)) return true;
  HV_ASSIGN_OR_RETURN(std::optional<Value> tail, cdr_if_any(env, *cell));
  if (!tail) return false;
  return param_in_list(env, parameter, *tail);
}

}  // namespace morvenal::lisp
