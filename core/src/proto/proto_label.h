// The enum label table: fixed label texts for the values of 44 schema enums.
//
// Labels name values for people and are hashed into persistent identities (prefixed domain ids,
// prewired pod seeds, NLP corpus domains), so their bytes are part of the stored format.
// Lookups compare the enum's full name byte for byte ("morvenal.nlp.Case.E", not "Case" or
// "morvenal.nlp.Case"), allocate nothing, hold no state and return views into constant data
// that lives as long as the process. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvenal::proto::proto_label {

// One labelled value of an enum.
struct LabelEntry {
  int32_t value;
  std::string_view label;
};

// A label with the enum's outer name: the wrapper message's simple name for an enum `X.E`
// ("Prewired"), otherwise the enum's own simple name ("Hint", "Color").
struct EnumLabel {
  std::string_view outer_name;
  std::string_view label;

  bool operator==(const EnumLabel&) const = default;
};

// The label of `value_number` in the enum `enum_full_name`; nothing for an unknown enum, a value
// without a label, or any negative value.
std::optional<EnumLabel> enum_label(std::string_view enum_full_name, int32_t value_number);

// Every labelled value of the enum, in ascending value order; nothing for an unknown enum.
std::optional<std::span<const LabelEntry>> enum_labels(std::string_view enum_full_name);

}  // namespace morvenal::proto::proto_label
