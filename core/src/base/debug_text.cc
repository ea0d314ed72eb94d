#include "base/debug_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace morvenal::hv::debug_text {

bool append_short_escape(std::string& out, int32_t c) {
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\t': out += "\\t"; return true;
    case '\r': out += "\\r"; return true;
    case '\n': out += "\\n"; return true;
    case 0: out += "\\0"; return true;
    default: return false;
  }
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point, or past bad bytes with c negative, so start..i spans
    // exactly the bytes to copy.
    U8_NEXT(s, i, length, c);
    if (append_short_escape(out, c)) continue;
    if (c < 0 || !u_isprint(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c < 0 ? 0xFFFD : c));
      out += buf;
    } else {
      out.append(text.data() + start, static_cast<size_t>(i - start));
    }
  }
  out += '"';
  return out;
}

std::string hex4(uint64_t n) {
  char buf[8];
  // Masking keeps exactly four digits: 0x12345 prints as 2345, and 0x1f as 001f.
  std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(n & 0xFFFF));
  return buf;
}

}  // namespace morvenal::hv::debug_text
