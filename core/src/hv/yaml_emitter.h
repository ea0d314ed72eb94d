// A small block-style YAML emitter for the library's own renderings.
//
// It writes a tree of mappings (text keys in the order given), sequences and scalars (texts,
// integers, floating-point numbers, null) as one block-style document that YAML 1.1 and 1.2
// readers load back with the same structure and the same types:
//   - a text is written plain only when no reader could take it for anything else (a number, a
//     boolean such as `yes` or `TRUE`, null such as `~`, an empty scalar) and it needs no escape;
//     otherwise it is double-quoted with escapes;
//   - integers are plain decimal; floating-point numbers always carry a point (and a signed
//     exponent when they have one), so they read back as floats; `.inf`, `-.inf` and `.nan` for the
//     special values;
//   - null is `null`; empty mappings and sequences are `{}` and `[]`.
// Texts must be valid UTF-8; anything else is refused with an error, never written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/hv_error.h"

namespace morvenal::hv {

class YamlNode {
 public:
  using Entry = std::pair<std::string, YamlNode>;
  struct Map {
    std::vector<Entry> entries;
  };
  struct List {
    std::vector<YamlNode> items;
  };
  struct Text {
    std::string value;
  };
  using Value = std::variant<std::monostate, Text, int64_t, uint64_t, double, Map, List>;

  // null.
  YamlNode() = default;
  static YamlNode null() { return YamlNode(); }
  static YamlNode text(std::string s) { return YamlNode(Value(Text{std::move(s)})); }
  static YamlNode integer(int64_t n) { return YamlNode(Value(n)); }
  static YamlNode unsigned_integer(uint64_t n) { return YamlNode(Value(n)); }
  static YamlNode real(double x) { return YamlNode(Value(x)); }
  static YamlNode map() { return YamlNode(Value(Map{})); }
  static YamlNode list() { return YamlNode(Value(List{})); }

  // Appends a key to a mapping (a programming error on anything else). Returns *this.
  YamlNode& add(std::string key, YamlNode value);
  // Appends an item to a sequence (a programming error on anything else). Returns *this.
  YamlNode& push(YamlNode value);

  const Value& value() const { return value_; }

 private:
  explicit YamlNode(Value v) : value_(std::move(v)) {}
  Value value_;
};

// The document, ending with a line feed. A text that is not valid UTF-8 is refused with
// InvalidArgument "invalid UTF-8 in text".
Result<std::string> emit_yaml(const YamlNode& root);

}  // namespace morvenal::hv
