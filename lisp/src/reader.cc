#include "lisp/src/reader.h"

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

hv::Result<hv::HyperBinaryKind> read_expression(LispEnv& env, std::deque<std::string>& tokens, int depth);

// The rest of a list whose "(" was taken.
hv::Result<hv::HyperBinaryKind> read_list(LispEnv& env, std::deque<std::string>& tokens, int depth) {
  if (depth >= kMaxNesting) {
    return invalid("lists nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  if (tokens.empty()) return invalid("missing )");
  std::vector<hv::HyperBinaryKind> elements;
  while (true) {
    if (tokens.front() == ".") {
      tokens.pop_front();
      HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind tail, read_expression(env, tokens, depth + 1));
      if (tokens.empty() || tokens.front() != ")") return invalid("missing ) after dotted pair");
      tokens.pop_front();
      return build_list_with_cdr(env, elements, tail);
    }
    if (tokens.front() == ")") {
      tokens.pop_front();
      return build_list_with_cdr(env, elements, hv::HyperBinaryKind(env.NIL));
    }
    HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind element, read_expression(env, tokens, depth + 1));
    elements.push_back(std::move(element));
    if (tokens.empty()) return invalid("missing )");
  }
}

hv::Result<hv::HyperBinaryKind> read_expression(LispEnv& env, std::deque<std::string>& tokens, int depth) {
  if (tokens.empty()) return invalid("unexpected EOF");
  std::string token = std::move(tokens.front());
  tokens.pop_front();
  if (token == ")") return invalid("unexpected )");
  if (token == "(") return read_list(env, tokens, depth);
  return symbol(env, token);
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
  return read_expression(env, tokens, 0);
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
