#include "lisp/src/reader.h"

#include <optional>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "lisp/src/cons.h"
#include "lisp/src/limits.h"

namespace morvenal::lisp {

namespace {

hv::HvError invalid(std::string text) { return hv::HvError(hv::Code::InvalidArgument, std::move(text)); }

// Full Unicode upper-casing, independent of the process locale.
std::string upper(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

hv::Result<hv::HyperBinaryKind> symbol(LispEnv& env, std::string_view token) {
  std::string name = upper(token);
  if (auto found = env.symbols.find(name); found != env.symbols.end()) return hv::HyperBinaryKind(found->second);
  hv::Sparkle sparkle = hv::Sparkle::from_word(env.model, env.symbol_domain, name);
  HV_TRY(env.register_symbol(name, sparkle));
  return hv::HyperBinaryKind(std::move(sparkle));
}

// A list being read: the elements so far, and whether its dot was read (the next expression is
// its tail).
struct OpenList {
  std::vector<hv::HyperBinaryKind> elements;
  bool dotted = false;
};

// Reads one expression from the front of the tokens. The lists being read are kept on the heap,
// one per nesting level, so that reading takes the same stack at every depth.
hv::Result<hv::HyperBinaryKind> read_expression(LispEnv& env, std::deque<std::string>& tokens) {
  std::vector<OpenList> open;
  while (true) {
    // The next expression: a symbol, or a list that is opened here.
    if (tokens.empty()) return invalid("unexpected EOF");
    std::string token = std::move(tokens.front());
    tokens.pop_front();
    if (token == ")") return invalid("unexpected )");
    std::optional<hv::HyperBinaryKind> value;
    if (token == "(") {
      if (open.size() >= static_cast<size_t>(kMaxNesting)) {
        return invalid("lists nested deeper than " + std::to_string(kMaxNesting) + " levels");
      }
      if (tokens.empty()) return invalid("missing )");
      open.emplace_back();
    } else {
      HV_ASSIGN_OR_RETURN(value, symbol(env, token));
    }
    // A value read completes a dotted list or joins the innermost open list; a ")" completes that
    // list, whose value goes the same way; anything else is the next expression to read.
    while (true) {
      if (value) {
        if (open.empty()) return std::move(*value);
        OpenList& list = open.back();
        if (list.dotted) {
          if (tokens.empty() || tokens.front() != ")") return invalid("missing ) after dotted pair");
          tokens.pop_front();
          HV_ASSIGN_OR_RETURN(value, build_list_with_cdr(env, list.elements, *value));
          open.pop_back();
          continue;
        }
        list.elements.push_back(std::move(*value));
        value.reset();
        if (tokens.empty()) return invalid("missing )");
      }
      OpenList& list = open.back();
      if (tokens.front() == ".") {
        tokens.pop_front();
        list.dotted = true;
        break;
      }
      if (tokens.front() != ")") break;
      tokens.pop_front();
      HV_ASSIGN_OR_RETURN(value, build_list_with_cdr(env, list.elements, hv::HyperBinaryKind(env.NIL)));
      open.pop_back();
    }
  }
}

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) tokens.push_back(std::move(current));
    current.clear();
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      flush();
    } else if (c == '(' || c == ')') {
      flush();
      tokens.emplace_back(1, static_cast<char>(c));
    } else {
      current.append(text.substr(start, i - start));
    }
  }
  flush();
  return tokens;
}

hv::Result<hv::HyperBinaryKind> parse(LispEnv& env, std::string_view text) {
  std::vector<std::string> list = tokenize(text);
  if (list.empty()) return invalid("empty input");
  std::deque<std::string> tokens(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  return parse_tokens(env, tokens);
}

hv::Result<hv::HyperBinaryKind> parse_tokens(LispEnv& env, std::deque<std::string>& tokens) {
  return read_expression(env, tokens);
}

hv::Result<hv::HyperBinaryKind> build_list_with_cdr(LispEnv& env, const std::vector<hv::HyperBinaryKind>& elements,
                                                    const hv::HyperBinaryKind& tail) {
  hv::HyperBinaryKind current = tail;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    HV_ASSIGN_OR_RETURN(hv::Sparkle pointer, cons(env, *it, current));
    current = hv::HyperBinaryKind(std::move(pointer));
  }
  return current;
}

}  // namespace morvenal::lisp
