// Helpers of the wire-codec tests: hex texts of byte strings, and the outcome of a decode as text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "proto/codec.h"

namespace morvenal::proto::testing {

// "0A 01 61" -> bytes; blanks are ignored.
inline std::string unhex(std::string_view text) {
  std::string out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out += static_cast<char>(nibble * 16 + v);
      nibble = -1;
    }
  }
  return out;
}

// Bytes -> "0A 01 61".
inline std::string hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// The error text of decoding `hex_input` as a T, or "ok" when it decodes.
template <typename T>
std::string decode_outcome(std::string_view hex_input) {
  auto r = decode<T>(unhex(hex_input));
  return r.ok() ? std::string("ok") : r.error().message;
}

}  // namespace morvenal::proto::testing
