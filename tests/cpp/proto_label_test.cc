// The enum label table: exact label bytes, outer names, shared lists and the names it refuses.
#include "proto/proto_label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/hash.h"

namespace morvenal::proto::proto_label {
namespace {

// Renders each byte as two uppercase hex digits joined by single spaces, so label bytes compare
// and print as text; bytes 0xE2 0xAC give "E2 AC", and an empty view gives an empty string. The
// buffer holds two digits plus the terminator snprintf writes.
std::string hex(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// One lookup row: the full enum name, the value asked for, and the expected outer name and label,
// or nullopt where the lookup must refuse.
struct LabelCase {
  std::string_view name;
  int32_t value;
  std::optional<EnumLabel> want;
};

// Rows cover values below, between and above the stored ones, and negative values, all refused
// rather than matched to a neighbour; Typo.E refuses 1 but has 2, so values match exactly, not by
// position. The outer name is the last name segment, or the one before it when the last is E.
// Names differing by a lowercase segment, a missing ".E", a bare short name, a trailing space or
// being empty are refused, so names are not normalised.
TEST(ProtoLabel, EnumLabelCases) {
  const LabelCase cases[] = {
      {"morvenal.api.v1.Prewired.E", 16, EnumLabel{"Prewired", "\xF0\x9F\xAB\xA7"}},
      {"morvenal.api.v1.Prewired.E", 0, std::nullopt},
      {"morvenal.api.v1.Prewired.E", 15, std::nullopt},
      {"morvenal.api.v1.Prewired.E", 18, std::nullopt},
      {"morvenal.api.v1.Prewired.E", -1, std::nullopt},
      {"morvenal.api.v1.DomainPrefix.E", 4, EnumLabel{"DomainPrefix", "\xCE\xBB"}},
      {"morvenal.api.v1.DomainPrefix.E", 0, std::nullopt},
      {"morvenal.api.v1.HyperBinarySetProto.Hint", 0, EnumLabel{"Hint", "\xE2\x9A\x96\xEF\xB8\x8F"}},
      {"morvenal.api.v1.HyperBinaryProto.Hint", 0, EnumLabel{"Hint", "\xE2\x9C\xA8"}},
      {"morvenal.api.v1.HyperBinaryProto.Hint", 10, std::nullopt},
      {"morvenal.nlp.Typo.E", 1, std::nullopt},
      {"morvenal.nlp.Typo.E", 2, EnumLabel{"Typo", "Yes"}},
      {"morvenal.nlp.Abbreviation.E", 2, EnumLabel{"Abbreviation", "Yes"}},
      {"morvenal.nlp.Foreign.E", 1, EnumLabel{"Foreign", "Yes"}},
      {"morvenal.nlp.Case.E", 35, EnumLabel{"Case", "Sbe3"}},
      {"morvenal.nlp.DependencyLabel.E", 245, EnumLabel{"DependencyLabel", "iboj:agent"}},
      {"morvenal.nlp.DependencyLabel.E", 247, EnumLabel{"DependencyLabel", "ccomp.obl"}},
      {"morvenal.nlp.DependencyLabel.E", 100, EnumLabel{"DependencyLabel", "\xF0\x9F\x94\x80" "acomp"}},
      {"morvenal.nlp.DependencyLabel.E", 258, std::nullopt},
      {"morvenal.nlp.DependencyLabel.E", -1, std::nullopt},
      {"morvenal.nlp.PartOfSpeechTag.E", 6, EnumLabel{"PartOfSpeechTag", "\"\""}},
      {"morvenal.nlp.PartOfSpeechTag.E", 56, EnumLabel{"PartOfSpeechTag", "_SP"}},
      {"morvenal.nlp.Person.E", 1, EnumLabel{"Person", "Person0"}},
      {"morvenal.nlp.NumValue.E", 3, EnumLabel{"NumValue", "3"}},
      {"morvenal.nlp.Language.E", 1, EnumLabel{"Language", "en"}},
      {"morvenal.memory.Color", 2, EnumLabel{"Color", "purple"}},
      {"morvenal.memory.Color", 5, std::nullopt},
      {"morvenal.api.v1.Model", 1, std::nullopt},
      {"morvenal.nlp.Case", 1, std::nullopt},
      {"morvenal.nlp.case.E", 1, std::nullopt},
      {"Case", 1, std::nullopt},
      {"morvenal.nlp.Case.E ", 1, std::nullopt},
      {"", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // Tags any failing expectation with its row, which the loop would not otherwise show.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    // Comparing whole optionals checks presence, outer name and label bytes in one step.
    EXPECT_EQ(enum_label(c.name, c.value), c.want);
  }
}

// Hex comparison makes a dropped or altered trailing byte run visible in the failure text, where
// printed UTF-8 could look the same.
TEST(ProtoLabel, LabelBytesWithVariationSelector) {
  EXPECT_EQ(hex(enum_label("morvenal.api.v1.Prewired.E", 6)->label), "E2 AC 85 EF B8 8F");
  EXPECT_EQ(hex(enum_label("morvenal.api.v1.Prewired.E", 10)->label), "E2 8F BA EF B8 8F");
  EXPECT_EQ(hex(enum_label("morvenal.api.v1.Prewired.E", 11)->label), "F0 93 8A 8D");
  EXPECT_EQ(hex(enum_label("morvenal.api.v1.DomainPrefix.E", 1)->label), "E2 9A 99 EF B8 8F");
  EXPECT_EQ(hex(enum_label("morvenal.api.v1.HyperBinarySetProto.Hint", 1)->label), "F0 9F 8E 9A EF B8 8F");
}

TEST(ProtoLabel, EnumLabelsRefusesNamesOutsideTheTable) {
  for (std::string_view name : {"morvenal.api.v1.Model", "morvenal.api.v1.GlobalEnv.RngHint", "morvenal.nlp.Case",
                                "morvenal.nlp.Case.E ", "morvenal.nlp.Case.e"}) {
    EXPECT_FALSE(enum_labels(name).has_value()) << name;
  }
}

// Reflexive and Possessive must share one stored array, so data() pointers are compared, not only
// contents.
TEST(ProtoLabel, SharedAndLongLists) {
  auto reflexive = enum_labels("morvenal.nlp.Reflexive.E");
  auto possessive = enum_labels("morvenal.nlp.Possessive.E");
  ASSERT_TRUE(reflexive && possessive);
  ASSERT_EQ(reflexive->size(), 1u);
  EXPECT_EQ((*reflexive)[0].value, 1);
  EXPECT_EQ((*reflexive)[0].label, "Yes");
  EXPECT_EQ(reflexive->data(), possessive->data());

  // DependencyLabel holds three ascending runs, 1 to 37, 100 to 117 and 200 to 257, which is 113
  // values; the vector comparison fails on any gap, extra value or reordering.
  auto deprel = enum_labels("morvenal.nlp.DependencyLabel.E");
  ASSERT_TRUE(deprel);
  std::vector<int32_t> values;
  for (const auto& e : *deprel) values.push_back(e.value);
  std::vector<int32_t> want;
  for (int v = 1; v <= 37; ++v) want.push_back(v);
  for (int v = 100; v <= 117; ++v) want.push_back(v);
  for (int v = 200; v <= 257; ++v) want.push_back(v);
  EXPECT_EQ(values, want);
}

TEST(ProtoLabel, TableSize) {
  // 44 enums over 41 lists: 437 distinct entries, 440 (enum, value) rows.
  const char* names[] = {
      "morvenal.api.v1.Prewired.E", "morvenal.api.v1.DomainPrefix.E", "morvenal.api.v1.HyperBinaryProto.Hint",
      "morvenal.api.v1.HyperBinarySetProto.Hint", "morvenal.memory.Color", "morvenal.memory.Shape",
      "morvenal.memory.Number", "morvenal.memory.Shading", "morvenal.nlp.Abbreviation.E", "morvenal.nlp.AdpType.E",
      "morvenal.nlp.Animacy.E", "morvenal.nlp.Aspect.E", "morvenal.nlp.Case.E", "morvenal.nlp.Clusivity.E",
      "morvenal.nlp.ConjType.E", "morvenal.nlp.Definite.E", "morvenal.nlp.Degree.E",
      "morvenal.nlp.DependencyLabel.E", "morvenal.nlp.Evident.E", "morvenal.nlp.Foreign.E", "morvenal.nlp.Gender.E",
      "morvenal.nlp.Language.E", "morvenal.nlp.Mood.E", "morvenal.nlp.NamedEntityLabel.E",
      "morvenal.nlp.NounType.E", "morvenal.nlp.NumForm.E", "morvenal.nlp.NumType.E", "morvenal.nlp.NumValue.E",
      "morvenal.nlp.Number.E", "morvenal.nlp.PartOfSpeechTag.E", "morvenal.nlp.PartType.E",
      "morvenal.nlp.Person.E", "morvenal.nlp.Polarity.E", "morvenal.nlp.Polite.E", "morvenal.nlp.Possessive.E",
      "morvenal.nlp.PronType.E", "morvenal.nlp.PunctSide.E", "morvenal.nlp.PunctType.E",
      "morvenal.nlp.Reflexive.E", "morvenal.nlp.Tense.E", "morvenal.nlp.Typo.E",
      "morvenal.nlp.UniversalPartOfSpeech.E", "morvenal.nlp.VerbForm.E", "morvenal.nlp.Voice.E"};
  // rows counts every (enum, value) pair, while distinct adds a list's size only the first time
  // its data pointer is seen; three enums reuse a list, and 440 minus 437 shows those reuses add 3
  // rows.
  size_t rows = 0;
  std::vector<const LabelEntry*> lists;
  size_t distinct = 0;
  for (const char* n : names) {
    auto l = enum_labels(n);
    ASSERT_TRUE(l) << n;
    rows += l->size();
    bool seen = false;
    for (auto* p : lists) seen |= p == l->data();
    if (!seen) {
      lists.push_back(l->data());
      distinct += l->size();
    }
    // Each list must be strictly ascending, which rules out duplicate values as well as disorder.
    for (size_t i = 1; i < l->size(); ++i) EXPECT_LT((*l)[i - 1].value, (*l)[i].value) << n;
    // enum_label must point into the same stored bytes as the list entry rather than hand back
    // separate bytes.
    for (const auto& e : *l) EXPECT_EQ(enum_label(n, e.value)->label.data(), e.label.data());
  }
  EXPECT_EQ(lists.size(), 41u);
  EXPECT_EQ(distinct, 437u);
  EXPECT_EQ(rows, 440u);

  // Every byte of every label is part of the stored format: the whole table, written out as
  // "full name outer name\n" and "value=label\n" lines in byte order of the full names, has one
  // fixed XXH64. Any edited entry, dropped variation selector or changed outer name shows here.
  std::vector<std::string_view> sorted(std::begin(names), std::end(names));
  // Sorting makes the hashed text independent of the order in which the names are listed above.
  std::sort(sorted.begin(), sorted.end());
  std::string all;
  for (std::string_view n : sorted) {
    auto l = enum_labels(n);
    // The outer name is read through enum_label on the first entry, since list entries carry only
    // a value and a label.
    all += std::string(n) + " " + std::string(enum_label(n, (*l)[0].value)->outer_name) + "\n";
    for (const auto& e : *l) all += std::to_string(e.value) + "=" + std::string(e.label) + "\n";
  }
  // The length is checked apart from the hash, so a size change is reported on its own.
  EXPECT_EQ(all.size(), 5224u);
  EXPECT_EQ(hv::hash::hash64_from_string(all), 0xBDC3009AD5A7812Cull);
}

}  // namespace
}  // namespace morvenal::proto::proto_label
