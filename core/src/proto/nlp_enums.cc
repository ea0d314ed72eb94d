/*
 * Turns the int32 values of the NLP feature enums into the text names that debug texts print, and
 * gives nothing for a number no table lists. Each enum has one constant table of (value, name)
 * pairs, and each public function hands its table to find, which binary-searches it by value.
 * Tables may skip values, as kAbbreviation and kDependencyLabel do, so a value is not an index.
 * The search is correct only while every table stays sorted by ascending value with each value
 * once. Every table lists 0 as "Unknown".
 */
#include "proto/nlp_enums.h"

#include <algorithm>

namespace morvenal::proto::nlp {
namespace {

// One listed value of an enum and its text name; the tables below hold these in ascending value
// order, the order find depends on.
struct NameEntry {
  int32_t value;
  std::string_view name;
};

// Binary search for n in a table sorted by value: lower_bound returns the first entry whose value
// is not less than n, so a hit still needs an exact match. For kAbbreviation and n = 1 the search
// stops at {2, "Yes"}, whose value differs, so the result is nothing; for n = 2 it is "Yes".
template <size_t N>
std::optional<std::string_view> find(const NameEntry (&table)[N], int32_t n) {
  // The comparator takes the table entry first and the searched value second, the argument order
  // lower_bound uses for its predicate.
  auto it = std::lower_bound(std::begin(table), std::end(table), n,
                             [](const NameEntry& e, int32_t v) { return e.value < v; });
  // Two ways to miss: reaching the end, as for any n above the largest value (n = 3 in
  // kAbbreviation), or stopping on a larger value, as for n inside a gap or a negative n, which
  // lands on the {0, "Unknown"} entry.
  if (it == std::end(table) || it->value != n) return std::nullopt;
  // The view refers to a string literal in a constexpr table, so it stays valid for the whole
  // program.
  return it->name;
}

// Value 1 is not listed, so it gives nothing, and "Yes" is 2; kTypo has the same layout, while
// kForeign, kPossessive and kReflexive put "Yes" at 1.
constexpr NameEntry kAbbreviation[] = {{0, "Unknown"}, {2, "Yes"}};
constexpr NameEntry kAdpType[] = {{0, "Unknown"}, {1, "Prep"}, {2, "Post"}, {3, "Circ"}, {4, "Voc"}};
constexpr NameEntry kAnimacy[] = {{0, "Unknown"}, {1, "Anim"}, {2, "Inan"}, {3, "Hum"}, {4, "Nhum"}};
constexpr NameEntry kAspect[] = {{0, "Unknown"}, {1, "Imp"}, {2, "Perf"}, {3, "Prosp"}, {4, "Prog"}, {5, "Hab"}, {6, "Iter"}};
// Values run without gaps from 0 to 37, so any n from 38 up reaches the end of the table and gives
// nothing.
constexpr NameEntry kCase[] = {{0, "Unknown"}, {1, "Nom"}, {2, "Acc"}, {3, "Abs"}, {4, "Erg"}, {5, "Dat"}, {6, "Gen"}, {7, "Voc"}, {8, "Ins"}, {9, "Par"}, {10, "Dis"}, {11, "Ess"}, {12, "Tra"}, {13, "Com"}, {14, "Abe"}, {15, "Cau"}, {16, "Ben"}, {17, "Cns"}, {18, "Cmp"}, {19, "Equ"}, {20, "Loc"}, {21, "Lat"}, {22, "Ter"}, {23, "Ine"}, {24, "Ill"}, {25, "Ela"}, {26, "Add"}, {27, "Ade"}, {28, "All"}, {29, "Abl"}, {30, "Sup"}, {31, "Spl"}, {32, "Del"}, {33, "Sub"}, {34, "Sbl"}, {35, "Sbe3"}, {36, "Per"}, {37, "Tem"}};
constexpr NameEntry kClusivity[] = {{0, "Unknown"}, {1, "Inclusive"}, {2, "Exclusive"}};
constexpr NameEntry kConjType[] = {{0, "Unknown"}, {1, "Comp"}, {2, "Oper"}};
constexpr NameEntry kDefinite[] = {{0, "Unknown"}, {1, "Ind"}, {2, "Spec"}, {3, "Def"}, {4, "Cons"}, {5, "Com"}};
constexpr NameEntry kDegree[] = {{0, "Unknown"}, {1, "Pos"}, {2, "Equ"}, {3, "Cmp"}, {4, "Sup"}, {5, "Abs"}, {6, "Dim"}, {7, "Aug"}};
// Three runs of values: 0 to 37, 100 to 117 and 200 to 257. A number between runs, such as 50,
// makes lower_bound stop on {100, "AltAcomp"}, whose value differs, so it gives nothing. New
// entries must keep the ascending order, or the search can miss them.
constexpr NameEntry kDependencyLabel[] = {{0, "Unknown"}, {1, "Nsubj"}, {2, "Obj"}, {3, "Iobj"}, {4, "Csubj"}, {5, "Ccomp"}, {6, "Xcomp"}, {7, "Obl"}, {8, "Vocative"}, {9, "Expl"}, {10, "Dislocated"}, {11, "Advcl"}, {12, "Advmod"}, {13, "Discourse"}, {14, "Aux"}, {15, "Cop"}, {16, "Mark"}, {17, "Nmod"}, {18, "Appos"}, {19, "Nummod"}, {20, "Acl"}, {21, "Amod"}, {22, "Det"}, {23, "Clf"}, {24, "Case"}, {25, "Conj"}, {26, "Cc"}, {27, "Fixed"}, {28, "Flat"}, {29, "Compound"}, {30, "List"}, {31, "Parataxis"}, {32, "Orphan"}, {33, "Goeswith"}, {34, "Reparandum"}, {35, "Punct"}, {36, "Root"}, {37, "Dep"}, {100, "AltAcomp"}, {101, "AltAgent"}, {102, "AltAttr"}, {103, "AltCsubjpass"}, {104, "AltIntj"}, {105, "AltMeta"}, {106, "AltNeg"}, {107, "AltNpmod"}, {108, "AltOprd"}, {109, "AltDobj"}, {110, "AltPcomp"}, {111, "AltPobj"}, {112, "AltPoss"}, {113, "AltPreconj"}, {114, "AltPredet"}, {115, "AltPrep"}, {116, "AltPrt"}, {117, "AltQuantmod"}, {200, "AclRelcl"}, {201, "AdvclRelcl"}, {202, "AdvmodEmph"}, {203, "AdvmodLmod"}, {204, "AuxPass"}, {205, "CcPreconj"}, {206, "CompoundDir"}, {207, "CompoundLvc"}, {208, "CompoundPrt"}, {209, "CompoundRedup"}, {210, "CompoundSvc"}, {211, "CsubjOuter"}, {212, "CsubjPass"}, {213, "DetPredet"}, {214, "DetNumgov"}, {215, "DetNummod"}, {216, "DetPoss"}, {217, "ExplImpers"}, {218, "ExplPass"}, {219, "ExplPv"}, {220, "FlatForeign"}, {221, "FlatName"}, {222, "NmodPoss"}, {223, "NmodTmod"}, {224, "NmodUnmarked"}, {225, "NsubjOuter"}, {226, "NsubjPass"}, {227, "NummodGov"}, {228, "OblAgent"}, {229, "OblArg"}, {230, "OblLmod"}, {231, "OblUnmarked"}, {232, "OblPatient"}, {233, "DislocatedVo"}, {234, "AdvmodDf"}, {235, "DiscourseSp"}, {236, "MarkAdv"}, {237, "MarkRel"}, {238, "CaseLoc"}, {239, "CompoundExt"}, {240, "CompoundVo"}, {241, "CompoundVv"}, {242, "NsubjCaus"}, {243, "ObjAgent"}, {244, "ObjLvc"}, {245, "IbojAgent"}, {246, "CcompObj"}, {247, "CcompObl"}, {248, "CcompPred"}, {249, "XcompObj"}, {250, "XcompPred"}, {251, "OblMod"}, {252, "ExplComp"}, {253, "ExplSubj"}, {254, "AdvclCleft"}, {255, "AuxCaus"}, {256, "AuxTense"}, {257, "DepComp"}};
constexpr NameEntry kEvident[] = {{0, "Unknown"}, {1, "Fh"}, {2, "Nfh"}};
constexpr NameEntry kForeign[] = {{0, "Unknown"}, {1, "Yes"}};
constexpr NameEntry kGender[] = {{0, "Unknown"}, {1, "Masc"}, {2, "Fem"}, {3, "Neut"}, {4, "Com"}};
// Values 1 to 5; any larger number reaches the end of the table and gives nothing.
constexpr NameEntry kLanguage[] = {{0, "Unknown"}, {1, "English"}, {2, "Chinese"}, {3, "French"}, {4, "Spanish"}, {5, "Japanese"}};
constexpr NameEntry kMood[] = {{0, "Unknown"}, {1, "Ind"}, {2, "Imp"}, {3, "Cnd"}, {4, "Pot"}, {5, "Sub"}, {6, "Jus"}, {7, "Prp"}, {8, "Qot"}, {9, "Opt"}, {10, "Des"}, {11, "Nec"}, {12, "Int"}, {13, "Irr"}, {14, "Adm"}};
// "Facility" and "Fac" are separate values, 3 and 4, and each gives only its own name.
constexpr NameEntry kNamedEntityLabel[] = {{0, "Unknown"}, {1, "Person"}, {2, "Norp"}, {3, "Facility"}, {4, "Fac"}, {5, "Org"}, {6, "Gpe"}, {7, "Loc"}, {8, "Product"}, {9, "Event"}, {10, "WorkOfArt"}, {11, "Law"}, {12, "Language"}, {13, "Date"}, {14, "Time"}, {15, "Percent"}, {16, "Money"}, {17, "Quantity"}, {18, "Ordinal"}, {19, "Cardinal"}};
constexpr NameEntry kNounType[] = {{0, "Unknown"}, {1, "Clf"}};
constexpr NameEntry kNumForm[] = {{0, "Unknown"}, {1, "Word"}, {2, "Digit"}, {3, "Combi"}, {4, "Roman"}};
constexpr NameEntry kNumType[] = {{0, "Unknown"}, {1, "Card"}, {2, "Ord"}, {3, "Mult"}, {4, "Frac"}, {5, "Sets"}, {6, "Dist"}, {7, "Range"}};
// Only values up to 3 are listed, so 4 gives nothing.
constexpr NameEntry kNumValue[] = {{0, "Unknown"}, {1, "One"}, {2, "Two"}, {3, "Three"}};
constexpr NameEntry kNumber[] = {{0, "Unknown"}, {1, "Sing"}, {2, "Plur"}, {3, "Dual"}, {4, "Tri"}, {5, "Pauc"}, {6, "Grpa"}, {7, "Grpl"}, {8, "Inv"}, {9, "Count"}, {10, "Ptan"}, {11, "Coll"}};
constexpr NameEntry kPartOfSpeechTag[] = {{0, "Unknown"}, {1, "Period"}, {2, "Comma"}, {3, "Lrb"}, {4, "Rrb"}, {5, "Backticks"}, {6, "DoubleQuotes"}, {7, "Apostrophes"}, {8, "Colon"}, {9, "Dollar"}, {10, "NumberSign"}, {11, "Afx"}, {12, "Cc"}, {13, "Cd"}, {14, "Dt"}, {15, "Ex"}, {16, "Fw"}, {17, "Hyph"}, {18, "In"}, {19, "Jj"}, {20, "Jjr"}, {21, "Jjs"}, {22, "Ls"}, {23, "Md"}, {24, "Nil"}, {25, "Nn"}, {26, "Nnp"}, {27, "Nnps"}, {28, "Nns"}, {29, "Pdt"}, {30, "Pos"}, {31, "Prp"}, {32, "PrpDollar"}, {33, "Rb"}, {34, "Rbr"}, {35, "Rbs"}, {36, "Rp"}, {37, "To"}, {38, "Uh"}, {39, "Vb"}, {40, "Vbd"}, {41, "Vbg"}, {42, "Vbn"}, {43, "Vbp"}, {44, "Vbz"}, {45, "Wdt"}, {46, "Wp"}, {47, "WpDollar"}, {48, "Wrb"}, {49, "Sp"}, {50, "Add"}, {51, "Nfp"}, {52, "Gw"}, {53, "Xx"}, {54, "Bes"}, {55, "Hvs"}, {56, "UnderscoreSp"}};
constexpr NameEntry kPartType[] = {{0, "Unknown"}, {1, "Mod"}, {2, "Emp"}, {3, "Inf"}, {4, "Int"}, {5, "Neg"}, {6, "Res"}, {7, "Vbp"}};
// Names are offset by one from values: 1 gives "Person0" and 5 gives "Person4".
constexpr NameEntry kPerson[] = {{0, "Unknown"}, {1, "Person0"}, {2, "Person1"}, {3, "Person2"}, {4, "Person3"}, {5, "Person4"}};
constexpr NameEntry kPolarity[] = {{0, "Unknown"}, {1, "PolarityNeg"}, {2, "PolarityPos"}};
constexpr NameEntry kPolite[] = {{0, "Unknown"}, {1, "Infm"}, {2, "Form"}, {3, "Elev"}, {4, "Humb"}};
constexpr NameEntry kPossessive[] = {{0, "Unknown"}, {1, "Yes"}};
constexpr NameEntry kPronType[] = {{0, "Unknown"}, {1, "Prs"}, {2, "Rcp"}, {3, "Art"}, {4, "Int"}, {5, "Rel"}, {6, "Exc"}, {7, "Dem"}, {8, "Emp"}, {9, "Tot"}, {10, "Neg"}, {11, "Ind"}};
constexpr NameEntry kPunctSide[] = {{0, "Unknown"}, {1, "Ini"}, {2, "Fin"}};
constexpr NameEntry kPunctType[] = {{0, "Unknown"}, {1, "Peri"}, {2, "Qest"}, {3, "Excl"}, {4, "Quot"}, {5, "Brck"}, {6, "Dash"}, {7, "Comm"}, {8, "Colo"}, {9, "Semi"}};
constexpr NameEntry kReflexive[] = {{0, "Unknown"}, {1, "Yes"}};
// "Imp" is 4 here, while kAspect has it at 1 and kMood at 2, so a name is meaningful only within
// its own table.
constexpr NameEntry kTense[] = {{0, "Unknown"}, {1, "Past"}, {2, "Pres"}, {3, "Fut"}, {4, "Imp"}, {5, "Pqp"}};
constexpr NameEntry kTypo[] = {{0, "Unknown"}, {2, "Yes"}};
constexpr NameEntry kUniversalPartOfSpeech[] = {{0, "Unknown"}, {1, "Noun"}, {2, "Propn"}, {3, "Verb"}, {4, "Adj"}, {5, "Adv"}, {6, "Intj"}, {7, "Det"}, {8, "Num"}, {9, "Pron"}, {10, "Adp"}, {11, "Cconj"}, {12, "Sconj"}, {13, "Aux"}, {14, "Part"}, {15, "Punct"}, {16, "Sym"}, {17, "X"}};
constexpr NameEntry kVerbForm[] = {{0, "Unknown"}, {1, "Fin"}, {2, "Inf"}, {3, "Sup"}, {4, "Part"}, {5, "Conv"}, {6, "Gdv"}, {7, "Ger"}, {8, "Vnoun"}};
constexpr NameEntry kVoice[] = {{0, "Unknown"}, {1, "Act"}, {2, "Mid"}, {3, "Rcp"}, {4, "Pass"}, {5, "Antip"}, {6, "Lfoc"}, {7, "Bfoc"}, {8, "Dir"}, {9, "Inv"}, {10, "Cau"}};

}  // namespace

// Each function searches exactly one table. A number from one enum passed to another enum's
// function returns that table's name for the same number, not an error.
std::optional<std::string_view> abbreviation_debug_name(int32_t n) { return find(kAbbreviation, n); }
std::optional<std::string_view> adp_type_debug_name(int32_t n) { return find(kAdpType, n); }
std::optional<std::string_view> animacy_debug_name(int32_t n) { return find(kAnimacy, n); }
std::optional<std::string_view> aspect_debug_name(int32_t n) { return find(kAspect, n); }
std::optional<std::string_view> case_debug_name(int32_t n) { return find(kCase, n); }
std::optional<std::string_view> clusivity_debug_name(int32_t n) { return find(kClusivity, n); }
std::optional<std::string_view> conj_type_debug_name(int32_t n) { return find(kConjType, n); }
std::optional<std::string_view> definite_debug_name(int32_t n) { return find(kDefinite, n); }
std::optional<std::string_view> degree_debug_name(int32_t n) { return find(kDegree, n); }
// Returns nothing for any number in the gaps 38 to 99 and 118 to 199, and above 257.
std::optional<std::string_view> dependency_label_debug_name(int32_t n) { return find(kDependencyLabel, n); }
std::optional<std::string_view> evident_debug_name(int32_t n) { return find(kEvident, n); }
std::optional<std::string_view> foreign_debug_name(int32_t n) { return find(kForeign, n); }
std::optional<std::string_view> gender_debug_name(int32_t n) { return find(kGender, n); }
std::optional<std::string_view> language_debug_name(int32_t n) { return find(kLanguage, n); }
std::optional<std::string_view> mood_debug_name(int32_t n) { return find(kMood, n); }
std::optional<std::string_view> named_entity_label_debug_name(int32_t n) { return find(kNamedEntityLabel, n); }
std::optional<std::string_view> noun_type_debug_name(int32_t n) { return find(kNounType, n); }
std::optional<std::string_view> num_form_debug_name(int32_t n) { return find(kNumForm, n); }
std::optional<std::string_view> num_type_debug_name(int32_t n) { return find(kNumType, n); }
std::optional<std::string_view> num_value_debug_name(int32_t n) { return find(kNumValue, n); }
std::optional<std::string_view> number_debug_name(int32_t n) { return find(kNumber, n); }
std::optional<std::string_view> part_of_speech_tag_debug_name(int32_t n) { return find(kPartOfSpeechTag, n); }
std::optional<std::string_view> part_type_debug_name(int32_t n) { return find(kPartType, n); }
std::optional<std::string_view> person_debug_name(int32_t n) { return find(kPerson, n); }
std::optional<std::string_view> polarity_debug_name(int32_t n) { return find(kPolarity, n); }
std::optional<std::string_view> polite_debug_name(int32_t n) { return find(kPolite, n); }
std::optional<std::string_view> possessive_debug_name(int32_t n) { return find(kPossessive, n); }
std::optional<std::string_view> pron_type_debug_name(int32_t n) { return find(kPronType, n); }
std::optional<std::string_view> punct_side_debug_name(int32_t n) { return find(kPunctSide, n); }
std::optional<std::string_view> punct_type_debug_name(int32_t n) { return find(kPunctType, n); }
std::optional<std::string_view> reflexive_debug_name(int32_t n) { return find(kReflexive, n); }
std::optional<std::string_view> tense_debug_name(int32_t n) { return find(kTense, n); }
// Returns nothing for 1, as abbreviation_debug_name does.
std::optional<std::string_view> typo_debug_name(int32_t n) { return find(kTypo, n); }
std::optional<std::string_view> universal_part_of_speech_debug_name(int32_t n) { return find(kUniversalPartOfSpeech, n); }
std::optional<std::string_view> verb_form_debug_name(int32_t n) { return find(kVerbForm, n); }
// Like the others, accepts any int32 and returns nothing, rather than failing, for numbers the
// table lacks, negatives included.
std::optional<std::string_view> voice_debug_name(int32_t n) { return find(kVoice, n); }

}  // namespace morvenal::proto::nlp
