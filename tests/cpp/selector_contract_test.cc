// The selector and producer contracts that need no stored data: collection (`select_all`,
// `first_picked`), the literal and combinator kinds over literals, text forms, description records
// and the nesting limit.
#include <gtest/gtest.h>

#include "describe/chunk_producer_proto.h"
#include "hv/learner.h"
#include "memory/in_memory_substrate.h"
#include "produce/learner_producer.h"
#include "produce/learner_updater.h"
#include "produce/producers.h"
#include "produce/terminal_producer.h"
#include "proto/any.h"
#include "proto/codec.h"
#include "select/by_item_key.h"
#include "select/domain_pod_description.h"
#include "select/joiner.h"
#include "select/literal.h"
#include "select/not_found_labeler.h"
#include "select/only_domain.h"
#include "select/producer_picker.h"
#include "select/range_selector.h"
#include "select/with_sparkle.h"
#include "select_test_util.h"

namespace morvenal::select::testing {
namespace {

using hv::Code;
using hv::HvError;
namespace sp = describe::chunk_selector_proto;
namespace pp = describe::chunk_producer_proto;

// Unwraps a builder or description result so it can be used inline. An error is reported as a
// non-fatal failure that carries the error's text, and then the value is moved out.
template <class T>
T take(hv::Result<T> result) {
  EXPECT_TRUE(result.ok()) << result.error().to_string();
  return std::move(result).value();
}

// Each test gets a fresh in-memory store for model 64k8bit and a view opened with no argument.
// Most tests only pass that view through to the selectors.
class SelectorContract : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = take(memory::InMemorySubstrate::create(hv::Model::Model64k8bit, 1, 2));
    view_ = take(store_->new_view(std::nullopt));
  }
  // Declared before view_, so the store is destroyed after the view.
  std::unique_ptr<memory::InMemorySubstrate> store_;
  std::unique_ptr<memory::SubstrateView> view_;
};

// A Literal over chunks noted "c0" to "c(n-1)" in domain "lit". With n = 0 it is a selector that
// picks nothing.
ChunkSelectorPtr literal(int n) { return std::make_unique<Literal>(noted_chunks(n)); }

// ---- collection ------------------------------------------------------------------------------

struct CollectCase {
  // Passed to SCOPED_TRACE, so a failing expectation names its case.
  std::string name;
  std::vector<ScriptedSelector::Step> steps;
  // When true, the scripted selector ignores each error the visitor returns and keeps picking.
  bool swallows_stop;
  // select_all: the notes collected, or the error.
  std::vector<std::string> all_notes;
  // When set, select_all must fail with exactly this code and message. Otherwise its notes are
  // compared with all_notes.
  std::optional<HvError> all_error;
  // first_picked: the note and extra idx of the pick, or the error.
  std::string first_note;
  // The extra of the pick is expected to be {first_idx, 7}, since the scripted selector stamps
  // each step with weight 7.
  int32_t first_idx;
  std::optional<HvError> first_error;
};

// The same scripted selector goes through select_all, which collects every pick, and first_picked,
// which keeps one pick. Each case pins how the two treat errors raised by the selector and stops
// raised by their own visitors.
TEST_F(SelectorContract, SelectAllAndFirstPickedFollowTheStopConvention) {
  const memory::Chunk a = named_chunk("d", "a", "a"), b = named_chunk("d", "b", "b");
  const HvError internal(Code::Internal, "boom"), own_stop(Code::Aborted, "my own stop");
  const HvError nothing(Code::NotFound, "nothing picked");
  // In "pick then error", select_all sees a and b and then gets the Internal error, so it fails.
  // In the same case, first_picked stops after a; the selector returns that stop at once, and a
  // comes back with idx 0 before the error is reached. A selector's own Aborted error ends
  // select_all without error, but first_picked passes it on when nothing was picked. When the stop
  // is swallowed, the selector keeps calling, so first_picked ends with the last pick, b at idx 1.
  const std::vector<CollectCase> cases = {
      {"empty", {}, false, {}, {}, "", 0, nothing},
      {"pick then error", {a, b, internal}, false, {}, internal, "a", 0, {}},
      {"error before pick", {internal, a}, false, {}, internal, "", 0, internal},
      {"own stop before pick", {own_stop, a}, false, {}, {}, "", 0, own_stop},
      {"own stop after pick", {a, own_stop}, false, {"a"}, {}, "a", 0, {}},
      {"already-exists before pick", {HvError(Code::AlreadyExists, "x")}, false, {}, HvError(Code::AlreadyExists, "x"),
       "", 0, HvError(Code::AlreadyExists, "x")},
      {"swallows the stop", {a, b}, true, {"a", "b"}, {}, "b", 1, {}},
  };
  for (const CollectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // select is const and reads steps_ from the first step, so one selector can serve both
    // collections.
    const ScriptedSelector selector(c.steps, c.swallows_stop);
    auto all = select_all(*view_, selector);
    if (c.all_error) {
      expect_error(all, c.all_error->code, c.all_error->message);
    } else {
      ASSERT_TRUE(all.ok()) << all.error().to_string();
      std::vector<std::string> notes;
      for (const memory::Chunk& chunk : *all) notes.push_back(chunk.note);
      EXPECT_EQ(notes, c.all_notes);
    }
    auto first = first_picked(*view_, selector);
    if (c.first_error) {
      expect_error(first, c.first_error->code, c.first_error->message);
    } else {
      ASSERT_TRUE(first.ok()) << first.error().to_string();
      EXPECT_EQ(first->chunk.note, c.first_note);
      // Only a pick whose status was not an error reaches this check, so the extra must be present
      // and equal {first_idx, 7}.
      EXPECT_EQ(first->extra, extra(c.first_idx, 7));
    }
  }
}

// A chunk with every part filled in must come back from selection exactly as a proto round trip
// would rebuild it. The learner code, note, extra, payload and indexing flag are all set.
TEST_F(SelectorContract, KeptChunksEqualTheirMessageRoundTrip) {
  hv::Learner learner = hv::Learner::untrained(hv::Model::Model64k8bit, hv::Seed128::from_words(5, 6));
  // Bundling one Sparkle gives the learner code content that the copy must carry over.
  ASSERT_TRUE(learner.bundle(hv::HyperBinaryKind(hv::Sparkle::make(hv::Model::Model64k8bit, hv::Domain::from_name("x"), hv::Pod()))).ok());
  memory::Chunk chunk = memory::Chunk(std::move(learner)).with_note("n").with_extra(proto::Any{"/t", "e"}).with_payload(
      proto::Any{"/u", "p"});
  chunk.enable_semantic_indexing = true;
  const Literal selector({chunk});
  auto kept = first_picked(*view_, selector);
  ASSERT_TRUE(kept.ok());
  auto round_trip = memory::Chunk::from_proto(chunk.to_proto());
  ASSERT_TRUE(round_trip.ok());
  // Both the record and the code's stable hash are compared, so a code that encodes alike but
  // hashes differently would also fail.
  EXPECT_EQ(kept->chunk.to_proto(), round_trip->to_proto());
  EXPECT_EQ(kept->chunk.code.stable_hash(), round_trip->code.stable_hash());
}

// A read mark ties an extra to one chunk object by address, and copying an extra drops the mark.
TEST_F(SelectorContract, AReadMarkVouchesOnlyForItsOwnChunkAndIsNeverCopied) {
  const memory::Chunk read = named_chunk("d", "p", "read");
  const memory::Chunk same_value = read;
  SelectorExtra extra{3, 9};
  // The mark points at this very object; vouches_for accepts it and refuses an equal copy at
  // another address.
  extra.read_at_identity = &read;
  EXPECT_TRUE(extra.vouches_for(read));
  EXPECT_FALSE(extra.vouches_for(same_value));  // an equal copy is another object

  // Copy construction and copy assignment both keep idx 3 and weight 9 and clear the pointer, as
  // the loop below checks.
  const SelectorExtra copied = extra;
  SelectorExtra assigned;
  assigned = extra;
  // The cast gives both pointers the type const SelectorExtra*, which a braced list needs to
  // deduce one element type.
  for (const SelectorExtra* kept : {&copied, static_cast<const SelectorExtra*>(&assigned)}) {
    EXPECT_EQ(*kept, (SelectorExtra{3, 9}));
    EXPECT_EQ(kept->read_at_identity, nullptr);
    EXPECT_FALSE(kept->vouches_for(read));
  }
  // The extra that first_picked keeps has no mark either.
  auto picked = first_picked(*view_, Literal({read}));
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(picked->extra->read_at_identity, nullptr);
}

// A Literal hands over its chunks in order, each with the extra {position, 0}.
TEST_F(SelectorContract, LiteralHandsOverItsChunksWithTheirPositions) {
  const Literal selector(noted_chunks(3));
  Picks all = run(selector, *view_);
  EXPECT_TRUE(all.status.ok());
  EXPECT_EQ(all.notes, (std::vector<std::string>{"c0", "c1", "c2"}));
  EXPECT_EQ(all.extras, (std::vector<std::optional<SelectorExtra>>{extra(0), extra(1), extra(2)}));

  // The visitor fails at the second pick (index 1). Literal stops there and returns that error
  // unchanged, so c2 is never handed over.
  Picks stopped = run(selector, *view_, 1);
  expect_error(stopped.status, Code::Internal, "visitor failed");
  EXPECT_EQ(stopped.notes, (std::vector<std::string>{"c0", "c1"}));

  auto first = first_picked(*view_, selector);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->chunk.note, "c0");
  EXPECT_EQ(first->extra, extra(0));
  // An empty Literal succeeds without calling the visitor. Only first_picked turns an empty
  // selection into NotFound.
  EXPECT_TRUE(run(Literal({}), *view_).status.ok());
}

// ---- combinators -----------------------------------------------------------------------------

TEST_F(SelectorContract, RangePassesItsWindow) {
  // range_done means Range ended the selection itself with Aborted "range done". Per the cases,
  // that happens when the inner selector offers a pick past the window's end.
  struct Case {
    int64_t start, limit;
    int n;
    std::vector<std::string> notes;
    bool range_done;
  };
  // With start 1, limit 2 and 5 chunks, the window is [1, 3), so c1 and c2 pass, and c3 being
  // offered triggers "range done". With only 3 chunks, nothing follows c2, so the result is Ok. A
  // limit of 0 or a negative limit passes everything from start. With start -1, limit 2, only
  // index 0 is inside [-1, 1). A window whose end exceeds int64 picks nothing.
  const std::vector<Case> cases = {
      {1, 2, 5, {"c1", "c2"}, true},
      {1, 2, 3, {"c1", "c2"}, false},
      {1, 0, 4, {"c1", "c2", "c3"}, false},
      {1, -3, 4, {"c1", "c2", "c3"}, false},
      {0, 1, 2, {"c0"}, true},
      {5, 2, 3, {}, false},
      // The window is [start, start + limit): a negative start skips nothing and shortens it.
      {-1, 2, 3, {"c0"}, true},
      {INT64_MAX, INT64_MAX, 2, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.limit) + " over " + std::to_string(c.n));
    auto range = take(RangeSelector::make(literal(c.n), c.start, c.limit));
    Picks r = run(*range, *view_);
    EXPECT_EQ(r.notes, c.notes);
    if (c.range_done) {
      expect_error(r.status, Code::Aborted, "range done");
    } else {
      EXPECT_TRUE(r.status.ok());
    }
    // select_all succeeds with the same count even where run saw "range done", so Range's stop
    // counts as a normal end for it.
    auto all = select_all(*view_, *range);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), c.notes.size());
  }
  auto window = take(RangeSelector::make(literal(5), 1, 2));
  // The extras keep their positions in the inner Literal (1 and 2) and are not renumbered from the
  // window's start.
  EXPECT_EQ(run(*window, *view_).extras, (std::vector<std::optional<SelectorExtra>>{extra(1), extra(2)}));
  // A window past the end picks nothing, which first_picked reports as NotFound.
  expect_error(first_picked(*view_, *take(RangeSelector::make(literal(3), 5, 1))), Code::NotFound, "nothing picked");
}

// A Joiner visits each part in order and hands over only that part's first pick.
TEST_F(SelectorContract, JoinerTakesTheFirstPickOfEachSelector) {
  std::vector<ChunkSelectorPtr> parts;
  parts.push_back(literal(2));
  parts.push_back(std::make_unique<ScriptedSelector>(std::vector<ScriptedSelector::Step>{named_chunk("d", "s", "s")}));
  parts.push_back(literal(1));
  auto joiner = take(Joiner::make(std::move(parts)));
  Picks r = run(*joiner, *view_);
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"c0", "s", "c0"}));
  // The idx becomes the part's position, and the weight stays the part's own. The scripted part's
  // {0, 7} becomes {1, 7}, and the third Literal's {0, 0} becomes {2, 0}.
  EXPECT_EQ(r.extras, (std::vector<std::optional<SelectorExtra>>{extra(0), extra(1, 7), extra(2)}));

  std::vector<ChunkSelectorPtr> with_empty;
  with_empty.push_back(literal(1));
  with_empty.push_back(literal(0));
  with_empty.push_back(literal(1));
  // A part with no pick fails the whole Joiner with NotFound after the earlier parts were handed
  // over. The third part is never run, so only c0 is seen.
  Picks failed = run(*take(Joiner::make(std::move(with_empty))), *view_);
  expect_error(failed.status, Code::NotFound, "nothing picked");
  EXPECT_EQ(failed.notes, (std::vector<std::string>{"c0"}));

  // A Joiner with no parts succeeds without a pick.
  Picks empty = run(*take(Joiner::make({})), *view_);
  EXPECT_TRUE(empty.status.ok());
  EXPECT_TRUE(empty.notes.empty());
}

// NotFoundLabeler turns an empty inner selection into NotFound and otherwise passes picks and
// extras through. A visitor's own Aborted error comes back unchanged, not relabeled.
TEST_F(SelectorContract, NotFoundLabelerNamesAnEmptySelection) {
  expect_error(run(*take(NotFoundLabeler::make(literal(0))), *view_).status, Code::NotFound, "nothing picked");
  auto labeler = take(NotFoundLabeler::make(literal(2)));
  Picks r = run(*labeler, *view_);
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(r.extras, (std::vector<std::optional<SelectorExtra>>{extra(0), extra(1)}));
  expect_error(run(*labeler, *view_, 0, HvError(Code::Aborted, "enough")).status, Code::Aborted, "enough");
}

// ProducerPicker refuses this view with Unimplemented before any pick, because the view is not a
// mutable one.
TEST_F(SelectorContract, ProducerPickerRefusesAReadOnlySelection) {
  auto picker = take(ProducerPicker::make(produce::new_terminal(hv::Domain(), hv::Pod(), {})));
  Picks r = run(*picker, *view_);
  expect_error(r.status, Code::Unimplemented, "ProducerPicker.select requires mutable view");
  EXPECT_TRUE(r.notes.empty());
}

// The two fruit chunks keep their inner positions, 0 and 2, as extras.
TEST_F(SelectorContract, OnlyDomainComparesIdPrefixAndName) {
  std::vector<memory::Chunk> chunks = {named_chunk("fruits", "pear", "pear"), named_chunk("veg", "leek", "leek"),
                                       named_chunk("fruits", "fig", "fig")};
  auto named = take(OnlyDomain::make(hv::Domain::from_name("fruits"), std::make_unique<Literal>(chunks)));
  Picks r = run(*named, *view_);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"pear", "fig"}));
  EXPECT_EQ(r.extras, (std::vector<std::optional<SelectorExtra>>{extra(0), extra(2)}));
  // A domain with the same id but no name matches none of the named chunks, so the filter compares
  // more than the id.
  auto by_id = take(OnlyDomain::make(hv::Domain::from_id(hv::Domain::from_name("fruits").id),
                                     std::make_unique<Literal>(chunks)));
  EXPECT_TRUE(run(*by_id, *view_).notes.empty());
}

// ---- text forms and descriptions ----------------------------------------------------------------

struct Place {
  std::string name;
  hv::Domain domain;
  // What describe_domain must give. It is empty for the default domain, which has no record.
  std::optional<proto::Domain> domain_record;
  hv::Pod pod;
  // The expected pod record, with the same rule for the default pod.
  std::optional<proto::Pod> pod_record;
  // The text forms of the key selector, the sparkle selector and the terminal at this place.
  std::string by_item_key, with_sparkle, terminal;
};

// Four places cover a named, a prefixed, a raw and a default domain and pod. ByItemKey prints the
// resolved id and seed in decimal. WithSparkle prints them as 64-bit hex. Terminal prints the
// readable records, whose id and seed stay 0 when a name or word is given.
std::vector<Place> places() {
  const hv::Domain fruits = hv::Domain::from_name("fruits"), prefixed = hv::Domain::from_prefix(2, "x");
  const hv::Pod pear = hv::Pod::from_word("pear"), prewired = hv::Pod::from_prewired(3);
  // Ids and seeds of named places are computed, so the expected strings embed them instead of
  // fixed numbers.
  auto dec = [](uint64_t n) { return std::to_string(n); };
  return {
      {"named domain, word pod", fruits, proto::Domain{0, "fruits", 0}, pear, proto::Pod{"pear", 0, 0},
       "ByItemKey(Some(Domain { id: " + dec(fruits.id) + ", prefix: Unknown, name: \"fruits\" }), Some(Pod { seed: " +
           dec(pear.seed) + ", prewired: Unknown, word: \"pear\" }))",
       "WithSparkle(" + hex64(fruits.id) + ", " + hex64(pear.seed) + ")",
       "Terminal(Some(Domain { prefix: Unknown, name: \"fruits\", id: 0 }), Some(Pod { word: \"pear\", prewired: "
       "Unknown, seed: 0 }))"},
      {"prefixed domain, prewired pod", prefixed, proto::Domain{2, "x", 0}, prewired, proto::Pod{"", 3, 0},
       "ByItemKey(Some(Domain { id: " + dec(prefixed.id) + ", prefix: User, name: \"x\" }), Some(Pod { seed: " +
           dec(prewired.seed) + ", prewired: True, word: \"\" }))",
       "WithSparkle(" + hex64(prefixed.id) + ", " + hex64(prewired.seed) + ")",
       "Terminal(Some(Domain { prefix: User, name: \"x\", id: 0 }), Some(Pod { word: \"\", prewired: True, seed: 0 }))"},
      {"raw domain, raw pod", hv::Domain::from_id(0x1234), proto::Domain{0, "", 0x1234}, hv::Pod::from_seed(0x99),
       proto::Pod{"", 0, 0x99},
       "ByItemKey(Some(Domain { id: 4660, prefix: Unknown, name: \"\" }), Some(Pod { seed: 153, prewired: Unknown, "
       "word: \"\" }))",
       "WithSparkle(0x0000000000001234, 0x0000000000000099)",
       "Terminal(Some(Domain { prefix: Unknown, name: \"\", id: 4660 }), Some(Pod { word: \"\", prewired: Unknown, "
       "seed: 153 }))"},
      {"default domain, default pod", hv::Domain(), std::nullopt, hv::Pod(), std::nullopt,
       "ByItemKey(Some(Domain { id: 0, prefix: Unknown, name: \"\" }), Some(Pod { seed: 0, prewired: Unknown, word: "
       "\"\" }))",
       "WithSparkle(0x0000000000000000, 0x0000000000000000)", "Terminal(None, None)"},
  };
}

// For each place, a domain and pod are described by their readable record; that record reads back
// to the same domain and pod; and selectors and producers embed it in their text and descriptions.
TEST_F(SelectorContract, DomainsAndPodsAreDescribedByTheirReadableForm) {
  for (const Place& p : places()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(describe_domain(p.domain), p.domain_record);
    EXPECT_EQ(describe_pod(p.pod), p.pod_record);
    // A listed pod (an octopus key) keeps an empty message for the default pod.
    EXPECT_EQ(describe_listed_pod(p.pod), p.pod_record.value_or(proto::Pod{}));
    // Described targets read back to the same domain and pod.
    EXPECT_EQ(hv::Domain::from_proto(p.domain_record), p.domain);
    // Reading back covers the empty case too: no record gives the default domain and pod.
    EXPECT_EQ(hv::Pod::from_proto(p.pod_record), p.pod);

    EXPECT_EQ(ByItemKey(p.domain, p.pod).fmt(), p.by_item_key);
    EXPECT_EQ(WithSparkle(p.domain, p.pod).fmt(), p.with_sparkle);
    EXPECT_EQ(produce::new_terminal(p.domain, p.pod, {})->fmt(), p.terminal);
    // OnlyDomain's description holds the same record that describe_domain gives.
    EXPECT_EQ(take(take(OnlyDomain::make(p.domain, literal(0)))->to_proto()).domain->domain, p.domain_record);

    describe::ChunkSelectorProto with_sparkle;
    with_sparkle.hint = 17;
    with_sparkle.with_sparkle = sp::WithSparkle{p.domain_record, p.pod_record};
    // Each description sets only its kind's field, next to a hint whose value is fixed per kind.
    EXPECT_EQ(take(WithSparkle(p.domain, p.pod).to_proto()), with_sparkle);

    describe::ChunkSelectorProto item_key;
    item_key.hint = 23;
    item_key.item_memory_key = sp::ItemMemoryKey{p.domain_record, p.pod_record};
    EXPECT_EQ(take(ByItemKey(p.domain, p.pod).to_proto()), item_key);

    describe::ChunkProducerProto terminal;
    terminal.args = pp::Args{.note = "n", .domain = p.domain_record, .pod = p.pod_record};
    terminal.hint = 16;
    // The terminal producer merges the domain and pod records into its args next to the given
    // note.
    EXPECT_EQ(take(produce::new_terminal(p.domain, p.pod, pp::Args{.note = "n"})->to_proto()), terminal);
    describe::ChunkProducerProto learner = terminal;
    learner.hint = 20;
    // The learner producer describes the same args as the terminal and differs only by its hint.
    EXPECT_EQ(take(produce::new_learner(p.domain, p.pod, pp::Args{.note = "n"})->to_proto()), learner);
  }
  // A key selector without a domain and one at the default domain describe alike.
  EXPECT_EQ(take(ByItemKey(hv::Domain(), std::nullopt).to_proto()), take(ByItemKey(std::nullopt, std::nullopt).to_proto()));
}

// Expected text forms, kind by kind. Combinators print their parts' text inside their own.
TEST_F(SelectorContract, TextForms) {
  const hv::Domain fruits = hv::Domain::from_name("fruits");
  const std::string fruits_id = std::to_string(fruits.id);
  const std::string pear_seed = std::to_string(hv::Pod::from_word("pear").seed);
  // Builds an updater over literal(1) and literal(2), setting multiple only when it is nonzero.
  // With 0 the field stays unset, and ClusterUpdater prints multiple=1.
  auto updater = [](auto make, uint32_t multiple) {
    pp::Args args;
    if (multiple) args.multiple = multiple;
    return take(make(args, literal(1), literal(2)));
  };
  // Built before the case list because it is moved into the last Producers case, which then prints
  // "1 others".
  std::vector<produce::ChunkProducerPtr> others;
  others.push_back(produce::new_learner(hv::Domain(), hv::Pod(), {}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ByItemKey(fruits, hv::Pod::from_word("pear")).fmt(),
       "ByItemKey(Some(Domain { id: " + fruits_id + ", prefix: Unknown, name: \"fruits\" }), Some(Pod { seed: " +
           pear_seed + ", prewired: Unknown, word: \"pear\" }))"},
      {ByItemKey(hv::Domain::from_id(5), std::nullopt).fmt(),
       "ByItemKey(Some(Domain { id: 5, prefix: Unknown, name: \"\" }), None)"},
      {ByItemKey(std::nullopt, std::nullopt).fmt(), "ByItemKey(None, None)"},
      {WithSparkle(hv::Domain(), hv::Pod()).fmt(), "WithSparkle(0x0000000000000000, 0x0000000000000000)"},
      {WithSparkle(hv::Domain::from_id(0xabc), hv::Pod::from_seed(0xF00000000000000F)).fmt(),
       "WithSparkle(0x0000000000000abc, 0xf00000000000000f)"},
      {Literal(noted_chunks(3)).fmt(), "Literal(3 chunks)"},
      {take(RangeSelector::make(literal(2), -1, 5))->fmt(), "Range(Literal(2 chunks), -1, 5)"},
      {take(OnlyDomain::make(hv::Domain::from_id(0x1234), literal(0)))->fmt(),
       "OnlyDomain(Literal(0 chunks), 0x0000000000001234)"},
      {take(NotFoundLabeler::make(literal(1)))->fmt(), "NotFoundLabeler(Literal(1 chunks))"},
      {take(Joiner::make({}))->fmt(), "Joiner(0)"},
      {produce::new_terminal(hv::Domain(), hv::Pod(), {})->fmt(), "Terminal(None, None)"},
      {produce::new_terminal(hv::Domain::from_prefix(2, "x"), hv::Pod::from_prewired(3), {})->fmt(),
       "Terminal(Some(Domain { prefix: User, name: \"x\", id: 0 }), Some(Pod { word: \"\", prewired: True, seed: 0 }))"},
      {produce::new_learner(hv::Domain::from_id(7), hv::Pod::from_word("w"), {})->fmt(),
       "LearnerProducer(Some(Domain { prefix: Unknown, name: \"\", id: 7 }), Some(Pod { word: \"w\", prewired: "
       "Unknown, seed: 0 }))"},
      {take(ProducerPicker::make(produce::new_terminal(hv::Domain(), hv::Pod(), {})))->fmt(),
       "ProducerPicker(Terminal(None, None))"},
      {updater(produce::ClusterUpdater::make, 0)->fmt(),
       "ClusterUpdater(Literal(1 chunks), Literal(2 chunks), multiple=1)"},
      {updater(produce::SemanticUpdater::make, 3)->fmt(),
       "SemanticUpdater(Literal(1 chunks), Literal(2 chunks), multiple=3)"},
      {take(produce::Producers::make(produce::new_terminal(hv::Domain(), hv::Pod(), {}), {}))->fmt(),
       "Producers(Terminal(None, None), 0 others)"},
      {take(produce::Producers::make(produce::new_terminal(hv::Domain(), hv::Pod(), {}), std::move(others)))->fmt(),
       "Producers(Terminal(None, None), 1 others)"},
  };
  // Each pair holds the text produced and the text expected.
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

// Each composite record nests its parts' full records and sets only its own kind's field.
TEST_F(SelectorContract, CompositeDescriptionsNestTheirPartsAndSetOnlyTheirOwnRecord) {
  memory::Chunk rich = named_chunk("d", "p", "note").with_extra(proto::Any{"/x", "e"}).with_payload(proto::Any{"/y", "p"});
  const Literal two({rich, named_chunk("d", "q", "second")});
  describe::ChunkSelectorProto literal_record;
  literal_record.hint = 16;
  // The Literal record holds each chunk's own to_proto, so the payload and extra of the rich chunk
  // are kept, as the next check shows.
  literal_record.literals = sp::Literals{{two.chunks()[0].to_proto(), two.chunks()[1].to_proto()}};
  EXPECT_EQ(take(two.to_proto()), literal_record);
  EXPECT_EQ(literal_record.literals->chunks[0].payload, (proto::Any{"/y", "p"}));

  auto one = take(Literal(noted_chunks(1)).to_proto());
  // A start of 2^40 and a limit of -2^35 are stored in the record as given.
  auto range = take(RangeSelector::make(literal(1), 1LL << 40, -(1LL << 35)));
  describe::ChunkSelectorProto range_record;
  range_record.hint = 20;
  range_record.range = sp::Range{one, 1LL << 40, -(1LL << 35)};
  EXPECT_EQ(take(range->to_proto()), range_record);

  std::vector<ChunkSelectorPtr> parts;
  parts.push_back(std::move(range));
  parts.push_back(take(NotFoundLabeler::make(literal(1))));
  parts.push_back(take(OnlyDomain::make(hv::Domain::from_name("fruits"), literal(1))));
  describe::ChunkSelectorProto not_found, only;
  not_found.hint = 19;
  // The labeler and the domain filter each wrap the same one-chunk record as their inner part.
  not_found.not_found = sp::NotFoundLabeller{one};
  only.hint = 21;
  only.domain = sp::OnlyDomain{proto::Domain{0, "fruits", 0}, one};
  describe::ChunkSelectorProto joiner_record;
  joiner_record.hint = 18;
  // The Joiner lists its parts' records in order, including the range's whole nested record.
  joiner_record.joiner = sp::Joiner{{range_record, not_found, only}};
  EXPECT_EQ(take(take(Joiner::make(std::move(parts)))->to_proto()), joiner_record);

  auto terminal = produce::new_terminal(hv::Domain(), hv::Pod(), {});
  describe::ChunkProducerProto terminal_record = take(terminal->to_proto());
  describe::ChunkSelectorProto picker_record;
  picker_record.hint = 22;
  picker_record.producer_picker = sp::ProducerPicker(terminal_record);
  EXPECT_EQ(take(take(ProducerPicker::make(std::move(terminal)))->to_proto()), picker_record);

  // The args are copied into the updater record as is. The updater record then holds the first and
  // the second inner selector's records.
  pp::Args args{.multiple = 4u};
  describe::ChunkProducerProto cluster;
  cluster.args = args;
  cluster.hint = 21;
  cluster.cluster_update = pp::Updater{one, take(Literal(noted_chunks(2)).to_proto())};
  EXPECT_EQ(take(take(produce::ClusterUpdater::make(args, literal(1), literal(2)))->to_proto()), cluster);
  // The semantic updater keeps the same args and pair of records but stores the pair in
  // semantic_update under its own hint.
  describe::ChunkProducerProto semantic = cluster;
  semantic.hint = 22;
  semantic.cluster_update.reset();
  semantic.semantic_update = cluster.cluster_update;
  EXPECT_EQ(take(take(produce::SemanticUpdater::make(args, literal(1), literal(2)))->to_proto()), semantic);

  std::vector<produce::ChunkProducerPtr> others;
  others.push_back(produce::new_learner(hv::Domain(), hv::Pod(), {}));
  describe::ChunkProducerProto group;
  group.hint = 15;
  // A Producers record holds the first producer's record and one record per other.
  group.producers = pp::Producers{terminal_record, {take(produce::new_learner(hv::Domain(), hv::Pod(), {})->to_proto())}};
  EXPECT_EQ(take(take(produce::Producers::make(produce::new_terminal(hv::Domain(), hv::Pod(), {}), std::move(others)))
                     ->to_proto()),
            group);
  // Since the built record equals group, Producers sets no args of its own.
  EXPECT_FALSE(group.args.has_value());
}

// When an inner part cannot be described, the composite returns that inner error unchanged instead
// of a partial record.
TEST_F(SelectorContract, InnerDescriptionErrorsPassUnchanged) {
  auto scripted = [] { return std::make_unique<ScriptedSelector>(std::vector<ScriptedSelector::Step>{}); };
  // Range, an updater's second inner selector and a Joiner's second part each carry
  // ScriptedSelector's Unimplemented "scripted" out unchanged.
  expect_error(take(RangeSelector::make(scripted(), 0, 0))->to_proto(), Code::Unimplemented, "scripted");
  expect_error(take(produce::ClusterUpdater::make({}, literal(1), scripted()))->to_proto(), Code::Unimplemented,
               "scripted");
  std::vector<ChunkSelectorPtr> parts;
  parts.push_back(literal(1));
  parts.push_back(scripted());
  expect_error(take(Joiner::make(std::move(parts)))->to_proto(), Code::Unimplemented, "scripted");
}

// Copying a nested record copies every level, so edits deep in the copy leave the source alone.
TEST_F(SelectorContract, CopiedRecordsAreIndependentOfTheirSource) {
  auto near = [] {
    describe::ChunkSelectorProto record;
    record.hint = 24;
    record.near = sp::NearNeighborSearch{8u, describe::SelectorDescription(take(Literal(noted_chunks(1)).to_proto()))};
    return record;
  }();
  describe::ChunkSelectorProto range;
  range.hint = 20;
  range.range = sp::Range{near, 1, 2};
  describe::ChunkSelectorProto joiner;
  joiner.hint = 18;
  joiner.joiner = sp::Joiner{{range}};
  const describe::ChunkSelectorProto source = joiner;

  describe::ChunkSelectorProto copy = joiner;
  ASSERT_EQ(copy, source);
  // The edits reach four levels down: joiner, range, near-neighbour search and literal chunk.
  copy.joiner->selectors[0].range->inner->near->attractor->literals->chunks[0].note = "changed";
  copy.joiner->selectors[0].range->inner->near->threshold = 9;
  copy.joiner->selectors[0].range->start = 5;
  EXPECT_EQ(joiner, source);
  EXPECT_NE(copy, source);
  EXPECT_EQ(joiner.joiner->selectors[0].range->inner->near->attractor->literals->chunks[0].note, "c0");

  describe::ChunkProducerProto producer;
  producer.hint = 16;
  producer.args = pp::Args{.children_begin = describe::SelectorDescription(source)};
  describe::ChunkSelectorProto picker;
  picker.hint = 22;
  picker.producer_picker = sp::ProducerPicker(describe::ProducerDescription(producer));
  describe::ChunkSelectorProto picker_copy = picker;
  // The same holds across a producer description nested inside a selector record.
  picker_copy.producer_picker->producer->args->children_begin->joiner->selectors.clear();
  EXPECT_EQ(picker.producer_picker->producer->args->children_begin->joiner->selectors.size(), 1u);
}

// ---- nesting ---------------------------------------------------------------------------------

TEST_F(SelectorContract, NestingPastTheLimitIsRefusedWhenBuilt) {
  // The refusal names the depth that would be reached, one past kNestingLimit.
  const std::string refusal = "nesting depth " + std::to_string(kNestingLimit + 1) + " exceeds the limit of " +
                              std::to_string(kNestingLimit) + " levels for selectors and producers";
  ChunkSelectorPtr chain = literal(1);
  // A Literal counts as depth 1 and each labeler adds one, so wrapping for depths 2 to
  // kNestingLimit ends exactly at the limit.
  for (int depth = 2; depth <= kNestingLimit; ++depth) chain = take(NotFoundLabeler::make(std::move(chain)));
  ASSERT_EQ(chain->nesting_depth(), kNestingLimit);
  EXPECT_TRUE(run(*chain, *view_).status.ok());
  // One more wrap is refused at build time with InvalidArgument.
  expect_error(NotFoundLabeler::make(std::move(chain)), Code::InvalidArgument, refusal);

  // Producers and selectors count together.
  produce::ChunkProducerPtr producer = produce::new_terminal(hv::Domain(), hv::Pod(), {});
  // Each pass wraps the producer in a picker and then an updater, adding two levels from the
  // terminal's 1. For a limit of 6, passes at depths 2 and 4 give 5, which is 6 - 1 + 6 % 2, as
  // the assert checks.
  for (int depth = 2; depth < kNestingLimit; depth += 2) {
    auto picker = take(ProducerPicker::make(std::move(producer)));
    producer = take(produce::ClusterUpdater::make({}, std::move(picker), literal(1)));
  }
  ASSERT_EQ(producer->nesting_depth(), kNestingLimit - 1 + kNestingLimit % 2);
  produce::ChunkProducerPtr deepest = take(produce::Producers::make(std::move(producer), {}));
  // The group producer must sit exactly at the limit, so the picker wrapped around it below would
  // exceed it.
  EXPECT_EQ(deepest->nesting_depth(), kNestingLimit);
  // The picker over a producer at the limit gets the same refusal, because producers and selectors
  // share one depth count.
  expect_error(ProducerPicker::make(std::move(deepest)), Code::InvalidArgument, refusal);
}

}  // namespace
}  // namespace morvenal::select::testing
