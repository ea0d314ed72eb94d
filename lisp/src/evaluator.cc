/*
 * Evaluates expressions stored as cells. `ev` takes a form apart into head and rest, dispatches a
 * special form by comparing the head with the environment's symbols, and otherwise applies a named
 * definition, a LAMBDA or LABEL form, or the evaluated head. Every car_of and cdr_of is a store
 * read plus clean-up, and every form built here (CONS results, rebuilt calls, LABEL forms) is a
 * new cell written to the store. The recursive entry points open an EvalDepth guard before doing
 * anything, so nesting and total steps are checked at each level.
 */
#include "lisp/src/evaluator.h"

#include "lisp/src/cons.h"
#include "lisp/src/eval_depth.h"
#include "lisp/src/lambda.h"
#include "memory/helpers.h"
#include "hv/composite_operators.h"

namespace morvenal::lisp {

namespace {

using Value = hv::HyperBinaryKind;

// Only T counts as true in COND, so a test must give exactly this symbol.
Value truth(const LispEnv& env, bool yes) { return Value(yes ? env.T : env.F); }

hv::Result<Value> cons_value(LispEnv& env, const Value& car, const Value& cdr) {
  HV_ASSIGN_OR_RETURN(hv::Sparkle pointer, cons(env, car, cdr));
  return Value(std::move(pointer));
}

// The first and second elements of a list (the operands of CONS and EQ), both taken out before
// either is evaluated.
hv::Result<std::pair<Value, Value>> two_operands(LispEnv& env, const Value& rest) {
  // Operands past the second are never read, so (CONS A B C) acts as (CONS A B).
  HV_ASSIGN_OR_RETURN(Value x, car_of(env, rest));
  HV_ASSIGN_OR_RETURN(Value tail, cdr_of(env, rest));
  HV_ASSIGN_OR_RETURN(Value y, car_of(env, tail));
  return std::pair(std::move(x), std::move(y));
}

// The argument values of an application, evaluated left to right.
[[gnu::noinline]] hv::Result<std::vector<Value>> argument_values(LispEnv& env, const Value& rest) {
  // Collects the elements first, then evaluates each in place from left to right; an error stops
  // before the later arguments are evaluated.
  HV_ASSIGN_OR_RETURN(std::vector<Value> values, collect_list(env, rest));
  for (Value& value : values) {
    HV_ASSIGN_OR_RETURN(value, ev(env, value));
  }
  return values;
}

// The car of a value when it is a cell whose car can be taken, else nothing; a read the store
// cannot answer is returned.
hv::Result<std::optional<Value>> head_if_cell(LispEnv& env, const Value& value) {
  const hv::Sparkle* cell = sparkle_of(value);
  // A non-Sparkle cannot be a cell, so no store read is made.
  if (cell == nullptr) return std::optional<Value>();
  return car_if_any(env, *cell);
}

// The stored body of the function the head names; none when the head has no name, the name no
// definition, or the role does not release the definition's code.
MaybeFound<Value> find_function(LispEnv& env, const Value& head) {
  // Names are keyed by the symbol's stable hash, so only a registered symbol can name a function.
  // The id is rebuilt from the name text exactly as eval_define builds it, and RIGHT releases the
  // body, because the definition binds the name to LEFT and the body to RIGHT.
  const auto found = env.names.find(head.stable_hash());
  if (found == env.names.end()) return hv::Result<Value>(hv::HvError(hv::Code::NotFound, "unknown function"));
  const hv::Sparkle id = hv::Sparkle::from_word(env.model, env.function_domain, found->second);
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::SubstrateView> view, env.substrate.new_view());
  // The read view stays open until the clean-up has returned.
  return half_of(env, memory::helpers::chunk_if_item_exists(*view, id.domain().id, id.pod().seed), env.RIGHT);
}

[[gnu::noinline]] hv::Result<Value> apply(LispEnv& env, const Value& expression, const Value& head, const Value& rest) {
  // The order decides: a named definition wins, then a head that is a LAMBDA form, then a LABEL
  // form, and last the head's own value.
  HV_ASSIGN_OR_RETURN(std::optional<Value> body, found_if_any(find_function(env, head)));
  if (body) {
    HV_ASSIGN_OR_RETURN(std::vector<Value> values, argument_values(env, rest));
    return evlamb(env, *body, values);
  }
  HV_ASSIGN_OR_RETURN(const bool head_atom, is_atom(env, head));
  if (!head_atom) {
    HV_ASSIGN_OR_RETURN(Value h, car_of(env, head));
    if (eq_sparkle(h, env.LAMBDA)) {
      HV_ASSIGN_OR_RETURN(std::vector<Value> values, argument_values(env, rest));
      return evlamb(env, head, values);
    }
    if (eq_sparkle(h, env.LABEL)) {
      // For ((LABEL name f) args...), the LABEL form expands to f with the name replaced, and the
      // new call (expansion args...) is evaluated; its arguments are evaluated by that call.
      HV_ASSIGN_OR_RETURN(Value label_args, cdr_of(env, head));
      HV_ASSIGN_OR_RETURN(Value f, eval_label(env, label_args));
      HV_ASSIGN_OR_RETURN(Value call, cons_value(env, f, rest));
      return ev(env, call);
    }
  }
  // When evaluating the head leaves it unchanged (an atom with no definition, for example), there
  // is nothing to apply.
  HV_ASSIGN_OR_RETURN(Value v, ev(env, head));
  // An application that cannot go on is data.
  if (Value::equal(v, head)) return expression;
  HV_ASSIGN_OR_RETURN(Value call, cons_value(env, v, rest));
  return ev(env, call);
}

// Each form is a function of its own (never inlined), so that a nested evaluation keeps only the
// frame of the form being evaluated on the stack.
[[gnu::noinline]] hv::Result<Value> eval_car_cdr(LispEnv& env, const Value& head, const Value& rest) {
  // The operand is evaluated before its half is taken, so (CAR (QUOTE (A B))) takes the car of (A
  // B).
  HV_ASSIGN_OR_RETURN(Value x, car_of(env, rest));
  HV_ASSIGN_OR_RETURN(Value v, ev(env, x));
  return eq_sparkle(head, env.CAR) ? car_of(env, v) : cdr_of(env, v);
}

[[gnu::noinline]] hv::Result<Value> eval_cons_eq(LispEnv& env, const Value& head, const Value& rest) {
  HV_ASSIGN_OR_RETURN(auto operands, two_operands(env, rest));
  HV_ASSIGN_OR_RETURN(Value a, ev(env, operands.first));
  HV_ASSIGN_OR_RETURN(Value d, ev(env, operands.second));
  if (eq_sparkle(head, env.CONS)) return cons_value(env, a, d);
  return truth(env, Value::equal(a, d));
}

[[gnu::noinline]] hv::Result<Value> eval_atom(LispEnv& env, const Value& rest) {
  HV_ASSIGN_OR_RETURN(Value x, car_of(env, rest));
  HV_ASSIGN_OR_RETURN(Value v, ev(env, x));
  HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, v));
  return truth(env, atom);
}

hv::Result<Value> special_or_apply(LispEnv& env, const Value& expression, const Value& head, const Value& rest) {
  // QUOTE gives its operand unevaluated and LAMBDA gives the whole form, so a lambda stays a value
  // until it is applied.
  if (eq_sparkle(head, env.QUOTE)) return car_of(env, rest);
  if (eq_sparkle(head, env.LAMBDA)) return expression;
  if (eq_sparkle(head, env.COND)) return eval_cond(env, rest);
  if (eq_sparkle(head, env.DEFINE)) return eval_define(env, rest);
  if (eq_sparkle(head, env.LABEL)) return eval_label(env, rest);
  if (eq_sparkle(head, env.CAR) || eq_sparkle(head, env.CDR)) return eval_car_cdr(env, head, rest);
  if (eq_sparkle(head, env.CONS) || eq_sparkle(head, env.EQ)) return eval_cons_eq(env, head, rest);
  if (eq_sparkle(head, env.ATOM)) return eval_atom(env, rest);
  return apply(env, expression, head, rest);
}

}  // namespace

bool eq_sparkle(const Value& value, const hv::Sparkle& symbol) { return Value::equal(value, Value(symbol)); }

hv::Result<hv::Sparkle> to_sparkle(const Value& value) {
  const hv::Sparkle* sparkle = sparkle_of(value);
  if (sparkle == nullptr) return expected_sparkle();
  return *sparkle;
}

hv::Result<Value> ev(LispEnv& env, const Value& expression) {
  // The outermost guard resets the step count; nested ones only add to it.
  EvalDepth depth(env);
  HV_TRY(depth.check());
  HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, expression));
  if (atom) return expression;
  HV_ASSIGN_OR_RETURN(Value head, car_of(env, expression));
  HV_ASSIGN_OR_RETURN(Value rest, cdr_of(env, expression));
  return special_or_apply(env, expression, head, rest);
}

hv::Result<Value> ev_until_done(LispEnv& env, const Value& expression) {
  EvalDepth depth(env);  // the passes share one step budget
  HV_TRY(depth.check());
  Value current = expression;
  // Stops on an atom, on a QUOTE or LAMBDA form (another pass would strip the quote), on a value a
  // pass leaves unchanged, or after kMaxPasses passes with the last value.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, current));
    if (atom) return current;
    HV_ASSIGN_OR_RETURN(std::optional<Value> head, head_if_cell(env, current));
    if (head && (eq_sparkle(*head, env.QUOTE) || eq_sparkle(*head, env.LAMBDA))) return current;
    HV_ASSIGN_OR_RETURN(Value next, ev(env, current));
    if (Value::equal(next, current)) return current;
    current = std::move(next);
  }
  return current;
}

hv::Result<Value> eval_cond(LispEnv& env, const Value& clauses) {
  EvalDepth depth(env);
  HV_TRY(depth.check());
  HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, clauses));
  // Running out of clauses gives NIL.
  if (atom) return Value(env.NIL);
  HV_ASSIGN_OR_RETURN(Value clause, car_of(env, clauses));
  HV_ASSIGN_OR_RETURN(Value remaining, cdr_of(env, clauses));
  HV_ASSIGN_OR_RETURN(Value test, car_of(env, clause));
  HV_ASSIGN_OR_RETURN(Value outcome, ev(env, test));
  // Any outcome but T, F included, moves on to the next clause. Each skipped clause adds one
  // nesting level through this recursion, so a long COND counts against kMaxEvalDepth.
  if (!eq_sparkle(outcome, env.T)) return eval_cond(env, remaining);
  HV_ASSIGN_OR_RETURN(Value consequent, cdr_of(env, clause));
  // Only the first form after the test is evaluated.
  HV_ASSIGN_OR_RETURN(Value first, car_of(env, consequent));
  return ev(env, first);
}

hv::Result<Value> eval_define(LispEnv& env, const Value& arguments) {
  HV_ASSIGN_OR_RETURN(Value name, car_of(env, arguments));
  HV_ASSIGN_OR_RETURN(Value rest, cdr_of(env, arguments));
  HV_ASSIGN_OR_RETURN(Value body, car_of(env, rest));
  const auto found = env.names.find(name.stable_hash());
  // A name never registered gets the text "?", so all such definitions share one identity.
  const std::string text = found != env.names.end() ? found->second : "?";
  const hv::Sparkle id = hv::Sparkle::from_word(env.model, env.function_domain, text);
  // Name on LEFT, body on RIGHT, under the id's seed: find_function releases the RIGHT half.
  HV_ASSIGN_OR_RETURN(Value code, cons_parcel(env, id.seed128(), name, body));
  HV_TRY(env.substrate.write_chunk_and_index(memory::Chunk(std::move(code))));
  return Value(env.NIL);
}

hv::Result<Value> lookup_function(LispEnv& env, const Value& head) { return found_or_error(find_function(env, head)); }

hv::Result<std::vector<Value>> collect_list(LispEnv& env, const Value& list) {
  std::vector<Value> elements;
  Value current = list;
  // For example, a list of 101 elements gives the first 100; a dotted list's final atom is never
  // added.
  while (elements.size() < kMaxArguments) {
    HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, current));
    if (atom) break;
    HV_ASSIGN_OR_RETURN(Value element, car_of(env, current));
    elements.push_back(std::move(element));
    HV_ASSIGN_OR_RETURN(current, cdr_of(env, current));
  }
  return elements;
}

hv::Result<Value> eval_label(LispEnv& env, const Value& arguments) {
  EvalDepth depth(env);
  HV_TRY(depth.check());
  HV_ASSIGN_OR_RETURN(Value name, car_of(env, arguments));
  HV_ASSIGN_OR_RETURN(Value rest, cdr_of(env, arguments));
  HV_ASSIGN_OR_RETURN(Value f, car_of(env, rest));
  // Builds (LABEL name f) innermost cell first, then substitutes it for the name inside f. A
  // recursive call by name becomes a LABEL application that apply expands again only when it is
  // reached.
  HV_ASSIGN_OR_RETURN(Value form, cons_value(env, f, Value(env.NIL)));
  HV_ASSIGN_OR_RETURN(form, cons_value(env, name, form));
  HV_ASSIGN_OR_RETURN(form, cons_value(env, Value(env.LABEL), form));
  return evshorn(env, f, name, form);
}

}  // namespace morvenal::lisp
