// The enum label table. Every non-ASCII byte is written as an escape so that no editor can
// change a label (several end in the invisible variation selector U+FE0F). Identities are hashed
// from these bytes: never edit an entry.
#include "proto/proto_label.h"

#include <algorithm>
#include <array>

namespace morvenal::proto::proto_label {
namespace {

// Every table must list its values in strictly ascending order, because enum_label binary-searches
// them with std::lower_bound and only kEnums has its order checked at compile time. This table
// skips 15, so enum_label gives nothing for that number.
constexpr LabelEntry kPrewired[] = {
    {1, "\xE2\x88\x85"},
    {2, "\xE2\x9D\x8E"},
    {3, "\xE2\x9C\x85"},
    {4, "\xF0\x9F\x9A\x80"},
    {5, "\xF0\x9F\x8F\x81"},
    {6, "\xE2\xAC\x85\xEF\xB8\x8F"},
    {7, "\xE2\x9E\xA1\xEF\xB8\x8F"},
    {8, "\xE2\xAC\x86\xEF\xB8\x8F"},
    {9, "\xE2\xAC\x87\xEF\xB8\x8F"},
    {10, "\xE2\x8F\xBA\xEF\xB8\x8F"},
    {11, "\xF0\x93\x8A\x8D"},
    {12, "\xF0\x9F\x93\xA8"},
    {13, "\xF0\x9F\x8D\xBC"},
    {14, "\xF0\x9F\xAA\xA6"},
    {16, "\xF0\x9F\xAB\xA7"},
    {17, "\xF0\x9F\x93\xBF"},
};
constexpr LabelEntry kDomainPrefix[] = {
    {1, "\xE2\x9A\x99\xEF\xB8\x8F"},
    {2, "\xF0\x9F\x8E\xAD"},
    {3, "\xF0\x9F\x92\xAC"},
    {4, "\xCE\xBB"},
    {5, "\xF0\x9F\x8E\xAC"},
};
// Unlike the NLP tables, this table and kHyperBinarySetProtoHint label value 0, so enum_label
// returns a label for 0 here.
constexpr LabelEntry kHyperBinaryProtoHint[] = {
    {0, "\xE2\x9C\xA8"},
    {1, "\xF0\x9F\x8D\xA1"},
    {2, "\xF0\x9F\x92\xAB"},
    {3, "\xF0\x9F\xAB\xA7"},
    {4, "\xF0\x9F\x93\xBF"},
    {5, "\xF0\x9F\x90\x99"},
    {6, "\xF0\x9F\xAA\xA2"},
    {7, "\xF0\x9F\x8E\x81"},
    {8, "\xF0\x9F\x8C\x80"},
    {9, "\xF0\x9F\x8E\xAF"},
};
constexpr LabelEntry kHyperBinarySetProtoHint[] = {
    {0, "\xE2\x9A\x96\xEF\xB8\x8F"},
    {1, "\xF0\x9F\x8E\x9A\xEF\xB8\x8F"},
};
// Each of the four memory tables labels 1 to 4 with plain ASCII words and has no entry for 0.
constexpr LabelEntry kMemoryColor[] = {
    {1, "red"},
    {2, "purple"},
    {3, "green"},
    {4, "blue"},
};
constexpr LabelEntry kMemoryShape[] = {
    {1, "oval"},
    {2, "diamond"},
    {3, "squiggle"},
    {4, "triangle"},
};
constexpr LabelEntry kMemoryNumber[] = {
    {1, "one"},
    {2, "two"},
    {3, "three"},
    {4, "four"},
};
constexpr LabelEntry kMemoryShading[] = {
    {1, "solid"},
    {2, "striped"},
    {3, "outlined"},
    {4, "dotted"},
};
// Shared by the Abbreviation and Typo rows of kEnums, both of which number Yes as 2, so editing
// this table changes both enums at once.
constexpr LabelEntry kNlpYesAt2[] = {
    {2, "Yes"},
};
constexpr LabelEntry kNlpAdpType[] = {
    {1, "Prep"},
    {2, "Post"},
    {3, "Circ"},
    {4, "Voc"},
};
constexpr LabelEntry kNlpAnimacy[] = {
    {1, "Anim"},
    {2, "Inan"},
    {3, "Hum"},
    {4, "Nhum"},
};
constexpr LabelEntry kNlpAspect[] = {
    {1, "Imp"},
    {2, "Perf"},
    {3, "Prosp"},
    {4, "Prog"},
    {5, "Hab"},
    {6, "Iter"},
};
// Labels equal the names in proto/nlp_enums.h. A lookup takes the enum's full name and a value,
// e.g. ("morvenal.nlp.Case.E", 6) gives "Gen".
constexpr LabelEntry kNlpCase[] = {
    {1, "Nom"},
    {2, "Acc"},
    {3, "Abs"},
    {4, "Erg"},
    {5, "Dat"},
    {6, "Gen"},
    {7, "Voc"},
    {8, "Ins"},
    {9, "Par"},
    {10, "Dis"},
    {11, "Ess"},
    {12, "Tra"},
    {13, "Com"},
    {14, "Abe"},
    {15, "Cau"},
    {16, "Ben"},
    {17, "Cns"},
    {18, "Cmp"},
    {19, "Equ"},
    {20, "Loc"},
    {21, "Lat"},
    {22, "Ter"},
    {23, "Ine"},
    {24, "Ill"},
    {25, "Ela"},
    {26, "Add"},
    {27, "Ade"},
    {28, "All"},
    {29, "Abl"},
    {30, "Sup"},
    {31, "Spl"},
    {32, "Del"},
    {33, "Sub"},
    {34, "Sbl"},
    {35, "Sbe3"},
    {36, "Per"},
    {37, "Tem"},
};
constexpr LabelEntry kNlpClusivity[] = {
    {1, "Inclusive"},
    {2, "Exclusive"},
};
constexpr LabelEntry kNlpConjType[] = {
    {1, "Comp"},
    {2, "Oper"},
};
constexpr LabelEntry kNlpDefinite[] = {
    {1, "Ind"},
    {2, "Spec"},
    {3, "Def"},
    {4, "Cons"},
    {5, "Com"},
};
constexpr LabelEntry kNlpDegree[] = {
    {1, "Pos"},
    {2, "Equ"},
    {3, "Cmp"},
    {4, "Sup"},
    {5, "Abs"},
    {6, "Dim"},
    {7, "Aug"},
};
// Base relations are lowercase names. The 100 block writes an escaped prefix as a separate
// literal, and the compiler joins it with the name into one string. The 200 block writes pairs
// such as "acl:relcl".
constexpr LabelEntry kNlpDependencyLabel[] = {
    {1, "nsubj"},
    {2, "obj"},
    {3, "iobj"},
    {4, "csubj"},
    {5, "ccomp"},
    {6, "xcomp"},
    {7, "obl"},
    {8, "vocative"},
    {9, "expl"},
    {10, "dislocated"},
    {11, "advcl"},
    {12, "advmod"},
    {13, "discourse"},
    {14, "aux"},
    {15, "cop"},
    {16, "mark"},
    {17, "nmod"},
    {18, "appos"},
    {19, "nummod"},
    {20, "acl"},
    {21, "amod"},
    {22, "det"},
    {23, "clf"},
    {24, "case"},
    {25, "conj"},
    {26, "cc"},
    {27, "fixed"},
    {28, "flat"},
    {29, "compound"},
    {30, "list"},
    {31, "parataxis"},
    {32, "orphan"},
    {33, "goeswith"},
    {34, "reparandum"},
    {35, "punct"},
    {36, "root"},
    {37, "dep"},
    {100, "\xF0\x9F\x94\x80" "acomp"},
    {101, "\xF0\x9F\x94\x80" "agent"},
    {102, "\xF0\x9F\x94\x80" "attr"},
    {103, "\xF0\x9F\x94\x80" "csubjpass"},
    {104, "\xF0\x9F\x94\x80" "intj"},
    {105, "\xF0\x9F\x94\x80" "meta"},
    {106, "\xF0\x9F\x94\x80" "neg"},
    {107, "\xF0\x9F\x94\x80" "npmod"},
    {108, "\xF0\x9F\x94\x80" "oprd"},
    {109, "\xF0\x9F\x94\x80" "dobj"},
    {110, "\xF0\x9F\x94\x80" "pcomp"},
    {111, "\xF0\x9F\x94\x80" "pobj"},
    {112, "\xF0\x9F\x94\x80" "poss"},
    {113, "\xF0\x9F\x94\x80" "preconj"},
    {114, "\xF0\x9F\x94\x80" "predet"},
    {115, "\xF0\x9F\x94\x80" "prep"},
    {116, "\xF0\x9F\x94\x80" "prt"},
    {117, "\xF0\x9F\x94\x80" "quantmod"},
    {200, "acl:relcl"},
    {201, "advcl:relcl"},
    {202, "advmod:emph"},
    {203, "advmod:lmod"},
    {204, "aux:pass"},
    {205, "cc:preconj"},
    {206, "compound:dir"},
    {207, "compound:lvc"},
    {208, "compound:prt"},
    {209, "compound:redup"},
    {210, "compound:svc"},
    {211, "csubj:outer"},
    {212, "csubj:pass"},
    {213, "det:predet"},
    {214, "det:numgov"},
    {215, "det:nummod"},
    {216, "det:poss"},
    {217, "expl:impers"},
    {218, "expl:pass"},
    {219, "expl:pv"},
    {220, "flat:foreign"},
    {221, "flat:name"},
    {222, "nmod:poss"},
    {223, "nmod:tmod"},
    {224, "nmod:unmarked"},
    {225, "nsubj:outer"},
    {226, "nsubj:pass"},
    {227, "nummod:gov"},
    {228, "obl:agent"},
    {229, "obl:arg"},
    {230, "obl:lmod"},
    {231, "obl:unmarked"},
    {232, "obl:patient"},
    {233, "dislocated:vo"},
    {234, "advmod:df"},
    {235, "discourse:sp"},
    {236, "mark:adv"},
    {237, "mark:rel"},
    {238, "case:loc"},
    {239, "compound:ext"},
    {240, "compound:vo"},
    {241, "compound:vv"},
    {242, "nsubj:caus"},
    {243, "obj:agent"},
    {244, "obj:lvc"},
    {245, "iboj:agent"},
    {246, "ccomp:obj"},
    {247, "ccomp.obl"},
    {248, "ccomp:pred"},
    {249, "xcomp:obj"},
    {250, "xcomp:pred"},
    {251, "obl:mod"},
    {252, "expl:comp"},
    {253, "expl:subj"},
    {254, "advcl:cleft"},
    {255, "aux:caus"},
    {256, "aux:tense"},
    {257, "dep:comp"},
};
constexpr LabelEntry kNlpEvident[] = {
    {1, "Fh"},
    {2, "Nfh"},
};
// Shared by the Foreign, Possessive and Reflexive rows, all of which number Yes as 1.
constexpr LabelEntry kNlpYesAt1[] = {
    {1, "Yes"},
};
constexpr LabelEntry kNlpGender[] = {
    {1, "Masc"},
    {2, "Fem"},
    {3, "Neut"},
    {4, "Com"},
};
// Uses two-letter codes rather than the enum names, so Language::Japanese (5) is labelled "ja".
constexpr LabelEntry kNlpLanguage[] = {
    {1, "en"},
    {2, "zh"},
    {3, "fr"},
    {4, "es"},
    {5, "ja"},
};
constexpr LabelEntry kNlpMood[] = {
    {1, "Ind"},
    {2, "Imp"},
    {3, "Cnd"},
    {4, "Pot"},
    {5, "Sub"},
    {6, "Jus"},
    {7, "Prp"},
    {8, "Qot"},
    {9, "Opt"},
    {10, "Des"},
    {11, "Nec"},
    {12, "Int"},
    {13, "Irr"},
    {14, "Adm"},
};
constexpr LabelEntry kNlpNamedEntityLabel[] = {
    {1, "PERSON"},
    {2, "NORP"},
    {3, "FACILITY"},
    {4, "FAC"},
    {5, "ORG"},
    {6, "GPE"},
    {7, "LOC"},
    {8, "PRODUCT"},
    {9, "EVENT"},
    {10, "WORK_OF_ART"},
    {11, "LAW"},
    {12, "LANGUAGE"},
    {13, "DATE"},
    {14, "TIME"},
    {15, "PERCENT"},
    {16, "MONEY"},
    {17, "QUANTITY"},
    {18, "ORDINAL"},
    {19, "CARDINAL"},
};
constexpr LabelEntry kNlpNounType[] = {
    {1, "Clf"},
};
constexpr LabelEntry kNlpNumForm[] = {
    {1, "Word"},
    {2, "Digit"},
    {3, "Combi"},
    {4, "Roman"},
};
constexpr LabelEntry kNlpNumType[] = {
    {1, "Card"},
    {2, "Ord"},
    {3, "Mult"},
    {4, "Frac"},
    {5, "Sets"},
    {6, "Dist"},
    {7, "Range"},
};
// Labels are digit strings, not the enum names One, Two and Three.
constexpr LabelEntry kNlpNumValue[] = {
    {1, "1"},
    {2, "2"},
    {3, "3"},
};
constexpr LabelEntry kNlpNumber[] = {
    {1, "Sing"},
    {2, "Plur"},
    {3, "Dual"},
    {4, "Tri"},
    {5, "Pauc"},
    {6, "Grpa"},
    {7, "Grpl"},
    {8, "Inv"},
    {9, "Count"},
    {10, "Ptan"},
    {11, "Coll"},
};
// The label for 6 is two double-quote characters, escaped for the C++ literal. Many labels here
// are punctuation, so callers cannot assume labels are alphanumeric.
constexpr LabelEntry kNlpPartOfSpeechTag[] = {
    {1, "."},
    {2, ","},
    {3, "-LRB-"},
    {4, "-RRB-"},
    {5, "``"},
    {6, "\"\""},
    {7, "''"},
    {8, ":"},
    {9, "$"},
    {10, "#"},
    {11, "AFX"},
    {12, "CC"},
    {13, "CD"},
    {14, "DT"},
    {15, "EX"},
    {16, "FW"},
    {17, "HYPH"},
    {18, "IN"},
    {19, "JJ"},
    {20, "JJR"},
    {21, "JJS"},
    {22, "LS"},
    {23, "MD"},
    {24, "NIL"},
    {25, "NN"},
    {26, "NNP"},
    {27, "NNPS"},
    {28, "NNS"},
    {29, "PDT"},
    {30, "POS"},
    {31, "PRP"},
    {32, "PRP$"},
    {33, "RB"},
    {34, "RBR"},
    {35, "RBS"},
    {36, "RP"},
    {37, "TO"},
    {38, "UH"},
    {39, "VB"},
    {40, "VBD"},
    {41, "VBG"},
    {42, "VBN"},
    {43, "VBP"},
    {44, "VBZ"},
    {45, "WDT"},
    {46, "WP"},
    {47, "WP$"},
    {48, "WRB"},
    {49, "SP"},
    {50, "ADD"},
    {51, "NFP"},
    {52, "GW"},
    {53, "XX"},
    {54, "BES"},
    {55, "HVS"},
    {56, "_SP"},
};
constexpr LabelEntry kNlpPartType[] = {
    {1, "Mod"},
    {2, "Emp"},
    {3, "Inf"},
    {4, "Int"},
    {5, "Neg"},
    {6, "Res"},
    {7, "Vbp"},
};
constexpr LabelEntry kNlpPerson[] = {
    {1, "Person0"},
    {2, "Person1"},
    {3, "Person2"},
    {4, "Person3"},
    {5, "Person4"},
};
// Labels keep the Polarity prefix of the enum names, "PolarityNeg" and "PolarityPos", rather than
// a bare Neg and Pos.
constexpr LabelEntry kNlpPolarity[] = {
    {1, "PolarityNeg"},
    {2, "PolarityPos"},
};
constexpr LabelEntry kNlpPolite[] = {
    {1, "Infm"},
    {2, "Form"},
    {3, "Elev"},
    {4, "Humb"},
};
constexpr LabelEntry kNlpPronType[] = {
    {1, "Prs"},
    {2, "Rcp"},
    {3, "Art"},
    {4, "Int"},
    {5, "Rel"},
    {6, "Exc"},
    {7, "Dem"},
    {8, "Emp"},
    {9, "Tot"},
    {10, "Neg"},
    {11, "Ind"},
};
constexpr LabelEntry kNlpPunctSide[] = {
    {1, "Ini"},
    {2, "Fin"},
};
constexpr LabelEntry kNlpPunctType[] = {
    {1, "Peri"},
    {2, "Qest"},
    {3, "Excl"},
    {4, "Quot"},
    {5, "Brck"},
    {6, "Dash"},
    {7, "Comm"},
    {8, "Colo"},
    {9, "Semi"},
};
constexpr LabelEntry kNlpTense[] = {
    {1, "Past"},
    {2, "Pres"},
    {3, "Fut"},
    {4, "Imp"},
    {5, "Pqp"},
};
constexpr LabelEntry kNlpUniversalPartOfSpeech[] = {
    {1, "NOUN"},
    {2, "PROPN"},
    {3, "VERB"},
    {4, "ADJ"},
    {5, "ADV"},
    {6, "INTJ"},
    {7, "DET"},
    {8, "NUM"},
    {9, "PRON"},
    {10, "ADP"},
    {11, "CCONJ"},
    {12, "SCONJ"},
    {13, "AUX"},
    {14, "PART"},
    {15, "PUNCT"},
    {16, "SYM"},
    {17, "X"},
};
constexpr LabelEntry kNlpVerbForm[] = {
    {1, "Fin"},
    {2, "Inf"},
    {3, "Sup"},
    {4, "Part"},
    {5, "Conv"},
    {6, "Gdv"},
    {7, "Ger"},
    {8, "Vnoun"},
};
constexpr LabelEntry kNlpVoice[] = {
    {1, "Act"},
    {2, "Mid"},
    {3, "Rcp"},
    {4, "Pass"},
    {5, "Antip"},
    {6, "Lfoc"},
    {7, "Bfoc"},
    {8, "Dir"},
    {9, "Inv"},
    {10, "Cau"},
};

// One enum in the lookup: full_name is the fully qualified schema name used as the search key,
// outer_name is returned with each label, and entries views one of the tables above. outer_name is
// not unique: "Hint" names two rows, and "Number" names both morvenal.memory.Number and
// morvenal.nlp.Number.E, so only full_name identifies an enum.
struct EnumRow {
  std::string_view full_name;
  std::string_view outer_name;
  // A span over a constexpr array with static storage, so the span that enum_labels hands out
  // stays valid for the whole program.
  std::span<const LabelEntry> entries;
};

// Sorted by full name (byte order) for binary search.
constexpr EnumRow kEnums[] = {
    {"morvenal.api.v1.DomainPrefix.E", "DomainPrefix", kDomainPrefix},
    {"morvenal.api.v1.HyperBinaryProto.Hint", "Hint", kHyperBinaryProtoHint},
    {"morvenal.api.v1.HyperBinarySetProto.Hint", "Hint", kHyperBinarySetProtoHint},
    {"morvenal.api.v1.Prewired.E", "Prewired", kPrewired},
    {"morvenal.memory.Color", "Color", kMemoryColor},
    {"morvenal.memory.Number", "Number", kMemoryNumber},
    {"morvenal.memory.Shading", "Shading", kMemoryShading},
    {"morvenal.memory.Shape", "Shape", kMemoryShape},
    {"morvenal.nlp.Abbreviation.E", "Abbreviation", kNlpYesAt2},
    {"morvenal.nlp.AdpType.E", "AdpType", kNlpAdpType},
    {"morvenal.nlp.Animacy.E", "Animacy", kNlpAnimacy},
    {"morvenal.nlp.Aspect.E", "Aspect", kNlpAspect},
    {"morvenal.nlp.Case.E", "Case", kNlpCase},
    {"morvenal.nlp.Clusivity.E", "Clusivity", kNlpClusivity},
    {"morvenal.nlp.ConjType.E", "ConjType", kNlpConjType},
    {"morvenal.nlp.Definite.E", "Definite", kNlpDefinite},
    {"morvenal.nlp.Degree.E", "Degree", kNlpDegree},
    {"morvenal.nlp.DependencyLabel.E", "DependencyLabel", kNlpDependencyLabel},
    {"morvenal.nlp.Evident.E", "Evident", kNlpEvident},
    {"morvenal.nlp.Foreign.E", "Foreign", kNlpYesAt1},
    {"morvenal.nlp.Gender.E", "Gender", kNlpGender},
    {"morvenal.nlp.Language.E", "Language", kNlpLanguage},
    {"morvenal.nlp.Mood.E", "Mood", kNlpMood},
    {"morvenal.nlp.NamedEntityLabel.E", "NamedEntityLabel", kNlpNamedEntityLabel},
    {"morvenal.nlp.NounType.E", "NounType", kNlpNounType},
    {"morvenal.nlp.NumForm.E", "NumForm", kNlpNumForm},
    {"morvenal.nlp.NumType.E", "NumType", kNlpNumType},
    {"morvenal.nlp.NumValue.E", "NumValue", kNlpNumValue},
    {"morvenal.nlp.Number.E", "Number", kNlpNumber},
    {"morvenal.nlp.PartOfSpeechTag.E", "PartOfSpeechTag", kNlpPartOfSpeechTag},
    {"morvenal.nlp.PartType.E", "PartType", kNlpPartType},
    {"morvenal.nlp.Person.E", "Person", kNlpPerson},
    {"morvenal.nlp.Polarity.E", "Polarity", kNlpPolarity},
    {"morvenal.nlp.Polite.E", "Polite", kNlpPolite},
    {"morvenal.nlp.Possessive.E", "Possessive", kNlpYesAt1},
    {"morvenal.nlp.PronType.E", "PronType", kNlpPronType},
    {"morvenal.nlp.PunctSide.E", "PunctSide", kNlpPunctSide},
    {"morvenal.nlp.PunctType.E", "PunctType", kNlpPunctType},
    {"morvenal.nlp.Reflexive.E", "Reflexive", kNlpYesAt1},
    {"morvenal.nlp.Tense.E", "Tense", kNlpTense},
    {"morvenal.nlp.Typo.E", "Typo", kNlpYesAt2},
    {"morvenal.nlp.UniversalPartOfSpeech.E", "UniversalPartOfSpeech", kNlpUniversalPartOfSpeech},
    {"morvenal.nlp.VerbForm.E", "VerbForm", kNlpVerbForm},
    {"morvenal.nlp.Voice.E", "Voice", kNlpVoice},
};
// Pins the row count at 44, so adding or dropping a row fails to compile until this number is
// changed as well.
static_assert(std::size(kEnums) == 44);

// Uses strict <, so two rows with the same full name fail as surely as a row out of order.
// Comparison is by bytes, which puts uppercase before lowercase: "morvenal.nlp.NumValue.E"
// precedes "morvenal.nlp.Number.E" because 'V' (0x56) is below 'b' (0x62).
constexpr bool sorted_by_name() {
  for (size_t i = 1; i < std::size(kEnums); ++i)
    if (!(kEnums[i - 1].full_name < kEnums[i].full_name)) return false;
  return true;
}
// Evaluated at compile time, so a misplaced new row stops the build instead of making find_enum
// miss it at run time.
static_assert(sorted_by_name());

// Returns a pointer into kEnums, or nullptr; the caller never owns it.
const EnumRow* find_enum(std::string_view full_name) {
  // The comparator takes a row and then the searched name, the argument order std::lower_bound
  // uses, and yields the first row whose full name is not below the key.
  auto it = std::lower_bound(std::begin(kEnums), std::end(kEnums), full_name,
                             [](const EnumRow& row, std::string_view name) { return row.full_name < name; });
  // lower_bound lands on the insertion point when the name is absent, so equality must be checked.
  // "morvenal.nlp.Nu" lands on the NumForm row but does not match it, and an empty name lands on
  // the first row and fails the same way.
  if (it == std::end(kEnums) || it->full_name != full_name) return nullptr;
  return &*it;
}

}  // namespace

// Finds the enum by full name, then finds the value in its table with a second binary search, and
// returns the enum's outer name with the label. For example, ("morvenal.nlp.DependencyLabel.E",
// 200) gives "DependencyLabel" with "acl:relcl".
std::optional<EnumLabel> enum_label(std::string_view enum_full_name, int32_t value_number) {
  const EnumRow* row = find_enum(enum_full_name);
  // No table holds a negative value, so negative numbers return at once without a search. An
  // unknown enum name also gives nothing.
  if (row == nullptr || value_number < 0) return std::nullopt;
  auto it = std::lower_bound(row->entries.begin(), row->entries.end(), value_number,
                             [](const LabelEntry& e, int32_t v) { return e.value < v; });
  // A value that falls between two listed ones lands on the next larger entry, so the value itself
  // is compared too. DependencyLabel 150 lands on 200 and gives nothing, and 0 in any NLP enum
  // lands on its first entry, 1, and gives nothing.
  if (it == row->entries.end() || it->value != value_number) return std::nullopt;
  return EnumLabel{row->outer_name, it->label};
}

// Gives the whole table in ascending value order, or nothing for an unknown name. For NLP enums
// the table never contains 0, so Unknown is not among the listed labels.
std::optional<std::span<const LabelEntry>> enum_labels(std::string_view enum_full_name) {
  const EnumRow* row = find_enum(enum_full_name);
  if (row == nullptr) return std::nullopt;
  return row->entries;
}

}  // namespace morvenal::proto::proto_label
