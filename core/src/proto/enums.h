// The enums of `morvenal.api.v1` beside `Model` (proto/model.h): prewired pods, domain prefixes,
// generator kinds and the two kind hints. Enum fields of the wire structs hold plain int32 values
// (enums are open: a decoded number outside the list stays as it arrived); these types name the
// listed values. The *_debug_name functions give the text names that debug texts print, and
// nothing for a number that is not a listed value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvenal::proto {

// `morvenal.api.v1.Prewired.E`: the prewired pods. There is no value 15. Labels: proto_label.h.
enum class Prewired : int32_t {
  Unknown = 0,
  Nil = 1,
  False = 2,
  True = 3,
  Begin = 4,
  End = 5,
  Left = 6,
  Right = 7,
  Up = 8,
  Down = 9,
  Middle = 10,
  Step = 11,
  Payload = 12,
  ChildrenBegin = 13,
  ChildrenEnd = 14,
  SetMarker = 16,
  SequenceMarker = 17,
};

// `morvenal.api.v1.DomainPrefix.E`: the domain prefixes. Labels: proto_label.h.
enum class DomainPrefix : int32_t {
  Unknown = 0,
  Internal = 1,
  User = 2,
  Nlp = 3,
  Lisp = 4,
  Stage = 5,
};

// `morvenal.api.v1.GlobalEnv.RngHint`: the generator kinds. No labels.
enum class RngHint : int32_t {
  RngUnknown = 0,
  Xoshiro256pp = 1,
  PcgDxsm = 2,
  Philox4x64 = 3,
  Xoroshiro128pp = 4,
};

// `morvenal.api.v1.HyperBinaryProto.Hint`: the kind a hypervector message carries. 0 is a real
// kind (Sparkle), not a marker for a missing one.
enum class HyperBinaryHint : int32_t {
  Sparkle = 0,
  SparseSegmented = 1,
  Learner = 2,
  Set = 3,
  Sequence = 4,
  Octopus = 5,
  Knot = 6,
  Parcel = 7,
  Cyclone = 8,
  Dart = 9,
};

// `morvenal.api.v1.HyperBinarySetProto.Hint`: uniform or weighted member set.
enum class HyperBinarySetHint : int32_t {
  UniformSet = 0,
  WeightedSet = 1,
};

// Full names of the labelled enums, as the label table knows them.
inline constexpr std::string_view kPrewiredEnumName = "morvenal.api.v1.Prewired.E";
inline constexpr std::string_view kDomainPrefixEnumName = "morvenal.api.v1.DomainPrefix.E";
inline constexpr std::string_view kHyperBinaryHintEnumName = "morvenal.api.v1.HyperBinaryProto.Hint";
inline constexpr std::string_view kHyperBinarySetHintEnumName = "morvenal.api.v1.HyperBinarySetProto.Hint";

// Text names ("Nil", "ChildrenBegin", "Unknown" for 0).
std::optional<std::string_view> prewired_debug_name(int32_t n);
// Schema value names ("NIL", "CHILDREN_BEGIN", "UNKNOWN" for 0), as the YAML rendering prints them.
std::optional<std::string_view> prewired_schema_name(int32_t n);
std::optional<std::string_view> domain_prefix_debug_name(int32_t n);
std::optional<std::string_view> rng_hint_debug_name(int32_t n);
std::optional<std::string_view> hyper_binary_hint_debug_name(int32_t n);
std::optional<std::string_view> hyper_binary_set_hint_debug_name(int32_t n);

}  // namespace morvenal::proto
