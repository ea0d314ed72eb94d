/*
 * Converts Pod values to and from their readable, wire and text forms. Each constructor fixes the
 * seed: from_word hashes the word, from_prewired hashes the value's label, and from_seed keeps the
 * number. from_proto_fields picks among them by which wire fields are set, and to_proto writes the
 * word first, else the prewired value, else the seed, so a message reads back to the same pod.
 * prewired_label is the lookup shared by hashing, decoding and text.
 */
#include "hv/pod.h"

#include "base/debug_text.h"
#include "base/hash.h"
#include "base/hv_error.h"
#include "proto/enums.h"
#include "proto/proto_label.h"

namespace morvenal::hv {

namespace {

constexpr std::string_view kClover = "\xF0\x9F\x8D\x80";    // 🍀
constexpr std::string_view kSeedling = "\xF0\x9F\x8C\xB1";  // 🌱
constexpr std::string_view kPeaPod = "\xF0\x9F\xAB\x9B";    // 🫛

}  // namespace

std::optional<std::string_view> prewired_label(PrewiredValue value) {
  auto entry = proto::proto_label::enum_label(proto::kPrewiredEnumName, value);
  if (!entry) return std::nullopt;
  return entry->label;
}

Pod Pod::from_word(std::string_view word) {
  return Pod{word.empty() ? 0 : hash::hash64_from_string(word), 0, std::string(word)};
}

Pod Pod::from_seed(uint64_t seed) { return Pod{seed, 0, std::string()}; }

Pod Pod::from_prewired(PrewiredValue value) {
  // Value 0 means not prewired, so it gives the default pod rather than hashing a label.
  if (value == 0) return Pod{};
  auto label = prewired_label(value);
  if (!label) stop("cannot hash unknown prewired");
  return Pod{hash::hash64_from_string(*label), value, std::string()};
}

Pod Pod::from_proto_fields(PrewiredValue prewired, std::string_view word, uint64_t seed) {
  // A labelled prewired value wins over word and seed; an unlabelled nonzero value falls through
  // to the default pod below.
  if (prewired_label(prewired)) return from_prewired(prewired);
  if (prewired == 0 && !word.empty()) return from_word(word);
  if (prewired == 0) return from_seed(seed);
  return Pod{};
}

Pod Pod::from_proto(const proto::Pod& message) {
  return from_proto_fields(message.prewired, message.word, message.seed);
}

Pod Pod::from_proto(const std::optional<proto::Pod>& message) { return message ? from_proto(*message) : Pod{}; }

proto::Pod Pod::to_proto() const {
  proto::Pod out;
  // The default pod writes an empty message, which from_proto_fields reads as raw seed 0, the
  // default pod again.
  if (seed == 0) return out;
  if (!word.empty()) {
    out.word = word;
  } else if (prewired != 0) {
    out.prewired = prewired;
  } else {
    out.seed = seed;
  }
  return out;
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
  auto enum_name = proto::prewired_debug_name(prewired);
  // Falls back to the bare number when the value has no enum name.
  out += enum_name ? std::string(*enum_name) : std::to_string(prewired);
  out += ", word: " + debug_text::quoted(word) + " }";
  return out;
}

}  // namespace morvenal::hv
