// The enums of the NLP schema (`morvenal.nlp`), one C++ enum per wrapper message `X.E`. Fields
// hold plain int32 values (enums are open on the wire); these names are for code that builds or
// tests values. Labels of the values: proto/proto_label.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvenal::proto::nlp {

// Numbers are wire values and must agree entry for entry with the tables in proto/proto_label.cc.
// Here Yes is 2 and nothing is 1, so a field holding 1 still casts to Abbreviation but has no
// debug name and no label. Typo is numbered the same way, while Foreign, Possessive and Reflexive
// put Yes at 1.
enum class Abbreviation : int32_t {
  Unknown = 0,
  Yes = 2,
};

// Scoped enums keep apart names that recur across schemas, such as Voc here and in Case, or Imp in
// Aspect, Mood and Tense. With int32_t as the underlying type, a static_cast between these and the
// int32 message fields keeps every value, listed or not.
enum class AdpType : int32_t {
  Unknown = 0,
  Prep = 1,
  Post = 2,
  Circ = 3,
  Voc = 4,
};

// Unknown is 0 in every enum, which is the value every enum field in nlp_messages.h starts with,
// so an unset field reads as Unknown. The label tables have no entry for 0, so a label lookup on
// such a field returns nothing.
enum class Animacy : int32_t {
  Unknown = 0,
  Anim = 1,
  Inan = 2,
  Hum = 3,
  Nhum = 4,
};

enum class Aspect : int32_t {
  Unknown = 0,
  Imp = 1,
  Perf = 2,
  Prosp = 3,
  Prog = 4,
  Hab = 5,
  Iter = 6,
};

// Values run from 1 to 37 with no gap, in the same order as kNlpCase, whose labels equal these
// names; e.g. Nom is 1 with label "Nom" and Tem is 37 with label "Tem".
enum class Case : int32_t {
  Unknown = 0,
  Nom = 1,
  Acc = 2,
  Abs = 3,
  Erg = 4,
  Dat = 5,
  Gen = 6,
  Voc = 7,
  Ins = 8,
  Par = 9,
  Dis = 10,
  Ess = 11,
  Tra = 12,
  Com = 13,
  Abe = 14,
  Cau = 15,
  Ben = 16,
  Cns = 17,
  Cmp = 18,
  Equ = 19,
  Loc = 20,
  Lat = 21,
  Ter = 22,
  Ine = 23,
  Ill = 24,
  Ela = 25,
  Add = 26,
  Ade = 27,
  All = 28,
  Abl = 29,
  Sup = 30,
  Spl = 31,
  Del = 32,
  Sub = 33,
  Sbl = 34,
  Sbe3 = 35,
  Per = 36,
  Tem = 37,
};

enum class Clusivity : int32_t {
  Unknown = 0,
  Inclusive = 1,
  Exclusive = 2,
};

enum class ConjType : int32_t {
  Unknown = 0,
  Comp = 1,
  Oper = 2,
};

enum class Definite : int32_t {
  Unknown = 0,
  Ind = 1,
  Spec = 2,
  Def = 3,
  Cons = 4,
  Com = 5,
};

enum class Degree : int32_t {
  Unknown = 0,
  Pos = 1,
  Equ = 2,
  Cmp = 3,
  Sup = 4,
  Abs = 5,
  Dim = 6,
  Aug = 7,
};

// Numbers fall in three blocks: 1 to 37 for single relations, 100 to 117 for the Alt names, and
// 200 to 257 for relation and subtype pairs such as AclRelcl, which is 200 and labelled
// "acl:relcl". Numbers between the blocks, such as 38 or 150, have no name or label.
// FeatsProto::deprel holds these numbers and FeatsProto encodings are hashed, so changing any
// number here changes those hashes.
enum class DependencyLabel : int32_t {
  Unknown = 0,
  Nsubj = 1,
  Obj = 2,
  Iobj = 3,
  Csubj = 4,
  Ccomp = 5,
  Xcomp = 6,
  Obl = 7,
  Vocative = 8,
  Expl = 9,
  Dislocated = 10,
  Advcl = 11,
  Advmod = 12,
  Discourse = 13,
  Aux = 14,
  Cop = 15,
  Mark = 16,
  Nmod = 17,
  Appos = 18,
  Nummod = 19,
  Acl = 20,
  Amod = 21,
  Det = 22,
  Clf = 23,
  Case = 24,
  Conj = 25,
  Cc = 26,
  Fixed = 27,
  Flat = 28,
  Compound = 29,
  List = 30,
  Parataxis = 31,
  Orphan = 32,
  Goeswith = 33,
  Reparandum = 34,
  Punct = 35,
  Root = 36,
  Dep = 37,
  // In the label table these carry a shared escaped prefix before the lowercase relation name, so
  // AltDobj (109) and Obj (2) get different labels.
  AltAcomp = 100,
  AltAgent = 101,
  AltAttr = 102,
  AltCsubjpass = 103,
  AltIntj = 104,
  AltMeta = 105,
  AltNeg = 106,
  AltNpmod = 107,
  AltOprd = 108,
  AltDobj = 109,
  AltPcomp = 110,
  AltPobj = 111,
  AltPoss = 112,
  AltPreconj = 113,
  AltPredet = 114,
  AltPrep = 115,
  AltPrt = 116,
  AltQuantmod = 117,
  // Pairs are numbered densely in listed order, not grouped by relation: the advmod pairs are
  // AdvmodEmph 202, AdvmodLmod 203 and AdvmodDf 234, so a range test cannot pick out the subtypes
  // of one relation.
  AclRelcl = 200,
  AdvclRelcl = 201,
  AdvmodEmph = 202,
  AdvmodLmod = 203,
  AuxPass = 204,
  CcPreconj = 205,
  CompoundDir = 206,
  CompoundLvc = 207,
  CompoundPrt = 208,
  CompoundRedup = 209,
  CompoundSvc = 210,
  CsubjOuter = 211,
  CsubjPass = 212,
  DetPredet = 213,
  DetNumgov = 214,
  DetNummod = 215,
  DetPoss = 216,
  ExplImpers = 217,
  ExplPass = 218,
  ExplPv = 219,
  FlatForeign = 220,
  FlatName = 221,
  NmodPoss = 222,
  NmodTmod = 223,
  NmodUnmarked = 224,
  NsubjOuter = 225,
  NsubjPass = 226,
  NummodGov = 227,
  OblAgent = 228,
  OblArg = 229,
  OblLmod = 230,
  OblUnmarked = 231,
  OblPatient = 232,
  DislocatedVo = 233,
  AdvmodDf = 234,
  DiscourseSp = 235,
  MarkAdv = 236,
  MarkRel = 237,
  CaseLoc = 238,
  CompoundExt = 239,
  CompoundVo = 240,
  CompoundVv = 241,
  NsubjCaus = 242,
  ObjAgent = 243,
  ObjLvc = 244,
  IbojAgent = 245,
  CcompObj = 246,
  CcompObl = 247,
  CcompPred = 248,
  XcompObj = 249,
  XcompPred = 250,
  OblMod = 251,
  ExplComp = 252,
  ExplSubj = 253,
  AdvclCleft = 254,
  AuxCaus = 255,
  AuxTense = 256,
  DepComp = 257,
};

enum class Evident : int32_t {
  Unknown = 0,
  Fh = 1,
  Nfh = 2,
};

enum class Foreign : int32_t {
  Unknown = 0,
  Yes = 1,
};

enum class Gender : int32_t {
  Unknown = 0,
  Masc = 1,
  Fem = 2,
  Neut = 3,
  Com = 4,
};

// SentenceProto::lang holds these numbers. The label table names them by two-letter code, so
// French (3) is labelled "fr".
enum class Language : int32_t {
  Unknown = 0,
  English = 1,
  Chinese = 2,
  French = 3,
  Spanish = 4,
  Japanese = 5,
};

enum class Mood : int32_t {
  Unknown = 0,
  Ind = 1,
  Imp = 2,
  Cnd = 3,
  Pot = 4,
  Sub = 5,
  Jus = 6,
  Prp = 7,
  Qot = 8,
  Opt = 9,
  Des = 10,
  Nec = 11,
  Int = 12,
  Irr = 13,
  Adm = 14,
};

// Facility (3) and Fac (4) are separate values labelled "FACILITY" and "FAC". An entity whose ner
// is one of them therefore neither compares nor hashes equal to one tagged with the other.
enum class NamedEntityLabel : int32_t {
  Unknown = 0,
  Person = 1,
  Norp = 2,
  Facility = 3,
  Fac = 4,
  Org = 5,
  Gpe = 6,
  Loc = 7,
  Product = 8,
  Event = 9,
  WorkOfArt = 10,
  Law = 11,
  Language = 12,
  Date = 13,
  Time = 14,
  Percent = 15,
  Money = 16,
  Quantity = 17,
  Ordinal = 18,
  Cardinal = 19,
};

enum class NounType : int32_t {
  Unknown = 0,
  Clf = 1,
};

enum class NumForm : int32_t {
  Unknown = 0,
  Word = 1,
  Digit = 2,
  Combi = 3,
  Roman = 4,
};

enum class NumType : int32_t {
  Unknown = 0,
  Card = 1,
  Ord = 2,
  Mult = 3,
  Frac = 4,
  Sets = 5,
  Dist = 6,
  Range = 7,
};

// The labels are the digits "1" to "3", one per value. A field holding 4 has neither a name nor a
// label.
enum class NumValue : int32_t {
  Unknown = 0,
  One = 1,
  Two = 2,
  Three = 3,
};

enum class Number : int32_t {
  Unknown = 0,
  Sing = 1,
  Plur = 2,
  Dual = 3,
  Tri = 4,
  Pauc = 5,
  Grpa = 6,
  Grpl = 7,
  Inv = 8,
  Count = 9,
  Ptan = 10,
  Coll = 11,
};

// Names spell out bracket and symbol tags whose labels are the symbols themselves: Lrb (3) is
// "-LRB-", Dollar (9) is "$" and PrpDollar (32) is "PRP$". Sp (49) and UnderscoreSp (56) are
// distinct tags labelled "SP" and "_SP".
enum class PartOfSpeechTag : int32_t {
  Unknown = 0,
  Period = 1,
  Comma = 2,
  Lrb = 3,
  Rrb = 4,
  Backticks = 5,
  DoubleQuotes = 6,
  Apostrophes = 7,
  Colon = 8,
  Dollar = 9,
  NumberSign = 10,
  Afx = 11,
  Cc = 12,
  Cd = 13,
  Dt = 14,
  Ex = 15,
  Fw = 16,
  Hyph = 17,
  In = 18,
  Jj = 19,
  Jjr = 20,
  Jjs = 21,
  Ls = 22,
  Md = 23,
  Nil = 24,
  Nn = 25,
  Nnp = 26,
  Nnps = 27,
  Nns = 28,
  Pdt = 29,
  Pos = 30,
  Prp = 31,
  PrpDollar = 32,
  Rb = 33,
  Rbr = 34,
  Rbs = 35,
  Rp = 36,
  To = 37,
  Uh = 38,
  Vb = 39,
  Vbd = 40,
  Vbg = 41,
  Vbn = 42,
  Vbp = 43,
  Vbz = 44,
  Wdt = 45,
  Wp = 46,
  WpDollar = 47,
  Wrb = 48,
  Sp = 49,
  Add = 50,
  Nfp = 51,
  Gw = 52,
  Xx = 53,
  Bes = 54,
  Hvs = 55,
  UnderscoreSp = 56,
};

enum class PartType : int32_t {
  Unknown = 0,
  Mod = 1,
  Emp = 2,
  Inf = 3,
  Int = 4,
  Neg = 5,
  Res = 6,
  Vbp = 7,
};

// Each number is one above the digit in the name because 0 is Unknown: Person0 is 1 and Person3 is
// 4. The labels repeat the names, so a field holding 4 is labelled "Person3".
enum class Person : int32_t {
  Unknown = 0,
  Person0 = 1,
  Person1 = 2,
  Person2 = 3,
  Person3 = 4,
  Person4 = 5,
};

enum class Polarity : int32_t {
  Unknown = 0,
  PolarityNeg = 1,
  PolarityPos = 2,
};

enum class Polite : int32_t {
  Unknown = 0,
  Infm = 1,
  Form = 2,
  Elev = 3,
  Humb = 4,
};

enum class Possessive : int32_t {
  Unknown = 0,
  Yes = 1,
};

enum class PronType : int32_t {
  Unknown = 0,
  Prs = 1,
  Rcp = 2,
  Art = 3,
  Int = 4,
  Rel = 5,
  Exc = 6,
  Dem = 7,
  Emp = 8,
  Tot = 9,
  Neg = 10,
  Ind = 11,
};

enum class PunctSide : int32_t {
  Unknown = 0,
  Ini = 1,
  Fin = 2,
};

enum class PunctType : int32_t {
  Unknown = 0,
  Peri = 1,
  Qest = 2,
  Excl = 3,
  Quot = 4,
  Brck = 5,
  Dash = 6,
  Comm = 7,
  Colo = 8,
  Semi = 9,
};

enum class Reflexive : int32_t {
  Unknown = 0,
  Yes = 1,
};

enum class Tense : int32_t {
  Unknown = 0,
  Past = 1,
  Pres = 2,
  Fut = 3,
  Imp = 4,
  Pqp = 5,
};

enum class Typo : int32_t {
  Unknown = 0,
  Yes = 2,
};

enum class UniversalPartOfSpeech : int32_t {
  Unknown = 0,
  Noun = 1,
  Propn = 2,
  Verb = 3,
  Adj = 4,
  Adv = 5,
  Intj = 6,
  Det = 7,
  Num = 8,
  Pron = 9,
  Adp = 10,
  Cconj = 11,
  Sconj = 12,
  Aux = 13,
  Part = 14,
  Punct = 15,
  Sym = 16,
  X = 17,
};

enum class VerbForm : int32_t {
  Unknown = 0,
  Fin = 1,
  Inf = 2,
  Sup = 3,
  Part = 4,
  Conv = 5,
  Gdv = 6,
  Ger = 7,
  Vnoun = 8,
};

enum class Voice : int32_t {
  Unknown = 0,
  Act = 1,
  Mid = 2,
  Rcp = 3,
  Pass = 4,
  Antip = 5,
  Lfoc = 6,
  Bfoc = 7,
  Dir = 8,
  Inv = 9,
  Cau = 10,
};


// Text names of the values, as debug texts print them ("Nom"; "Unknown" for 0); nothing for a
// number that is not a listed value.
std::optional<std::string_view> abbreviation_debug_name(int32_t n);
// Each function here keeps the contract stated above for the enum of the same name. For example,
// case_debug_name(37) gives a name and case_debug_name(38) gives nothing, since Case ends at Tem,
// 37.
std::optional<std::string_view> adp_type_debug_name(int32_t n);
std::optional<std::string_view> animacy_debug_name(int32_t n);
std::optional<std::string_view> aspect_debug_name(int32_t n);
std::optional<std::string_view> case_debug_name(int32_t n);
std::optional<std::string_view> clusivity_debug_name(int32_t n);
std::optional<std::string_view> conj_type_debug_name(int32_t n);
std::optional<std::string_view> definite_debug_name(int32_t n);
std::optional<std::string_view> degree_debug_name(int32_t n);
std::optional<std::string_view> dependency_label_debug_name(int32_t n);
std::optional<std::string_view> evident_debug_name(int32_t n);
std::optional<std::string_view> foreign_debug_name(int32_t n);
std::optional<std::string_view> gender_debug_name(int32_t n);
std::optional<std::string_view> language_debug_name(int32_t n);
std::optional<std::string_view> mood_debug_name(int32_t n);
std::optional<std::string_view> named_entity_label_debug_name(int32_t n);
std::optional<std::string_view> noun_type_debug_name(int32_t n);
std::optional<std::string_view> num_form_debug_name(int32_t n);
std::optional<std::string_view> num_type_debug_name(int32_t n);
std::optional<std::string_view> num_value_debug_name(int32_t n);
std::optional<std::string_view> number_debug_name(int32_t n);
std::optional<std::string_view> part_of_speech_tag_debug_name(int32_t n);
std::optional<std::string_view> part_type_debug_name(int32_t n);
std::optional<std::string_view> person_debug_name(int32_t n);
std::optional<std::string_view> polarity_debug_name(int32_t n);
std::optional<std::string_view> polite_debug_name(int32_t n);
std::optional<std::string_view> possessive_debug_name(int32_t n);
std::optional<std::string_view> pron_type_debug_name(int32_t n);
std::optional<std::string_view> punct_side_debug_name(int32_t n);
std::optional<std::string_view> punct_type_debug_name(int32_t n);
std::optional<std::string_view> reflexive_debug_name(int32_t n);
std::optional<std::string_view> tense_debug_name(int32_t n);
std::optional<std::string_view> typo_debug_name(int32_t n);
std::optional<std::string_view> universal_part_of_speech_debug_name(int32_t n);
std::optional<std::string_view> verb_form_debug_name(int32_t n);
std::optional<std::string_view> voice_debug_name(int32_t n);

}  // namespace morvenal::proto::nlp
