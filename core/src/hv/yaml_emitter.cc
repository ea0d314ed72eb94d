#include "hv/yaml_emitter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace morvenal::hv {

YamlNode& YamlNode::add(std::string key, YamlNode value) {
  auto* m = std::get_if<Map>(&value_);
  if (m == nullptr) stop("yaml: add on a non-mapping");
  m->entries.emplace_back(std::move(key), std::move(value));
  return *this;
}

YamlNode& YamlNode::push(YamlNode value) {
  auto* l = std::get_if<List>(&value_);
  if (l == nullptr) stop("yaml: push on a non-sequence");
  l->items.push_back(std::move(value));
  return *this;
}

namespace {

// Decodes the UTF-8 text into code points; nothing when it is not valid (overlong forms,
// surrogates, values past U+10FFFF and truncated sequences are invalid).
std::optional<std::vector<char32_t>> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    char32_t min;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, len = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, len = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, len = 4, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + len > s.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Characters a YAML reader accepts unescaped inside a scalar and never takes for a line break
// or a byte-order mark.
bool printable_inline(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return true;
  if (c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  return (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Plain scalars that YAML 1.1 or 1.2 readers resolve to booleans or null (compared without case).
bool reserved_word(std::string_view s) {
  static constexpr std::array<std::string_view, 10> kWords = {"y", "n", "yes", "no", "true", "false",
                                                              "on", "off", "null", "nan"};
  if (s.size() > 5) return false;
  std::string lower(s);
  for (auto& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  for (auto w : kWords) {
    if (lower == w) return true;
  }
  return false;
}

// Whether the text may be written plain: it starts with a letter or a printable non-ASCII
// character (so it can be no number, no null `~` and no indicator), is not a reserved word, holds
// only letters, digits, printable non-ASCII characters and ` _-.()/+=:`, never has ": " or a
// trailing ":" or space.
bool plain_ok(std::string_view text, const std::vector<char32_t>& cps) {
  if (cps.empty()) return false;
  if (!(ascii_alpha(cps[0]) || (cps[0] >= 0x80 && printable_inline(cps[0])))) return false;
  if (reserved_word(text)) return false;
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (ascii_alpha(c) || ascii_digit(c)) continue;
    if (c >= 0x80) {
      if (!printable_inline(c)) return false;
      continue;
    }
    switch (c) {
      case '_': case '-': case '.': case '(': case ')': case '/': case '+': case '=':
        continue;
      case ' ':
      case ':':
        if (i + 1 == cps.size() || cps[i + 1] == ' ') return false;
        continue;
      default:
        return false;
    }
  }
  return true;
}

void append_hex(std::string& out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int d = digits - 1; d >= 0; --d) out.push_back(kHex[(value >> (4 * d)) & 0xF]);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Status write_text(std::string_view text, std::string& out) {
  const auto cps = decode_utf8(text);
  if (!cps) return HvError(Code::InvalidArgument, "invalid UTF-8 in text");
  if (plain_ok(text, *cps)) {
    out.append(text);
    return Status::Ok();
  }
  out.push_back('"');
  for (const char32_t c : *cps) {
    switch (c) {
      case '"': out.append("\\\""); continue;
      case '\\': out.append("\\\\"); continue;
      case '\n': out.append("\\n"); continue;
      case '\t': out.append("\\t"); continue;
      case '\r': out.append("\\r"); continue;
      case 0: out.append("\\0"); continue;
      default: break;
    }
    if (printable_inline(c)) {
      append_utf8(out, c);
    } else if (c <= 0xFF) {
      out.append("\\x");
      append_hex(out, c, 2);
    } else if (c <= 0xFFFF) {
      out.append("\\u");
      append_hex(out, c, 4);
    } else {
      out.append("\\U");
      append_hex(out, c, 8);
    }
  }
  out.push_back('"');
  return Status::Ok();
}

// The shortest text that reads back as the same double, with a point in the mantissa and a sign
// in the exponent (YAML 1.1 takes neither `1e-05` nor `1e5` for a float).
void write_real(double x, std::string& out) {
  if (std::isnan(x)) {
    out.append(".nan");
    return;
  }
  if (std::isinf(x)) {
    out.append(x < 0 ? "-.inf" : ".inf");
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = s.find_first_of("eE");
  std::string_view mant = s.substr(0, e);
  out.append(mant);
  if (mant.find('.') == std::string_view::npos) out.append(".0");
  if (e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    out.push_back('e');
    if (!exp.empty() && exp[0] != '-' && exp[0] != '+') out.push_back('+');
    out.append(exp);
  }
}

bool is_block(const YamlNode& n) {
  if (const auto* m = std::get_if<YamlNode::Map>(&n.value())) return !m->entries.empty();
  if (const auto* l = std::get_if<YamlNode::List>(&n.value())) return !l->items.empty();
  return false;
}

// A scalar, or an empty mapping / sequence, on the current line.
Status write_inline(const YamlNode& n, std::string& out) {
  const auto& v = n.value();
  if (std::holds_alternative<std::monostate>(v)) {
    out.append("null");
  } else if (const auto* t = std::get_if<YamlNode::Text>(&v)) {
    return write_text(t->value, out);
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    out.append(std::to_string(*i));
  } else if (const auto* u = std::get_if<uint64_t>(&v)) {
    out.append(std::to_string(*u));
  } else if (const auto* d = std::get_if<double>(&v)) {
    write_real(*d, out);
  } else if (std::holds_alternative<YamlNode::Map>(v)) {
    out.append("{}");
  } else {
    out.append("[]");
  }
  return Status::Ok();
}

// A non-empty mapping or sequence whose lines start at `indent` columns; when `inline_first`,
// the first line continues the current one (after "- ").
Status write_block(const YamlNode& n, size_t indent, bool inline_first, std::string& out);

// The value after "key:" or "- ".
Status write_value_after(const YamlNode& v, size_t indent, bool in_list_item, std::string& out) {
  if (!is_block(v)) {
    out.push_back(' ');
    HV_TRY(write_inline(v, out));
    out.push_back('\n');
    return Status::Ok();
  }
  if (in_list_item) {
    out.push_back(' ');
    return write_block(v, indent + 2, true, out);
  }
  out.push_back('\n');
  // Sequences under a key stay at the key's column; mappings are indented.
  const bool is_list = std::holds_alternative<YamlNode::List>(v.value());
  return write_block(v, is_list ? indent : indent + 2, false, out);
}

Status write_block(const YamlNode& n, size_t indent, bool inline_first, std::string& out) {
  bool first = true;
  auto start_line = [&] {
    if (!(first && inline_first)) out.append(indent, ' ');
    first = false;
  };
  if (const auto* m = std::get_if<YamlNode::Map>(&n.value())) {
    for (const auto& [key, value] : m->entries) {
      start_line();
      HV_TRY(write_text(key, out));
      out.push_back(':');
      HV_TRY(write_value_after(value, indent, false, out));
    }
  } else {
    for (const auto& item : std::get<YamlNode::List>(n.value()).items) {
      start_line();
      out.push_back('-');
      HV_TRY(write_value_after(item, indent, true, out));
    }
  }
  return Status::Ok();
}

}  // namespace

Result<std::string> emit_yaml(const YamlNode& root) {
  std::string out;
  if (is_block(root)) {
    HV_TRY(write_block(root, 0, false, out));
  } else {
    HV_TRY(write_inline(root, out));
    out.push_back('\n');
  }
  return out;
}

}  // namespace morvenal::hv
