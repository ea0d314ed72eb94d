/*
 * Turns the int32 values of the api enums into text names by indexing constant arrays with the
 * value itself, so entry i names value i. lookup returns nothing for negative numbers, for numbers
 * past an array's end and for empty entries, which mark unlisted values. Each public function
 * passes one array to lookup.
 */
#include "proto/enums.h"

#include <array>

namespace morvenal::proto {
namespace {

// Names indexed by value; an empty entry is not a listed value.
template <size_t N>
std::optional<std::string_view> lookup(const std::array<std::string_view, N>& names, int32_t n) {
  // For kPrewiredText, n = 15 hits the empty entry and n = 18 is past the end, so both give
  // nothing; a negative n is rejected before the cast can turn it into a large unsigned index.
  if (n < 0 || static_cast<size_t>(n) >= N || names[static_cast<size_t>(n)].empty()) return std::nullopt;
  return names[static_cast<size_t>(n)];
}

// Positions must equal enum values, so index 15 stays empty to keep SetMarker at 16, and
// kPrewiredSchema keeps the same layout.
constexpr std::array<std::string_view, 18> kPrewiredText = {
    "Unknown", "Nil",  "False", "True",   "Begin", "End",           "Left",        "Right", "Up",
    "Down",    "Middle", "Step", "Payload", "ChildrenBegin", "ChildrenEnd", "", "SetMarker", "SequenceMarker"};
constexpr std::array<std::string_view, 18> kPrewiredSchema = {
    "UNKNOWN", "NIL",    "FALSE", "TRUE",    "BEGIN",          "END",          "LEFT", "RIGHT",      "UP",
    "DOWN",    "MIDDLE", "STEP",  "PAYLOAD", "CHILDREN_BEGIN", "CHILDREN_END", "",     "SET_MARKER", "SEQUENCE_MARKER"};
constexpr std::array<std::string_view, 6> kDomainPrefixText = {"Unknown", "Internal", "User", "Nlp", "Lisp", "Stage"};
constexpr std::array<std::string_view, 5> kRngHintText = {"RngUnknown", "Xoshiro256pp", "PcgDxsm", "Philox4x64",
                                                          "Xoroshiro128pp"};
// Index 0 is Sparkle, a real kind, so 0 yields a name here.
constexpr std::array<std::string_view, 10> kHintText = {"Sparkle", "SparseSegmented", "Learner", "Set",     "Sequence",
                                                        "Octopus", "Knot",            "Parcel",  "Cyclone", "Dart"};
constexpr std::array<std::string_view, 2> kSetHintText = {"UniformSet", "WeightedSet"};

}  // namespace

std::optional<std::string_view> prewired_debug_name(int32_t n) { return lookup(kPrewiredText, n); }
std::optional<std::string_view> prewired_schema_name(int32_t n) { return lookup(kPrewiredSchema, n); }
std::optional<std::string_view> domain_prefix_debug_name(int32_t n) { return lookup(kDomainPrefixText, n); }
std::optional<std::string_view> rng_hint_debug_name(int32_t n) { return lookup(kRngHintText, n); }
std::optional<std::string_view> hyper_binary_hint_debug_name(int32_t n) { return lookup(kHintText, n); }
std::optional<std::string_view> hyper_binary_set_hint_debug_name(int32_t n) { return lookup(kSetHintText, n); }

}  // namespace morvenal::proto
