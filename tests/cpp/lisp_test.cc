// The Lisp interpreter over both stores: environment set-up, cons cells, reader and printer,
// evaluator, the bounds that keep every input finite, and reads the store cannot answer.
#include <gtest/gtest.h>
#include <rocksdb/db.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lisp/src/cons.h"
#include "lisp/src/evaluator.h"
#include "lisp/src/limits.h"
#include "lisp/src/lisp_env.h"
#include "lisp/src/printer.h"
#include "lisp/src/reader.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/embedded/engine.h"
#include "memory/in_memory_substrate.h"
#include "memory/item_memory_key.h"
#include "memory/key_only_consumer.h"
#include "memory/row_column_selector.h"
#include "temp_dir.h"

namespace morvenal::lisp {
namespace {

using hv::Code;
using hv::HvError;
using hv::HyperBinaryKind;
using hv::Model;

enum class StoreKind { InMemory, Embedded };

std::string kind_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::InMemory ? "InMemory" : "Embedded";
}

// Counts the keys under a prefix that a read view of the environment's store sees.
size_t count_keys(LispEnv& env, const std::string& prefix) {
  auto view = env.substrate.new_view();
  EXPECT_TRUE(view.ok());
  size_t n = 0;
  memory::KeyCallback count = [&](std::string_view) {
    ++n;
    return hv::Status::Ok();
  };
  memory::KeyOnlyConsumer consumer(count);
  EXPECT_TRUE((*view)->scan(memory::PrefixSelector(prefix), consumer).ok());
  return n;
}

std::string item_key(const LispEnv& env, const hv::Sparkle& id) {
  return memory::ItemMemoryKey(env.model, id.domain().id, id.pod().seed).marshal().value();
}

class LispTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  hv::Result<LispEnv> make_env(Model model = Model::Model64k8bit, std::string_view ns = kDefaultNamespace) {
    if (GetParam() == StoreKind::InMemory) return LispEnv::new_with_namespace(model, ns);
    return LispEnv::with_embedded_ns(dir_.sub("db"), model, ns);
  }
  LispEnv env() {
    auto made = make_env();
    EXPECT_TRUE(made.ok()) << made.error().to_string();
    return std::move(made).value();
  }

  morvenal::testing::TempDir dir_;
};

// What is done with an expression read: evaluated once, evaluated to a fixed point, or printed only.
enum class Step { Eval, EvalFull, Display };

// Runs the step and prints the value, or names the failing step and its error.
std::string run_step(LispEnv& env, const HyperBinaryKind& read, Step step) {
  hv::Result<HyperBinaryKind> value = read;
  if (step == Step::Eval) value = ev(env, read);
  if (step == Step::EvalFull) value = ev_until_done(env, read);
  if (!value.ok()) return "eval error: " + value.error().to_string();
  auto shown = display(env, *value);
  if (!shown.ok()) return "display error: " + shown.error().to_string();
  return *shown;
}

// Reads, evaluates once and prints.
std::string eval_text(LispEnv& env, std::string_view text) {
  auto read = parse(env, text);
  if (!read.ok()) return "parse error: " + read.error().to_string();
  return run_step(env, *read, Step::Eval);
}

std::string print_text(LispEnv& env, std::string_view text) { return display(env, parse(env, text).value()).value(); }

// ---- environment ---------------------------------------------------------------------------

TEST_P(LispTest, FreshEnvironmentStoresItsThirteenBuiltInsAndTheirIdPostings) {
  LispEnv e = env();
  EXPECT_EQ(count_keys(e, "8m"), 13u);
  EXPECT_EQ(count_keys(e, "8i"), 13u * 256u);
  EXPECT_EQ(count_keys(e, "8I"), 0u);
  const std::vector<std::pair<std::string, const hv::Sparkle*>> named = {
      {"T", &e.T},     {"F", &e.F},         {"NIL", &e.NIL},   {"CAR", &e.CAR},       {"CDR", &e.CDR},
      {"CONS", &e.CONS}, {"EQ", &e.EQ},     {"ATOM", &e.ATOM}, {"QUOTE", &e.QUOTE},   {"DEFINE", &e.DEFINE},
      {"COND", &e.COND}, {"LAMBDA", &e.LAMBDA}, {"LABEL", &e.LABEL},
  };
  auto view = e.substrate.new_view().value();
  for (const auto& [name, sparkle] : named) {
    EXPECT_TRUE(view->key_exists(item_key(e, *sparkle)).value()) << name;
    EXPECT_EQ(e.names.at(sparkle->stable_hash()), name);
    EXPECT_TRUE(e.symbols.at(name).equal_lazy(*sparkle)) << name;
  }
  EXPECT_EQ(e.symbols.size(), 13u);
  EXPECT_FALSE(view->key_exists(item_key(e, e.LEFT)).value());
  EXPECT_FALSE(view->key_exists(item_key(e, e.RIGHT)).value());
}

TEST(LispEnvironment, DomainsAndBuiltInsFollowTheLispPrefixAndTheNamespace) {
  LispEnv e = LispEnv::new_with_namespace(Model::Model64k8bit, "work").value();
  EXPECT_EQ(e.symbol_domain, hv::Domain::from_prefix(4, "sym"));
  EXPECT_EQ(e.namespace_domain, hv::Domain::from_prefix(4, "work"));
  EXPECT_EQ(e.function_domain, hv::Domain::from_prefix(4, "work.fn"));
  EXPECT_EQ(e.symbol_domain.name, "sym");
  EXPECT_NE(e.symbol_domain.id, e.namespace_domain.id);
  EXPECT_EQ(e.T.pod().seed, hv::Pod::from_prewired(3).seed);
  EXPECT_EQ(e.NIL.pod().seed, hv::Pod::from_prewired(1).seed);
  EXPECT_EQ(e.LEFT.pod().seed, hv::Pod::from_prewired(6).seed);
  EXPECT_EQ(e.QUOTE.pod().word, "QUOTE");
  // XXH64 of the LISP prefix's label "λ" followed by the name.
  LispEnv defaults = LispEnv::create(Model::Model64k8bit).value();
  EXPECT_EQ(defaults.symbol_domain.id, 0x5aa7c7d7b4ba12c2u);
  EXPECT_EQ(defaults.namespace_domain.id, 0xa2e360e0f8ccca59u);
  EXPECT_EQ(defaults.function_domain.id, 0xeabd7d77f1a95e88u);
}

TEST(LispEnvironment, ModelsWithoutKeysAreRefusedBeforeAnyStoreIsMade) {
  morvenal::testing::TempDir dir;
  for (Model model : {Model::Model256m14bit, Model::Model4g16bit}) {
    const HvError expected(Code::FailedPrecondition, "index does not support model " + hv::model_debug(model));
    EXPECT_EQ(LispEnv::create(model).error(), expected);
    EXPECT_EQ(LispEnv::with_embedded(dir.sub("db"), model).error(), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.sub("db")));
  }
}

TEST(LispEnvironment, FreshPointersAreDistinctRawSeedsInTheNamespaceDomain) {
  LispEnv e = LispEnv::create(Model::Model64k8bit).value();
  std::set<uint64_t> seeds;
  for (int i = 0; i < 64; ++i) {
    hv::Sparkle p = e.fresh_pointer();
    EXPECT_EQ(p.domain(), e.namespace_domain);
    EXPECT_TRUE(p.pod().word.empty());
    EXPECT_EQ(p.pod().prewired, 0);
    seeds.insert(p.pod().seed);
  }
  EXPECT_EQ(seeds.size(), 64u);
}

TEST_P(LispTest, EveryModelWithKeysRunsTheInterpreter) {
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit}) {
    SCOPED_TRACE(hv::model_debug(model));
    morvenal::testing::TempDir dir;
    auto made = GetParam() == StoreKind::InMemory ? LispEnv::create(model) : LispEnv::with_embedded(dir.sub("db"), model);
    ASSERT_TRUE(made.ok()) << made.error().to_string();
    EXPECT_EQ(eval_text(*made, "(CDR (QUOTE (A B C)))"), "(B C)");
  }
}

// ---- persistent environments ---------------------------------------------------------------

TEST(LispEmbedded, ReopenedEnvironmentAppliesEarlierDefinitionsAndNamespacesStayApart) {
  morvenal::testing::TempDir dir;
  {
    LispEnv first = LispEnv::with_embedded(dir.sub("db"), Model::Model64k8bit).value();
    EXPECT_EQ(eval_text(first, "(DEFINE ID (LAMBDA (X) X))"), "NIL");
  }
  {
    LispEnv again = LispEnv::with_embedded(dir.sub("db"), Model::Model64k8bit).value();
    EXPECT_EQ(count_keys(again, "8m"), 13u + 2u + 7u + 1u);  // ID and X, seven cells, the definition
    EXPECT_EQ(eval_text(again, "(ID (QUOTE A))"), "A");
  }
  LispEnv other = LispEnv::with_embedded_ns(dir.sub("db"), Model::Model64k8bit, "other").value();
  EXPECT_EQ(eval_text(other, "(ID (QUOTE A))"), "(ID (QUOTE A))");
}

TEST(LispEmbedded, AnExistingStoreIsNeverReinitialised) {
  morvenal::testing::TempDir dir;
  const std::string path = dir.sub("db");
  { ASSERT_TRUE(LispEnv::with_embedded(path, Model::Model64k8bit).ok()); }

  // Another model than the stored one.
  EXPECT_EQ(LispEnv::with_embedded(path, Model::Model1m10bit).error(),
            HvError(Code::FailedPrecondition, "existing store has model Model64k8bit, not the requested Model1m10bit"));
  EXPECT_TRUE(LispEnv::with_embedded(path, Model::Model64k8bit).ok());

  // An unreadable bootstrap record stays as it is.
  {
    auto engine = memory::embedded::open_db_with_ttl_filter(path).value();
    ASSERT_TRUE(engine->db()->Put(rocksdb::WriteOptions(), engine->items(), memory::embedded::bootstrap_key(), "\xFF").ok());
  }
  auto refused = LispEnv::with_embedded(path, Model::Model64k8bit);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("decode bootstrap MemoryOpt"), std::string::npos);
  auto engine = memory::embedded::open_db_with_ttl_filter(path).value();
  std::string record;
  ASSERT_TRUE(engine->db()->Get(rocksdb::ReadOptions(), engine->items(), memory::embedded::bootstrap_key(), &record).ok());
  EXPECT_EQ(record, "\xFF");
}

TEST(LispEmbedded, APathHoldingSomethingElseIsNotTurnedIntoAStore) {
  morvenal::testing::TempDir dir;
  const std::string path = dir.sub("file");
  { std::ofstream(path) << "not a store"; }
  EXPECT_FALSE(LispEnv::with_embedded(path, Model::Model64k8bit).ok());
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a store");
}

// ---- cons cells ----------------------------------------------------------------------------

TEST_P(LispTest, ConsCellsComeApartIntoTheirHalves) {
  LispEnv e = env();
  const HyperBinaryKind a(parse(e, "A").value()), b(parse(e, "B").value());
  hv::Sparkle p = cons(e, a, b).value();
  hv::Sparkle q = cons(e, a, b).value();
  EXPECT_NE(p.pod().seed, q.pod().seed);
  EXPECT_EQ(car(e, p).value().stable_hash(), a.stable_hash());
  EXPECT_EQ(cdr(e, p).value().stable_hash(), b.stable_hash());
  EXPECT_EQ(lookup_cons(e, p).value().code.stable_hash(),
            cons_parcel(e, p.seed128(), a, b).value().stable_hash());
  EXPECT_EQ(car(e, e.fresh_pointer()).error(), HvError(Code::NotFound, "item not found"));
}

TEST_P(LispTest, AtomsAreEverythingButStoredCells) {
  LispEnv e = env();
  const HyperBinaryKind a(parse(e, "A").value());
  hv::Sparkle cell = cons(e, a, HyperBinaryKind(e.NIL)).value();
  const HyperBinaryKind parcel = cons_parcel(e, cell.seed128(), a, a).value();
  EXPECT_TRUE(is_atom(e, HyperBinaryKind(e.NIL)).value());
  EXPECT_TRUE(is_atom(e, HyperBinaryKind(e.T)).value());
  EXPECT_TRUE(is_atom(e, a).value());
  EXPECT_TRUE(is_atom(e, parcel).value());
  EXPECT_TRUE(is_atom(e, HyperBinaryKind(e.fresh_pointer())).value());
  EXPECT_FALSE(is_atom(e, HyperBinaryKind(cell)).value());
}

TEST(LispEnvironment, TheNamespaceSymMakesEveryStoredSymbolACell) {
  LispEnv e = LispEnv::new_with_namespace(Model::Model64k8bit, "sym").value();
  EXPECT_EQ(e.namespace_domain, e.symbol_domain);
  EXPECT_FALSE(is_atom(e, HyperBinaryKind(e.QUOTE)).value());
  EXPECT_FALSE(is_atom(e, parse(e, "A").value()).value());
  EXPECT_TRUE(is_atom(e, HyperBinaryKind(e.LEFT)).value());  // never stored
}

TEST_P(LispTest, CleanupOfAVectorFarFromEveryStoredIdGivesTheVectorBack) {
  LispEnv e = env();
  const HyperBinaryKind far(hv::Sparkle::from_word(e.model, hv::Domain::from_name("elsewhere"), "far"));
  EXPECT_EQ(cleanup(e, far).value().stable_hash(), far.stable_hash());
  // A car of a symbol releases the symbol's own chunk; nothing stored lies near it.
  const HyperBinaryKind a(parse(e, "A").value());
  auto released = car(e, *sparkle_of(a));
  ASSERT_TRUE(released.ok());
  EXPECT_TRUE(released->holds<hv::Dart>());
}

// A stored id that shares a cell's short id (the high words of its domain id and pod seed) shares
// every posting of the cell and, with the lower pod seed, is delivered before it at the same count:
// the clean-up still takes the cell, whose identity overlaps the released half.
TEST_P(LispTest, CellsWithALowerSeededIdOfTheirShortIdStillComeApart) {
  LispEnv e = env();
  const std::string text = "(A B C D E F G H)";
  const HyperBinaryKind list = parse(e, text).value();
  std::vector<hv::Sparkle> cells;
  for (HyperBinaryKind at = list; !is_atom(e, at).value(); at = cdr(e, *sparkle_of(at)).value()) {
    cells.push_back(*sparkle_of(at));
  }
  ASSERT_EQ(cells.size(), 8u);
  for (const hv::Sparkle& cell : cells) {
    const uint64_t seed = cell.pod().seed;
    ASSERT_NE(seed & 0xFFFFFFFFu, 0u);  // a lower low word exists
    const hv::Sparkle neighbour = hv::Sparkle::from_seed(e.model, e.namespace_domain, seed - ((seed & 0xFFFFFFFFu) + 1) / 2);
    ASSERT_TRUE(e.substrate.write_chunk_and_index(memory::Chunk(HyperBinaryKind(neighbour))).ok());
  }
  EXPECT_EQ(display(e, list).value(), text);
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string element(1, static_cast<char>('A' + i));
    EXPECT_EQ(car(e, cells[i]).value().stable_hash(), e.symbols.at(element).stable_hash()) << i;
    const HyperBinaryKind next = i + 1 < cells.size() ? HyperBinaryKind(cells[i + 1]) : HyperBinaryKind(e.NIL);
    EXPECT_EQ(cdr(e, cells[i]).value().stable_hash(), next.stable_hash()) << i;
  }
}

// ---- reader and printer --------------------------------------------------------------------

TEST(LispReader, TokensSplitOnParenthesesAndUnicodeWhiteSpace) {
  EXPECT_EQ(tokenize("(a(b)c)"), (std::vector<std::string>{"(", "a", "(", "b", ")", "c", ")"}));
  EXPECT_EQ(tokenize("a\u2003b\u00a0c\n\td"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(tokenize("a\u200bb"), (std::vector<std::string>{"a\u200bb"}));  // not White_Space
  EXPECT_TRUE(tokenize(" \u3000 ").empty());
}

TEST_P(LispTest, ReaderErrors) {
  LispEnv e = env();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty input"},
      {"  \n ", "empty input"},
      {")", "unexpected )"},
      {"(", "missing )"},
      {"(A", "missing )"},
      {"(A (B)", "missing )"},
      {"(A .", "unexpected EOF"},
      {"(A . B", "missing ) after dotted pair"},
      {"(A . B C)", "missing ) after dotted pair"},
      {"(A . )", "unexpected )"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(parse(e, text).error(), HvError(Code::InvalidArgument, message)) << text;
  }
}

TEST_P(LispTest, PrintedForms) {
  LispEnv e = env();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(A B C)", "(A B C)"},          {"(A . B)", "(A . B)"},         {"(A B . C)", "(A B . C)"},
      {"((A B) C)", "((A B) C)"},      {"(A . NIL)", "(A)"},           {"()", "NIL"},
      {"(a (b c) . d)", "(A (B C) . D)"}, {"(quote a)", "(QUOTE A)"}, {"( . A )", "A"},
      {"(A B) C", "(A B)"},            {"A)", "A"},                    {"42", "42"},
      {"t", "T"},                      {"(A.B ...)", "(A.B ...)"},     {".", "."},
      {"straße", "STRASSE"},           {"(ǆ)", "(Ǆ)"},
  };
  for (const auto& [text, printed] : cases) EXPECT_EQ(print_text(e, text), printed) << text;
}

TEST_P(LispTest, SymbolsAreInternedOnceAndBuiltInsReadFromAnyCase) {
  LispEnv e = env();
  const size_t before = count_keys(e, "8m");
  const HyperBinaryKind x1 = parse(e, "x").value(), x2 = parse(e, "X").value();
  EXPECT_EQ(x1.stable_hash(), x2.stable_hash());
  EXPECT_EQ(count_keys(e, "8m"), before + 1);
  EXPECT_EQ(parse(e, "nil").value().stable_hash(), e.NIL.stable_hash());
  EXPECT_EQ(parse(e, "t").value().stable_hash(), e.T.stable_hash());
  const HyperBinaryKind left = parse(e, "left").value();
  EXPECT_NE(left.stable_hash(), e.LEFT.stable_hash());
  EXPECT_EQ(left.stable_hash(), hv::Sparkle::from_word(e.model, e.symbol_domain, "LEFT").stable_hash());
}

TEST_P(LispTest, UnnamedAtomsPrintAsTheirHash) {
  LispEnv e = env();
  const HyperBinaryKind stranger(hv::Sparkle::from_word(e.model, hv::Domain::from_name("x"), "y"));
  char expected[20];
  std::snprintf(expected, sizeof expected, "#0x%016llx", static_cast<unsigned long long>(stranger.stable_hash()));
  EXPECT_EQ(display(e, stranger).value(), expected);
  EXPECT_EQ(std::string(expected).size(), 19u);
}

// ---- evaluator -----------------------------------------------------------------------------

TEST_P(LispTest, Evaluation) {
  LispEnv e = env();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A", "A"},
      {"(QUOTE A)", "A"},
      {"(QUOTE (A B))", "(A B)"},
      {"(CAR (QUOTE (A B C)))", "A"},
      {"(CDR (QUOTE (A B C)))", "(B C)"},
      {"(CONS (QUOTE A) (QUOTE B))", "(A . B)"},
      {"(EQ (QUOTE A) (QUOTE A))", "T"},
      {"(EQ (QUOTE (A)) (QUOTE (A)))", "F"},
      {"(ATOM (QUOTE A))", "T"},
      {"(ATOM (QUOTE (A)))", "F"},
      {"(COND)", "NIL"},
      {"(COND ((QUOTE F) (QUOTE X)) (NIL (QUOTE Y)) ((QUOTE Z) (QUOTE W)))", "NIL"},
      {"(COND ((EQ (QUOTE A) (QUOTE B)) (QUOTE X)) (T (QUOTE Y)))", "Y"},
      {"(DEFINE SND (LAMBDA (X Y) Y))", "NIL"},
      {"(SND (QUOTE A) (QUOTE B))", "B"},
      {"(SND (QUOTE A))", "(LAMBDA (Y) Y)"},
      {"(FOO (QUOTE A))", "(FOO (QUOTE A))"},
      {"(A B C)", "(A B C)"},
      {"(LAMBDA (X) X)", "(LAMBDA (X) X)"},
      {"((LAMBDA (X) (CONS X X)) (QUOTE A))", "(A . A)"},
      {"((LAMBDA (X Y) (CONS X Y)) (QUOTE A))", "(LAMBDA (Y) (CONS A Y))"},
      {"((LAMBDA (X) (LAMBDA (X) X)) (QUOTE A))", "(LAMBDA (X) X)"},
      {"((LABEL LAST (LAMBDA (L) (COND ((ATOM (CDR L)) (CAR L)) (T (LAST (CDR L)))))) (QUOTE (A B C)))", "C"},
      {"(CAR (CAR (QUOTE A)))", "eval error: FailedPrecondition: expected Sparkle"},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(eval_text(e, text), value) << text;
}

TEST_P(LispTest, EvaluationToAFixedPoint) {
  LispEnv e = env();
  auto until_done = [&](std::string_view text) { return display(e, ev_until_done(e, parse(e, text).value()).value()).value(); };
  EXPECT_EQ(until_done("(QUOTE A)"), "(QUOTE A)");
  EXPECT_EQ(until_done("(LAMBDA (X) X)"), "(LAMBDA (X) X)");
  EXPECT_EQ(until_done("(CAR (QUOTE (A B)))"), "A");
  EXPECT_EQ(until_done("B"), "B");
}

TEST_P(LispTest, ApplicationsTakeTheFirstHundredArguments) {
  LispEnv e = env();
  ASSERT_EQ(eval_text(e, "(DEFINE ARGS (LAMBDA (P) P))"), "NIL");
  std::string call = "(ARGS";
  for (int i = 0; i < 101; ++i) call += " (QUOTE A" + std::to_string(i) + ")";
  call += ")";
  const HyperBinaryKind read = parse(e, call).value();
  auto rest = cdr_of(e, read).value();
  EXPECT_EQ(collect_list(e, rest).value().size(), 100u);
  EXPECT_EQ(display(e, collect_list(e, rest).value().back()).value(), "(QUOTE A99)");
}

// ---- bounds --------------------------------------------------------------------------------

template <typename F>
double seconds_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_P(LispTest, NestingPastTheBoundIsRefusedByTheReader) {
  LispEnv e = env();
  const std::string deep = std::string(kMaxNesting + 1, '(') + std::string(kMaxNesting + 1, ')');
  EXPECT_EQ(parse(e, deep).error(),
            HvError(Code::InvalidArgument, "lists nested deeper than " + std::to_string(kMaxNesting) + " levels"));
  const std::string hostile(1'000'000, '(');
  EXPECT_EQ(parse(e, hostile).error().code, Code::InvalidArgument);
}

TEST(LispBounds, AtTheNestingBoundReadingAndPrintingStillWork) {
  LispEnv e = LispEnv::create(Model::Model64k8bit).value();
  const std::string deepest = std::string(kMaxNesting, '(') + std::string(kMaxNesting, ')');
  EXPECT_EQ(print_text(e, deepest), std::string(kMaxNesting - 1, '(') + "NIL" + std::string(kMaxNesting - 1, ')'));
}

TEST_P(LispTest, ALoopingChainPrintsUpToTheRepeatedCell) {
  LispEnv e = env();
  const HyperBinaryKind a(parse(e, "A").value());
  // A cell whose cdr is its own pointer.
  hv::Sparkle p = e.fresh_pointer();
  ASSERT_TRUE(e.substrate.write_chunk_and_index(memory::Chunk(cons_parcel(e, p.seed128(), a, HyperBinaryKind(p)).value())).ok());
  std::string printed;
  EXPECT_LT(seconds_of([&] { printed = display(e, HyperBinaryKind(p)).value(); }), 5.0);
  EXPECT_EQ(printed, "(A)");
}

TEST_P(LispTest, ACellNestedInItselfIsRefusedByThePrinter) {
  LispEnv e = env();
  hv::Sparkle p = e.fresh_pointer();
  ASSERT_TRUE(e.substrate.write_chunk_and_index(memory::Chunk(cons_parcel(e, p.seed128(), HyperBinaryKind(p), HyperBinaryKind(e.NIL)).value())).ok());
  EXPECT_EQ(display(e, HyperBinaryKind(p)).error(),
            HvError(Code::InvalidArgument, "cannot print lists nested deeper than " + std::to_string(kMaxNesting) + " levels"));
}

// The text of a list of `n` distinct symbols, ending in the tail when one is given.
std::string numbered_list(size_t n, std::string_view tail) {
  std::string text = "(";
  for (size_t i = 0; i < n; ++i) text += (i > 0 ? " E" : "E") + std::to_string(i);
  if (!tail.empty()) text += " . " + std::string(tail);
  return text + ")";
}

TEST(LispBounds, LongListsPrintWholeWithTheirTails) {
  LispEnv e = LispEnv::create(Model::Model64k8bit).value();
  for (size_t n : {size_t{1001}, size_t{5000}}) {
    for (std::string_view tail : {"", "TAIL"}) {
      const std::string text = numbered_list(n, tail);
      EXPECT_EQ(print_text(e, text), text) << n << " " << tail;
    }
  }
}

// The bound is the store's business only through the time it takes; the in-memory store keeps the
// test short.
TEST(LispBounds, RunawayRecursionEndsWithTheDepthError) {
  LispEnv e = LispEnv::create(Model::Model64k8bit).value();
  std::string result;
  const double took = seconds_of([&] { result = eval_text(e, "((LABEL F (LAMBDA (X) (F X))) (QUOTE A))"); });
  EXPECT_EQ(result, "eval error: ResourceExhausted: evaluation nested deeper than " + std::to_string(kMaxEvalDepth) +
                        " levels");
  EXPECT_LT(took, 30.0);
  EXPECT_EQ(e.eval_depth, 0);
  // The environment goes on working.
  EXPECT_EQ(eval_text(e, "(CAR (QUOTE (A B)))"), "A");
}

// (DUP (DUP ... (QUOTE A))) builds n cells whose car and cdr are the same cell: 2^n elements.
std::string doubled(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "(DUP ";
  return text + "(QUOTE A)" + std::string(static_cast<size_t>(n), ')');
}

size_t count_of(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

TEST(LispBounds, SharedStructurePrintsWholeWithinTheDisplayBudgetAndFailsPastIt) {
  LispEnv e = LispEnv::create(Model::Model64k8bit).value();
  ASSERT_EQ(eval_text(e, "(DEFINE DUP (LAMBDA (X) (CONS X X)))"), "NIL");
  EXPECT_EQ(eval_text(e, doubled(2)), "((A . A) A . A)");
  // n cells show 2^n - 1 elements and 2^n atoms.
  const std::string whole = eval_text(e, doubled(12));
  EXPECT_EQ(count_of(whole, 'A'), size_t{1} << 12);
  EXPECT_EQ(count_of(whole, '('), count_of(whole, ')'));
  // 2^40 elements: the display fails once it has walked its budget, instead of printing a part.
  std::string printed;
  EXPECT_LT(seconds_of([&] { printed = eval_text(e, doubled(40)); }), 60.0);
  EXPECT_EQ(printed, "display error: ResourceExhausted: cannot print more than " +
                         std::to_string(kMaxDisplayedElements) + " elements");
}

TEST(LispBounds, ADisplayShowsExactlyItsBudget) {
  LispEnv e = LispEnv::create(Model::Model64k8bit).value();
  // 100 references to one list of 999 elements: 100 + 100 * 999 elements.
  static_assert(kMaxDisplayedElements == 100 + 100 * 999);
  const HyperBinaryKind inner = parse(e, numbered_list(999, "")).value();
  HyperBinaryKind outer(e.NIL);
  for (int i = 0; i < 100; ++i) outer = HyperBinaryKind(cons(e, inner, outer).value());
  const std::string printed = display(e, outer).value();
  EXPECT_EQ(count_of(printed, 'E'), 100u * 999u);
  EXPECT_TRUE(printed.starts_with("((E0 E1 ")) << printed.substr(0, 80);
  const HyperBinaryKind one_more(cons(e, HyperBinaryKind(e.NIL), outer).value());
  EXPECT_EQ(display(e, one_more).error(),
            HvError(Code::ResourceExhausted, "cannot print more than " + std::to_string(kMaxDisplayedElements) + " elements"));
}

TEST(LispBounds, SubstitutionThroughSharedStructureEndsWithTheStepError) {
  LispEnv e = LispEnv::create(Model::Model64k8bit).value();
  ASSERT_EQ(eval_text(e, "(DEFINE DUP (LAMBDA (X) (CONS X X)))"), "NIL");
  // The second value is substituted into a body that holds the shared structure.
  ASSERT_EQ(eval_text(e, "(DEFINE K (LAMBDA (X Y) (CAR (CONS Y X))))"), "NIL");
  std::string result;
  const double took = seconds_of([&] { result = eval_text(e, "(K " + doubled(40) + " (QUOTE B))"); });
  EXPECT_EQ(result, "eval error: ResourceExhausted: evaluation took more than " + std::to_string(kMaxEvalSteps) + " steps");
  EXPECT_LT(took, 120.0);
  EXPECT_EQ(e.eval_depth, 0);
  // Small structures stay within the budget, and every evaluation starts with a fresh one.
  EXPECT_EQ(eval_text(e, "(K " + doubled(3) + " (QUOTE B))"), "B");
}

// ---- reads the store cannot answer ---------------------------------------------------------

// How the chosen read of a `FaultyStore` goes wrong: it fails, or it finds nothing stored.
enum class Fault { Fails, FindsNothing };

HvError injected() { return HvError(Code::Internal, "injected read failure"); }

// The reads of a store's read views in order (the key read, or the start of a scan), and the one
// to fault, by its place in that order.
struct ReadLog {
  std::vector<std::string> keys;
  std::optional<size_t> faulty;
  Fault fault = Fault::Fails;

  // Logs a read; its fault when it is the chosen one.
  std::optional<Fault> read(std::string_view key) {
    keys.emplace_back(key);
    if (faulty == keys.size() - 1) return fault;
    return std::nullopt;
  }
};

// A read view that logs each read and faults the chosen one; every other read is the inner view's.
class FaultyView final : public memory::SubstrateView {
 public:
  FaultyView(std::unique_ptr<memory::SubstrateView> inner, ReadLog& log) : inner_(std::move(inner)), log_(log) {}
  std::optional<int32_t> session() const override { return inner_->session(); }
  hv::Result<bool> key_exists(std::string_view key) override {
    if (auto fault = log_.read(key)) return *fault == Fault::Fails ? hv::Result<bool>(injected()) : false;
    return inner_->key_exists(key);
  }
  hv::Result<std::optional<std::string>> get(std::string_view key) override {
    if (auto fault = log_.read(key)) {
      if (*fault == Fault::Fails) return injected();
      return std::optional<std::string>();
    }
    return inner_->get(key);
  }
  hv::Status scan(const memory::RowColumnSelector& selector, memory::CellConsumer& consumer) override {
    if (auto fault = log_.read(selector.start())) return *fault == Fault::Fails ? hv::Status(injected()) : hv::Status::Ok();
    return inner_->scan(selector, consumer);
  }
  Model model() const override { return inner_->model(); }
  memory::AssociativeIndex* index() const override { return inner_->index(); }
  void discard() override { inner_->discard(); }

 private:
  std::unique_ptr<memory::SubstrateView> inner_;
  ReadLog& log_;
};

// An in-memory store whose read views are `FaultyView`s over one log; writes go straight through.
class FaultyStore final : public memory::Substrate {
 public:
  explicit FaultyStore(ReadLog& log)
      : inner_(memory::InMemorySubstrate::create(Model::Model64k8bit, 0xCAFE, 0xBEEF).value()), log_(log) {}
  hv::SparseOperation& so() override { return inner_->so(); }
  void reseed(uint64_t seed_hi, uint64_t seed_lo) override { inner_->reseed(seed_hi, seed_lo); }
  hv::Result<std::unique_ptr<memory::SubstrateView>> new_view(std::optional<int32_t> session) override {
    HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::SubstrateView> view, inner_->new_view(session));
    return std::unique_ptr<memory::SubstrateView>(std::make_unique<FaultyView>(std::move(view), log_));
  }
  hv::Result<std::unique_ptr<memory::SubstrateMutableView>> new_mutable_view(std::optional<int32_t> session) override {
    return inner_->new_mutable_view(session);
  }
  memory::AssociativeIndex* index() override { return inner_->index(); }
  std::shared_ptr<memory::AssociativeIndex> index_arc() override { return inner_->index_arc(); }
  hv::Status disconnect() override { return inner_->disconnect(); }

 private:
  std::unique_ptr<memory::Substrate> inner_;
  ReadLog& log_;
};

// A program: definitions evaluated first, then an expression read and run by a step.
struct Program {
  std::vector<std::string> setup;
  std::string text;
  Step step;
};

// The printed outcome of a program's step and the reads it made; `target` is the key a locator
// named in the expression read (before the step began).
struct Outcome {
  std::string text;
  std::vector<std::string> reads;
  std::string target;
};

using Locator = std::function<std::string(LispEnv&, const HyperBinaryKind&)>;

// Runs the program over a fresh faulty store, faulting the read with the given place in the
// step's reads (the setup and the reading are not logged).
Outcome run_faulted(const Program& program, std::optional<size_t> faulty = std::nullopt, Fault fault = Fault::Fails,
                    const Locator& locate = nullptr) {
  ReadLog log;
  LispEnv env = LispEnv::init(Model::Model64k8bit, std::make_unique<FaultyStore>(log), kDefaultNamespace).value();
  for (const std::string& text : program.setup) EXPECT_EQ(eval_text(env, text), "NIL") << text;
  const HyperBinaryKind read = parse(env, program.text).value();
  Outcome outcome;
  if (locate) outcome.target = locate(env, read);
  log.keys.clear();
  log.faulty = faulty;
  log.fault = fault;
  outcome.text = run_step(env, read, program.step);
  outcome.reads = std::move(log.keys);
  return outcome;
}

bool is_item_read(std::string_view key) {
  return key.starts_with(memory::ItemMemoryKey::prefix_for(Model::Model64k8bit).value());
}

std::string injected_text(Step step) { return (step == Step::Display ? "display error: " : "eval error: ") + injected().to_string(); }

// Every read of an item (a cell, a definition, a chunk the clean-up search picks) and a sample of
// the search's posting reads, each failing alone: the evaluation or the display fails with the
// store's error instead of answering from what it could not read.
TEST(LispReadFaults, EveryReadTheStoreCannotAnswerFailsTheProgram) {
  const std::vector<std::pair<Program, std::string>> programs = {
      {{{}, "(ATOM (QUOTE (A)))", Step::Eval}, "F"},
      {{{}, "(CDR (QUOTE (A B)))", Step::Eval}, "(B)"},
      {{{}, "(A (B) . C)", Step::Display}, "(A (B) . C)"},
      {{{"(DEFINE ID (LAMBDA (X) X))"}, "(ID (QUOTE (A)))", Step::Eval}, "(A)"},
      {{{}, "((LAMBDA (X) (LAMBDA (X) X)) (QUOTE A))", Step::Eval}, "(LAMBDA (X) X)"},
      {{{}, "((LAMBDA (X Y) (CONS X Y)) (QUOTE A))", Step::Eval}, "(LAMBDA (Y) (CONS A Y))"},
      {{{}, "(COND ((ATOM (QUOTE (A))) (QUOTE X)) (T (QUOTE Y)))", Step::EvalFull}, "Y"},
  };
  for (const auto& [program, answer] : programs) {
    SCOPED_TRACE(program.text);
    const Outcome healthy = run_faulted(program);
    ASSERT_EQ(healthy.text, answer);
    std::vector<std::string> answered;  // faulted reads that did not fail the program
    for (size_t i = 0; i < healthy.reads.size(); ++i) {
      if (!is_item_read(healthy.reads[i]) && i % 97 != 0) continue;
      const std::string text = run_faulted(program, i).text;
      const bool failed = text == injected_text(program.step) ||
                          (program.step != Step::Display && text == injected_text(Step::Display));
      if (!failed) answered.push_back("read " + std::to_string(i) + ": " + text);
    }
    EXPECT_TRUE(answered.empty()) << answered.size() << " faulted reads answered, first: " << answered.front();
  }
}

// The item key of a cell reached from the value by a path of car ('a') and cdr ('d') steps.
Locator cell_key(std::string path) {
  return [path](LispEnv& env, const HyperBinaryKind& value) {
    HyperBinaryKind at = value;
    for (char step : path) at = (step == 'a' ? car_of(env, at) : cdr_of(env, at)).value();
    return item_key(env, *sparkle_of(at));
  };
}

// Where each step meets a stored item, a read that finds nothing there gives the answer decided for
// an absent item, and a read that fails gives the store's error.
TEST(LispReadFaults, NothingStoredIsAnAnswerAndAFailedReadIsAnError) {
  struct Case {
    std::string what;
    Program program;
    Locator locate;      // the key of the faulted read
    int occurrence;      // which read of that key, -1 for the last
    std::string healthy;
    std::string nothing_stored;  // "#0x" for an unnamed vector
  };
  const Locator definition = [](LispEnv& env, const HyperBinaryKind&) {
    return item_key(env, hv::Sparkle::from_word(env.model, env.function_domain, "ID"));
  };
  const Locator symbol_a_items = [](LispEnv& env, const HyperBinaryKind&) {
    return item_key(env, env.symbols.at("A")).substr(0, 10);  // the item prefix the search scans
  };
  const std::vector<Case> cases = {
      {"atom test: no cell, an atom", {{}, "(ATOM (QUOTE (A)))", Step::Eval}, cell_key("dada"), -1, "F", "T"},
      {"clean-up: nothing near, the noisy vector", {{}, "(CAR (QUOTE (A B)))", Step::Eval}, symbol_a_items, -1, "A", "#0x"},
      {"printer walk: no car, the end of the list", {{}, "(A B)", Step::Display}, cell_key("d"), 1, "(A B)", "(A)"},
      {"definition: none, the application is data", {{"(DEFINE ID (LAMBDA (X) X))"}, "(ID (QUOTE A))", Step::Eval},
       definition, 0, "A", "(ID (QUOTE A))"},
      {"substitution: no parameter, no shadowing", {{}, "((LAMBDA (X) (LAMBDA (X) X)) (QUOTE A))", Step::Eval},
       cell_key("addada"), 1, "(LAMBDA (X) X)", "(LAMBDA (A) A)"},
      {"fixed point: no head, evaluated", {{}, "(QUOTE A)", Step::EvalFull}, cell_key(""), 1, "(QUOTE A)", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome healthy = run_faulted(c.program, std::nullopt, Fault::Fails, c.locate);
    ASSERT_EQ(healthy.text, c.healthy);
    std::vector<size_t> places;
    for (size_t i = 0; i < healthy.reads.size(); ++i) {
      if (healthy.reads[i] == healthy.target) places.push_back(i);
    }
    ASSERT_GT(places.size(), static_cast<size_t>(std::max(c.occurrence, 0)));
    const size_t place = c.occurrence < 0 ? places.back() : places[c.occurrence];
    const std::string nothing = run_faulted(c.program, place, Fault::FindsNothing).text;
    if (c.nothing_stored == "#0x") {
      EXPECT_TRUE(nothing.starts_with("#0x") && nothing.size() == 19) << nothing;
    } else {
      EXPECT_EQ(nothing, c.nothing_stored);
    }
    EXPECT_EQ(run_faulted(c.program, place, Fault::Fails).text, injected_text(c.program.step));
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, LispTest, ::testing::Values(StoreKind::InMemory, StoreKind::Embedded), kind_name);

}  // namespace
}  // namespace morvenal::lisp
