#include "hv/pod.h"

#include <array>

#include "hv/debug_text.h"
#include "hv/hash.h"
#include "hv/hv_error.h"

namespace morvenal::hv {

namespace {

struct PrewiredEntry {
  std::string_view label;  // empty: no such value
  std::string_view name;
};

// Labels (exact bytes; hashed into pod seeds) and enumerator names of Prewired.E 0..17.
constexpr std::array<PrewiredEntry, 18> kPrewired = {{
    {"", "Unknown"},
    {"\xE2\x88\x85", "Nil"},                    // U+2205
    {"\xE2\x9D\x8E", "False"},                  // U+274E
    {"\xE2\x9C\x85", "True"},                   // U+2705
    {"\xF0\x9F\x9A\x80", "Begin"},              // U+1F680
    {"\xF0\x9F\x8F\x81", "End"},                // U+1F3C1
    {"\xE2\xAC\x85\xEF\xB8\x8F", "Left"},       // U+2B05 U+FE0F
    {"\xE2\x9E\xA1\xEF\xB8\x8F", "Right"},      // U+27A1 U+FE0F
    {"\xE2\xAC\x86\xEF\xB8\x8F", "Up"},         // U+2B06 U+FE0F
    {"\xE2\xAC\x87\xEF\xB8\x8F", "Down"},       // U+2B07 U+FE0F
    {"\xE2\x8F\xBA\xEF\xB8\x8F", "Middle"},     // U+23FA U+FE0F
    {"\xF0\x93\x8A\x8D", "Step"},               // U+1328D
    {"\xF0\x9F\x93\xA8", "Payload"},            // U+1F4E8
    {"\xF0\x9F\x8D\xBC", "ChildrenBegin"},      // U+1F37C
    {"\xF0\x9F\xAA\xA6", "ChildrenEnd"},        // U+1FAA6
    {"", ""},                                   // 15 is not a value
    {"\xF0\x9F\xAB\xA7", "SetMarker"},          // U+1FAE7
    {"\xF0\x9F\x93\xBF", "SequenceMarker"},     // U+1F4FF
}};

constexpr std::string_view kClover = "\xF0\x9F\x8D\x80";    // 🍀
constexpr std::string_view kSeedling = "\xF0\x9F\x8C\xB1";  // 🌱
constexpr std::string_view kPeaPod = "\xF0\x9F\xAB\x9B";    // 🫛

}  // namespace

std::optional<std::string_view> prewired_label(PrewiredValue value) {
  if (value < 1 || value >= static_cast<int32_t>(kPrewired.size())) return std::nullopt;
  auto label = kPrewired[static_cast<size_t>(value)].label;
  if (label.empty()) return std::nullopt;
  return label;
}

Pod Pod::from_word(std::string_view word) {
  return Pod{word.empty() ? 0 : hash::hash64_from_string(word), 0, std::string(word)};
}

Pod Pod::from_seed(uint64_t seed) { return Pod{seed, 0, std::string()}; }

Pod Pod::from_prewired(PrewiredValue value) {
  if (value == 0) return Pod{};
  auto label = prewired_label(value);
  if (!label) stop("cannot hash unknown prewired");
  return Pod{hash::hash64_from_string(*label), value, std::string()};
}

Pod Pod::from_proto_fields(PrewiredValue prewired, std::string_view word, uint64_t seed) {
  if (prewired_label(prewired)) return from_prewired(prewired);
  if (prewired == 0 && !word.empty()) return from_word(word);
  if (prewired == 0) return from_seed(seed);
  return Pod{};
}

std::string Pod::to_string() const {
  if (prewired != 0) {
    auto label = prewired_label(prewired);
    return std::string(kClover) + (label ? std::string(*label) : std::string("?"));
  }
  if (!word.empty()) return std::string(kSeedling) + word;
  if (seed != 0) return std::string(kPeaPod) + "0x.." + debug_text::hex4(seed);
  return "(p0)";
}

std::string Pod::debug_string() const {
  std::string out = "Pod { seed: " + std::to_string(seed) + ", prewired: ";
  const bool named = prewired >= 0 && prewired < static_cast<int32_t>(kPrewired.size()) &&
                     !kPrewired[static_cast<size_t>(prewired)].name.empty();
  out += named ? std::string(kPrewired[static_cast<size_t>(prewired)].name) : std::to_string(prewired);
  out += ", word: " + debug_text::quoted(word) + " }";
  return out;
}

}  // namespace morvenal::hv
