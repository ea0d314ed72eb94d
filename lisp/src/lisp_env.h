// The whole state of one Lisp interpreter: its store, the three domains that keep symbols, cons
// cells and function definitions apart, the built-in Sparkles and the tables between symbol names
// and their Sparkles.
//
// Every datum lives in the store as a chunk: a symbol under (symbol domain, its word or prewired
// pod) with the symbol itself as code; a cons cell under a fresh random pointer in the namespace
// domain; a definition under (function domain, the name's word). The name tables live in process
// memory only: an environment opened over an existing store knows the built-ins and learns other
// names again as the reader meets them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/hv_error.h"
#include "hv/domain.h"
#include "hv/model.h"
#include "hv/sparkle.h"
#include "lisp/src/lisp_substrate.h"

namespace morvenal::lisp {

// The namespace of constructors that take none.
inline constexpr std::string_view kDefaultNamespace = "default";

struct LispEnv {
  hv::Domain symbol_domain;
  hv::Domain namespace_domain;
  hv::Domain function_domain;
  LispSubstrate substrate;
  // Prewired built-ins; LEFT and RIGHT are role vectors only and are neither named nor stored.
  hv::Sparkle T, F, NIL, LEFT, RIGHT;
  // The special-form symbols.
  hv::Sparkle QUOTE, ATOM, EQ, CAR, CDR, CONS, COND, LAMBDA, LABEL, DEFINE;
  // Upper-case name -> Sparkle (the reader's table).
  std::unordered_map<std::string, hv::Sparkle> symbols;
  // Stable hash -> name (the printer's table, and the names of definitions).
  std::unordered_map<uint64_t, std::string> names;
  hv::Model model;
  // Nesting of the evaluator's calls now running on this environment (bounded, see evaluator.h).
  int eval_depth = 0;
  // Evaluator calls made since the outermost running evaluation began (bounded, see evaluator.h).
  long eval_steps = 0;

  // An in-memory store (seeds 0xCAFE and 0xBEEF) and the namespace "default".
  static hv::Result<LispEnv> create(hv::Model model);
  static hv::Result<LispEnv> new_with_namespace(hv::Model model, std::string_view ns);
  // A persistent store in the directory: created (atomically) when nothing or an empty directory
  // is at the path, else connected to. An existing store is never re-initialised: an unreadable
  // bootstrap record, a refused stored model, a stored model other than `model`, or a directory
  // holding anything but a store is an error and the directory is left as it was.
  static hv::Result<LispEnv> with_embedded(const std::string& path, hv::Model model);
  static hv::Result<LispEnv> with_embedded_ns(const std::string& path, hv::Model model, std::string_view ns);
  // The common second half of every constructor: domains, built-ins, and the thirteen named
  // built-ins registered (and stored) in a fixed order.
  static hv::Result<LispEnv> init(hv::Model model, std::unique_ptr<memory::Substrate> store, std::string_view ns);

  // Enters name -> sparkle in both tables (replacing earlier entries) and stores the symbol's
  // chunk. The table entries stay when the write fails.
  hv::Status register_symbol(const std::string& name, const hv::Sparkle& sparkle);

  // A new cons-cell pointer: a Sparkle in the namespace domain whose pod is a fresh random 64-bit
  // seed from the operating system's cryptographic source. Never checked for collisions.
  hv::Sparkle fresh_pointer() const;
};

}  // namespace morvenal::lisp
