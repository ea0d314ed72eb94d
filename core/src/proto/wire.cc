/*
 * Implements the wire helpers that are not inline: names of wire types for decode errors, strict
 * UTF-8 checking, and the forms that debug texts print for strings, byte strings and doubles. Each
 * append function only adds to the end of the caller's string and never clears it, so several
 * calls can build up one text.
 */
#include "proto/wire.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace morvenal::proto::wire {

// Maps a wire type number to the name that decode errors print. Numbers 6 and 7 fit in the tag's
// three bits but have no wire type, so they get "?", as does any larger value.
std::string_view wire_type_name(uint32_t wire_type) {
  switch (wire_type) {
    case kVarint: return "Varint";
    case kSixtyFourBit: return "SixtyFourBit";
    case kLengthDelimited: return "LengthDelimited";
    case kStartGroup: return "StartGroup";
    case kEndGroup: return "EndGroup";
    case kThirtyTwoBit: return "ThirtyTwoBit";
    default: return "?";
  }
}

// Walks the bytes once and rejects a sequence at its lead byte. Each lead byte fixes the sequence
// length and the range allowed for its second byte. For example, E0 9F 80 fails because 0x9F is
// below the 0xA0 floor for E0, since it would encode U+07FF in three bytes. ED A0 80 fails because
// 0xA0 is above the 0x9F ceiling that keeps out surrogates.
bool valid_utf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    // ASCII run, eight bytes at a time.
    while (i + 8 <= n) {
      // memcpy reads the eight bytes without needing alignment. The mask tests the high bit of
      // each byte, and one set bit ends the fast path at that word so the bytes are checked one at
      // a time.
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t left = n - i;
    // C0 and C1 are left out because they could only start overlong two-byte forms of
    // U+0000..U+007F.
    if (b >= 0xC2 && b <= 0xDF) {
      if (left < 2 || (p[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (left < 3) return false;
      uint8_t b1 = p[i + 1];
      uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
      uint8_t hi = b == 0xED ? 0x9F : 0xBF;  // no surrogates
      // The second byte's lo..hi range lies inside 0x80..0xBF, so this test also checks that it is
      // a continuation byte. Only the third byte needs the separate 0xC0 mask test.
      if (b1 < lo || b1 > hi || (p[i + 2] & 0xC0) != 0x80) return false;
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (left < 4) return false;
      uint8_t b1 = p[i + 1];
      uint8_t lo = b == 0xF0 ? 0x90 : 0x80;  // no overlong forms
      uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
      if (b1 < lo || b1 > hi || (p[i + 2] & 0xC0) != 0x80 || (p[i + 3] & 0xC0) != 0x80) return false;
      i += 4;
    } else {
      return false;  // continuation byte, C0, C1, F5..FF
    }
  }
  return true;
}

namespace {

// Writes v as lowercase hexadecimal with no padding or prefix. For example, 0x1B becomes "1b", and
// 0x9F becomes "9f".
void append_hex(std::string& out, uint32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

}  // namespace

// Bytes of 0x80 and above are copied unchanged, except for C1 control pairs. Invalid UTF-8 is not
// checked here.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    // When append_short_escape returns true it has already written the byte, so the later branches
    // are skipped.
    if (append_short_escape(out, c)) continue;
    if (c < 0x20 || c == 0x7F) {
      out += "\\u{";
      append_hex(out, c);
      out += '}';
    } else if (c == 0xC2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F) {
      // C1 control characters U+0080..U+009F.
      out += "\\u{";
      append_hex(out, p[i + 1]);
      out += '}';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Prints printable ASCII unchanged, escapes 0, tab, newline, carriage return, quote and backslash,
// and writes every other byte as two lowercase hex digits. For example, 0xFF becomes \xff and 0x7F
// becomes \x7f.
void append_byte_string(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += "b\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
    }
  }
  out += '"';
}

void append_double(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  double mag = std::fabs(v);
  if (v != 0 && (mag < 1e-4 || mag >= 1e16)) {
    // Shortest digits in scientific form, then "1e-05" -> "1e-5", "2.5e+16" -> "2.5e16".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // Worked example: 2.5e16 formats as "2.5e+16". The '+' is dropped, giving "2.5e16".
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    size_t e = s.find('e');
    out.append(s.substr(0, e));
    out += 'e';
    std::string_view exp = s.substr(e + 1);
    if (!exp.empty() && exp[0] == '-') {
      out += '-';
      exp.remove_prefix(1);
    } else if (!exp.empty() && exp[0] == '+') {
      exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    out.append(exp);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  out.append(s);
  // A whole number such as 3.0 comes back from to_chars as "3", so ".0" is added to show that the
  // value is a double.
  if (s.find('.') == std::string_view::npos) out += ".0";
}

}  // namespace morvenal::proto::wire
