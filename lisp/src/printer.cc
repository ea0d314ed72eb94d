#include "lisp/src/printer.h"

#include <cstdio>
#include <optional>
#include <string>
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

// A list being printed: the text so far (from its opening parenthesis), the cell whose car comes
// next, and the cells already walked along its chain.
struct OpenList {
  explicit OpenList(const hv::Sparkle& head) : cell(head) {}
  std::string text = "(";
  hv::Sparkle cell;
  std::unordered_set<uint64_t> seen;
};

void add_text(OpenList& list, const std::string& text) {
  if (list.text.size() > 1) list.text += ' ';
  list.text += text;
}

// Takes the cdr of the list's cell: true when the chain goes on from it; otherwise the list has
// ended (a dotted tail added) and only its closing parenthesis is missing.
hv::Result<bool> next_cell(LispEnv& env, OpenList& list) {
  HV_ASSIGN_OR_RETURN(std::optional<hv::HyperBinaryKind> rest, cdr_if_any(env, list.cell));
  if (!rest) return false;
  HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, *rest));
  if (atom) {
    if (rest->stable_hash() != env.NIL.stable_hash()) {
      add_text(list, ".");
      add_text(list, atom_text(env, *rest));
    }
    return false;
  }
  list.cell = *sparkle_of(*rest);  // a cell is a Sparkle
  return true;
}

}  // namespace

// The lists being printed are kept on the heap, one per nesting level, so that printing takes the
// same stack at every depth.
hv::Result<std::string> display(LispEnv& env, const hv::HyperBinaryKind& value) {
  HV_ASSIGN_OR_RETURN(const bool atom, is_atom(env, value));
  if (atom) return atom_text(env, value);
  std::vector<OpenList> open;
  auto open_list = [&](const hv::Sparkle& head) -> hv::Status {
    if (open.size() >= static_cast<size_t>(kMaxNesting)) {
      return hv::HvError(hv::Code::InvalidArgument,
                         "cannot print lists nested deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    open.emplace_back(head);
    return hv::Status::Ok();
  };
  HV_TRY(open_list(*sparkle_of(value)));
  size_t shown = 0;  // elements of every list so far
  while (true) {
    OpenList& list = open.back();
    std::optional<hv::HyperBinaryKind> element;
    if (list.seen.insert(list.cell.stable_hash()).second) {
      HV_ASSIGN_OR_RETURN(element, car_if_any(env, list.cell));
    }
    if (element) {
      if (shown == kMaxDisplayedElements) {
        return hv::HvError(hv::Code::ResourceExhausted,
                           "cannot print more than " + std::to_string(kMaxDisplayedElements) + " elements");
      }
      ++shown;
      HV_ASSIGN_OR_RETURN(const bool element_atom, is_atom(env, *element));
      if (!element_atom) {
        HV_TRY(open_list(*sparkle_of(*element)));
        continue;
      }
      add_text(list, atom_text(env, *element));
      HV_ASSIGN_OR_RETURN(const bool goes_on, next_cell(env, list));
      if (goes_on) continue;
    }
    // The innermost list is complete: hand its text to the list that holds it, which goes on
    // along its own chain, or ends too.
    std::string text = std::move(open.back().text) + ")";
    open.pop_back();
    while (!open.empty()) {
      OpenList& outer = open.back();
      add_text(outer, text);
      HV_ASSIGN_OR_RETURN(const bool outer_goes_on, next_cell(env, outer));
      if (outer_goes_on) break;
      text = std::move(outer.text) + ")";
      open.pop_back();
    }
    if (open.empty()) return text;
  }
}

}  // namespace morvenal::lisp
