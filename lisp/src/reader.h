// The reader: the text of one S-expression becomes a hypervector. A symbol is its interned
// Sparkle (names are upper-cased with the full Unicode mapping), a list a chain of cons cells
// built in the store. Every token other than a parenthesis and the dot of a dotted pair is a
// symbol; there are no numbers, strings, comments or quote shorthand.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "lisp/src/lisp_env.h"

namespace morvenal::lisp {

// "(" and ")" are tokens of their own; every Unicode White_Space character separates tokens.
std::vector<std::string> tokenize(std::string_view text);

// Reads the first expression of the text; tokens after it are dropped. Errors, all
// InvalidArgument: "empty input", "unexpected EOF", "unexpected )", "missing )", "missing )
// after dotted pair", and lists nested deeper than `kMaxNesting`. Store failures keep their
// codes. Symbols registered and cells stored before a failure remain. Reading takes the same stack
// at every nesting depth.
hv::Result<hv::HyperBinaryKind> parse(LispEnv& env, std::string_view text);

// Reads one expression from the front of the tokens, taking the tokens it uses.
hv::Result<hv::HyperBinaryKind> parse_tokens(LispEnv& env, std::deque<std::string>& tokens);

// The list of the elements ending in `tail`, consed from the last element to the first; no
// elements give the tail itself.
hv::Result<hv::HyperBinaryKind> build_list_with_cdr(LispEnv& env, const std::vector<hv::HyperBinaryKind>& elements,
                                                    const hv::HyperBinaryKind& tail);

}  // namespace morvenal::lisp
