// A pod: the slot half (low 64 bits) of every hypervector's 128-bit seed.
//
// The seed is derived from readable forms by hashing exact bytes (XXH64, seed 0), so these rules
// are part of the persistent format:
//   - from a word: the hash of the word's UTF-8 bytes, 0 for the empty word;
//   - from a prewired value: the hash of the value's label bytes;
//   - from a raw seed: the seed itself.
// The prewired value and the word travel with the seed for display and for the wire form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proto/identity.h"

namespace morvenal::hv {

// Values of the wire enum `Prewired.E`; 1..14, 16 and 17 carry labels.
using PrewiredValue = int32_t;

struct Pod {
  uint64_t seed = 0;
  PrewiredValue prewired = 0;  // 0: not prewired
  std::string word;            // empty when prewired or known only by its seed

  // seed = 0 for the empty word, else XXH64 of the word; prewired 0.
  static Pod from_word(std::string_view word);
  // The pod known only by this raw seed (prewired 0, empty word).
  static Pod from_seed(uint64_t seed);
  // 0: the default pod. Otherwise seed = XXH64(label of value), word empty. A value without a
  // label is a programming error that stops with "cannot hash unknown prewired".
  static Pod from_prewired(PrewiredValue value);
  // The pod a wire `Pod` message stands for (fields as in the message); never fails:
  //   a labelled prewired value -> from_prewired (word and seed ignored); prewired 0 with a
  //   word -> from_word(word); prewired 0, no word -> the raw seed (may be 0); any other
  //   prewired value -> the default pod.
  static Pod from_proto_fields(PrewiredValue prewired, std::string_view word, uint64_t seed);
  // The same for a wire message; an absent message is the default pod.
  static Pod from_proto(const proto::Pod& message);
  static Pod from_proto(const std::optional<proto::Pod>& message);
  // The wire message: nothing for the default pod, else the word, else the prewired value, else
  // the bare seed. `from_proto` reads it back to this pod.
  proto::Pod to_proto() const;

  // True exactly when the seed is 0 (the default pod).
  bool is_default() const { return seed == 0; }

  // The text form: "🍀<label>", "🍀?", "🌱<word>", "🫛0x..<4 hex>" or "(p0)".
  std::string to_string() const;
  // The record form: `Pod { seed: 5, prewired: Unknown, word: "" }`.
  std::string debug_string() const;

  bool operator==(const Pod&) const = default;
};

// The label text of a prewired value (1..14, 16, 17), or nothing.
std::optional<std::string_view> prewired_label(PrewiredValue value);

}  // namespace morvenal::hv
