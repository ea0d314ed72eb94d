// `LispEnv`: reading, evaluating and printing S-expressions as strings over one interpreter
// environment (lisp/src). Every failure of the interpreter is a ValueError whose text names the
// step that failed ("parse error: ", "eval error: ", "display error: ") followed by the error's
// full text; a failed construction gives the error's full text alone.
#include <optional>
#include <string>
#include <string_view>

#include "bind/callable.h"
#include "bind/class_spec.h"
#include "bind/error.h"
#include "bind/module_builder.h"
#include "bind/unlocked.h"
#include "lisp/lisp_module.h"
#include "lisp/src/evaluator.h"
#include "lisp/src/lisp_env.h"
#include "lisp/src/printer.h"
#include "lisp/src/reader.h"

// An environment's release may be its store's, which flushes the engine: the other Python threads
// run meanwhile. An environment holds no Python object.
template <>
inline constexpr bool morvenal::bind::kReleasedUnlocked<morvenal::lisp::LispEnv> = true;

namespace morvenal::py {
namespace {

using lisp::LispEnv;

// The value of a step, or ValueError "<step> error: <full error text>".
template <typename T>
T step_value(const char* step, hv::Result<T>&& result) {
  if (!result.ok()) bind::raise_value_error(std::string(step) + " error: " + result.error().to_string());
  return std::move(result).value();
}

LispEnv env_new(int32_t model, std::optional<std::string> path, std::optional<std::string> ns) {
  auto valid = hv::model_from_i32_valid(model);
  if (!valid) bind::raise_value_error("unknown model: " + std::to_string(model));
  // The file system would read the path only up to the first NUL: another path than the one given.
  if (path && path->find('\0') != std::string::npos) bind::raise_value_error("embedded null byte");
  if (path) {
    // Opening the store can wait for another process (a creator of the directory) and the file
    // system: the other Python threads run meanwhile, and Ctrl-C ends the wait.
    return bind::hv_value(bind::without_interpreter_lock([&] {
      return ns ? LispEnv::with_embedded_ns(*path, *valid, *ns) : LispEnv::with_embedded(*path, *valid);
    }));
  }
  return bind::hv_value(ns ? LispEnv::new_with_namespace(*valid, *ns) : LispEnv::create(*valid));
}

// Reads the text, runs `evaluate` on what was read (if any), and prints the value.
template <typename Evaluate>
std::string read_run_print(LispEnv& env, std::string_view expr, Evaluate evaluate) {
  hv::HyperBinaryKind value = step_value("parse", lisp::parse(env, expr));
  value = evaluate(env, value);
  return step_value("display", lisp::display(env, value));
}

std::string env_eval(LispEnv& self, std::string_view expr) {
  return read_run_print(self, expr, [](LispEnv& env, const hv::HyperBinaryKind& v) { return step_value("eval", lisp::ev(env, v)); });
}

std::string env_eval_full(LispEnv& self, std::string_view expr) {
  return read_run_print(self, expr,
                        [](LispEnv& env, const hv::HyperBinaryKind& v) { return step_value("eval", lisp::ev_until_done(env, v)); });
}

std::string env_parse_display(LispEnv& self, std::string_view expr) {
  return read_run_print(self, expr, [](LispEnv&, const hv::HyperBinaryKind& v) { return v; });
}

int32_t env_model(const LispEnv& self) { return static_cast<int32_t>(self.model); }

bind::Class<LispEnv> kLispEnvClass{
    "LispEnv",
    "LispEnv(model=1, path=None, namespace=None)\n--\n\n"
    "VSA-based LISP interpreter environment.\n\n"
    "Every data structure is a hypervector; every operation is VSA algebra.",
    bind::constructor<&env_new>(),
    {
        bind::method<&env_eval>(
            "eval($self, expr)\n--\n\n"
            "Evaluate a LISP expression string once and pretty-print the result.\n\n"
            "Parses the input, evaluates it once, and renders the result.\n\n"
            "Args:\n    expr (str): An S-expression to evaluate.\n\n"
            "Returns:\n    str: pretty-printed result.\n\n"
            "Raises:\n    ValueError: on parse or evaluation failure.\n\n"
            "Examples:\n"
            "    >>> env = LispEnv()\n"
            "    >>> env.eval(\"(CAR (QUOTE (A B C)))\")\n"
            "    'A'"),
        bind::method<&env_eval_full>(
            "eval_full($self, expr)\n--\n\n"
            "Evaluate a LISP expression repeatedly until it stabilizes.\n\n"
            "Useful for expressions that require multiple evaluation passes\n"
            "(e.g. recursive ``LABEL``-based functions).\n\n"
            "Args:\n    expr (str): An S-expression to evaluate to a fixed point.\n\n"
            "Returns:\n    str: pretty-printed final result.\n\n"
            "Raises:\n    ValueError: on parse or evaluation failure."),
        bind::method<&env_parse_display>(
            "parse_display($self, expr)\n--\n\n"
            "Parse and pretty-print an S-expression without evaluating it.\n\n"
            "Args:\n    expr (str): An S-expression to parse.\n\n"
            "Returns:\n    str: the parsed structure rendered as a string.\n\n"
            "Raises:\n    ValueError: on parse failure."),
        bind::method<&env_model>(
            "model($self)\n--\n\n"
            "Return the model constant for this environment.\n\n"
            "Returns:\n    int: a ``hv.MODEL_*`` constant."),
    },
};

}  // namespace

void register_lisp(PyObject* parent) {
  bind::Ref lisp = bind::new_module("morvenal_py.lisp");
  bind::add_class(lisp.get(), bind::type_object<LispEnv>());
  bind::add_submodule(parent, lisp.get(), "morvenal_py.lisp");
}

}  // namespace morvenal::py
