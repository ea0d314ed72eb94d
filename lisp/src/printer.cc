#include "lisp/src/printer.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "lisp/src/cons.h"
#include "lisp/src/limits.h"

namespace morvenal::lisp {

namespace {

std::string atom_text(const LispEnv& env, const hv::HyperBinaryKind& value) {
  const uint64_t hash = value.stable_hash();
  if (auto found = env.names.find(hash); found != env.names.end()) return found->second;
  char text[20];
  std::snprintf(text, sizeof text, "#0x%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Elements a display may still show (over all its lists).
using Budget = size_t;

hv::Result<std::string> show(LispEnv& env, const hv::HyperBinaryKind& value, int depth, Budget& budget);

hv::Result<std::string> show_list(LispEnv& env, const hv::Sparkle& head, int depth, Budget& budget) {
  if (depth >= kMaxNesting) {
    return hv::HvError(hv::Code::InvalidArgument,
                       "cannot print lists nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  const uint64_t nil = env.NIL.stable_hash();
  std::vector<std::string> texts;
  std::unordered_set<uint64_t> seen;
  hv::Sparkle cell = head;
  while (texts.size() < kMaxPrintedElements && budget > 0 && seen.insert(cell.stable_hash()).second) {
    auto first = car(env, cell);
    if (!first.ok()) break;
    --budget;
    HV_ASSIGN_OR_RETURN(std::string text, show(env, *first, depth + 1, budget));
    texts.push_back(std::move(text));
    auto rest = cdr(env, cell);
    if (!rest.ok()) break;
    if (is_atom(env, *rest)) {
      if (rest->stable_hash() != nil) {
        texts.emplace_back(".");
        texts.push_back(atom_text(env, *rest));
      }
      break;
    }
    cell = *sparkle_of(*rest);  // a cell is a Sparkle
  }
  std::string out = "(";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ' ';
    out += texts[i];
  }
  return out + ")";
}

hv::Result<std::string> show(LispEnv& env, const hv::HyperBinaryKind& value, int depth, Budget& budget) {
  if (is_atom(env, value)) return atom_text(env, value);
  return show_list(env, *sparkle_of(value), depth, budget);
}

}  // namespace

hv::Result<std::string> display(LispEnv& env, const hv::HyperBinaryKind& value) {
  Budget budget = kMaxDisplayedElements;
  return show(env, value, 0, budget);
}

}  // namespace morvenal::lisp
