// Small text helpers shared by the record (debug) forms and text forms of identifiers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvenal::hv::debug_text {

// The escapes every quoted text shares: a double quote and a backslash get a backslash in front;
// tab, carriage return, newline and NUL print as \t, \r, \n, \0. Appends the escape of character
// `c` and returns true when it is one of these; otherwise appends nothing and returns false.
bool append_short_escape(std::string& out, int32_t c);

// The text between double quotes: a double quote and a backslash get a backslash in front; tab,
// carriage return, newline and NUL print as \t, \r, \n, \0; other characters that are not
// printable as \u{hex}; everything else (non-ASCII letters, emoji) unchanged. Ill-formed UTF-8
// bytes print as \u{fffd}.
std::string quoted(std::string_view text);

// The low 16 bits of n as exactly four lower-case hex digits.
std::string hex4(uint64_t n);

}  // namespace morvenal::hv::debug_text
