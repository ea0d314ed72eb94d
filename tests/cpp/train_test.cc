// Trains on both stores: insertion with its links and refusals, the walks, steps, carriages and
// children with their extras, emptiness, and stored links that loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hv/knot.h"
#include "hv/octopus.h"
#include "hv/seed128.h"
#include "hv/sparkle.h"
#include "memory/helpers.h"
#include "memory/item_memory_key.h"
#include "memory/row_column_selector.h"
#include "produce/terminal_producer.h"
#include "produce/write_chunk.h"
#include "base/hash.h"
#include "rebuild/deserialize.h"
#include "select/by_item_key.h"
#include "select/domain_pod_description.h"
#include "select_test_util.h"
#include "stack_probe.h"
#include "store_conformance.h"
#include "store_factories.h"
#include "train/train_carriage.h"
#include "train/train_children.h"
#include "train/train_inserter.h"
#include "train/train_layout.h"
#include "train/train_walk.h"

namespace morvenal::train {
namespace {

using hv::Code;
using memory::Chunk;
using produce::Args;
using select::ChunkSelectorPtr;
using select::testing::expect_error;
using select::testing::extra;
using select::testing::Picks;
using select::testing::run;

hv::Domain dom(const std::string& name) { return hv::Domain::from_name(name); }
hv::Pod pod(const std::string& word) { return hv::Pod::from_word(word); }

// Carriages live in the train's domain, while the payload chunks they link live in a separate
// domain.
const hv::Domain kTrain = dom("train");
const hv::Domain kPayloads = dom("payloads");

ChunkSelectorPtr item(const hv::Domain& domain, const hv::Pod& p) {
  return std::make_unique<select::ByItemKey>(domain, p);
}
ChunkSelectorPtr payload_item(const std::string& word) { return item(kPayloads, pod(word)); }
ChunkSelectorPtr carriage_of(const std::string& word, const hv::Domain& train = kTrain) {
  return std::make_unique<TrainCarriage>(train, pod(word));
}
// The sentinel is the carriage at the default pod, whose seed is 0.
ChunkSelectorPtr sentinel_of(const hv::Domain& train = kTrain) { return std::make_unique<TrainCarriage>(train, hv::Pod{}); }

// The type URL here is only carried along, not resolved.
proto::Any inline_message(const std::string& bytes) { return proto::Any{"type.googleapis.com/test.Inline", bytes}; }

// An inline payload is carried in the args, so such inserts pass a null payload selector.
Args inline_args(const std::string& bytes, const std::string& note = "") {
  Args args;
  args.payload = inline_message(bytes);
  args.note = note;
  return args;
}

// Which place a slot value links, or "-" for no link.
std::string link_text(const hv::HyperBinaryKind* value) {
  // "missing" means the slot is absent, while "-" below means the slot exists but holds no link.
  if (value == nullptr) return "missing";
  const hv::Sparkle* link = as_link(*value);
  if (link == nullptr) return "-";
  // A link to seed 0 is a link to the sentinel; any other link is shown by its pod's word.
  return link->pod().seed == 0 ? "sentinel" : link->pod().word;
}

class Trains : public memory::testing::StoreConformance {
 protected:
  void SetUp() override {
    store_ = make_store();
    view_ = mutable_view(*store_);
    // Payload chunks "a" to "e" noted "pa" to "pe", in their own domain.
    for (const char* word : {"a", "b", "c", "d", "e", "x"}) {
      Args noted;
      noted.note = std::string("p") + word;
      ASSERT_TRUE(produce::new_terminal(kPayloads, pod(word), noted)->produce(*view_, store_->index()).ok());
    }
    // The payloads are committed so each test starts from stored chunks rather than staged ones.
    ASSERT_TRUE(view_->commit().ok());
  }

  hv::Result<Chunk> insert(const ChunkSelectorPtr& reference, ChunkSelectorPtr payload, bool before,
                           Args args = Args()) {
    // With before set, the new carriage goes before the reference's carriage, otherwise after it;
    // a null payload means the payload must come from args.
    return train_insert(*view_, args, *reference, payload.get(), before);
  }
  void append(const std::string& word, const hv::Domain& train = kTrain) {
    // The appender is built first and can itself be refused; producing it does the insertion.
    auto inserter = train_appender(train, payload_item(word), Args());
    ASSERT_TRUE(inserter.ok());
    auto made = (*inserter)->produce(*view_, store_->index());
    ASSERT_TRUE(made.ok()) << made.error().to_string();
  }
  // The train A, B, C of payloads pa, pb, pc, committed.
  void abc() {
    for (const char* word : {"a", "b", "c"}) append(word);
    ASSERT_TRUE(view_->commit().ok());
  }

  Chunk chunk_at(const hv::Domain& domain, const hv::Pod& p) {
    auto chunk = memory::helpers::chunk_if_item_exists(*view_, domain.id, p.seed);
    EXPECT_TRUE(chunk.ok());
    // When the lookup fails, the failure is already recorded and an identity Sparkle chunk is
    // returned so callers still get a chunk.
    return chunk.ok() ? *chunk : Chunk(hv::Sparkle::identity(view_->model()));
  }
  // "LEFT>RIGHT" of the chunk at (train, word); the empty word is the sentinel.
  std::string links(const std::string& word, const hv::Domain& train = kTrain) {
    Chunk chunk = chunk_at(train, word.empty() ? hv::Pod{} : pod(word));
    const auto* octopus = chunk.code.get_if<hv::Octopus>();
    if (octopus == nullptr) return "not an octopus";
    // The sentinel's LEFT links the first carriage and its RIGHT the last; an ordinary carriage
    // links its previous and next neighbours, and the ends hold no link.
    return link_text(slot_value(*octopus, Slot::Left)) + ">" + link_text(slot_value(*octopus, Slot::Right));
  }
  Picks walk(const select::ChunkSelector& selector) { return run(selector, *view_); }

  std::shared_ptr<memory::Substrate> store_;
  std::unique_ptr<memory::SubstrateMutableView> view_;
};

TEST_P(Trains, AppendingToAnEmptyDomainCreatesTheSentinelAndOneCarriage) {
  EXPECT_TRUE(train_is_empty(*view_, kTrain));
  append("a");
  // After one append the sentinel links "a" as both first and last carriage.
  EXPECT_EQ(links(""), "a>a");
  // The only carriage has no neighbours, because the ends of a train do not link back to the
  // sentinel.
  EXPECT_EQ(links("a"), "->-");
  // The sentinel sits under the short item key of (domain, pod 0).
  auto key = memory::ItemMemoryKey(view_->model(), kTrain.id, 0).marshal();
  ASSERT_TRUE(key.ok());
  // Pod 0 gives the short item key, which is 10 bytes for this model.
  EXPECT_EQ(key->size(), 10u);
  EXPECT_TRUE(view_->key_exists(*key).value());
  EXPECT_FALSE(train_is_empty(*view_, kTrain));
  // The carriage shares the payload chunk's pod, in the train's domain, and links it.
  Chunk carriage = chunk_at(kTrain, pod("a"));
  EXPECT_EQ(carriage.code.pod(), pod("a"));
  // A carriage made from a payload selector stores no inline payload; it only links the payload
  // chunk.
  EXPECT_FALSE(carriage.payload.has_value());
  const auto* octopus = carriage.code.get_if<hv::Octopus>();
  ASSERT_NE(octopus, nullptr);
  // Every carriage is an Octopus over the five train slot keys.
  EXPECT_EQ(octopus->keys(), train_keys());
  const hv::Sparkle* payload = as_link(*slot_value(*octopus, Slot::Payload));
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->domain().id, kPayloads.id);
}

TEST_P(Trains, AppendsAndPrependsKeepTheLinksBothWays) {
  abc();
  EXPECT_EQ(links(""), "a>c");
  EXPECT_EQ(links("a"), "->b");
  EXPECT_EQ(links("b"), "a>c");
  EXPECT_EQ(links("c"), "b>-");
  auto prepender = train_prepender(kTrain, payload_item("d"), Args());
  ASSERT_TRUE(prepender.ok());
  // The prepender is produced without a store index here, unlike the appender in append().
  ASSERT_TRUE((*prepender)->produce(*view_, nullptr).ok());
  // Prepending moves the sentinel's LEFT to "d", while its RIGHT still links "c".
  EXPECT_EQ(links(""), "d>c");
  EXPECT_EQ(links("d"), "->a");
  EXPECT_EQ(links("a"), "d>b");
  EXPECT_EQ(walk(*TrainForward::make(sentinel_of(), nullptr).value()).notes,
            (std::vector<std::string>{"pd", "pa", "pb", "pc"}));
}

TEST_P(Trains, InsertingBetweenTwoCarriagesLeavesTheSentinelAlone) {
  append("a");
  append("b");
  // Inserting between two carriages touches only those two and the new one, so the sentinel's
  // stored form must not change.
  const Chunk sentinel_before = chunk_at(kTrain, hv::Pod{});
  ASSERT_TRUE(insert(carriage_of("a"), payload_item("x"), false).ok());
  EXPECT_EQ(links("a"), "->x");
  EXPECT_EQ(links("x"), "a>b");
  EXPECT_EQ(links("b"), "x>-");
  EXPECT_EQ(chunk_at(kTrain, hv::Pod{}).to_proto(), sentinel_before.to_proto());
  // Before B: between X and B.
  ASSERT_TRUE(insert(carriage_of("b"), payload_item("e"), true).ok());
  EXPECT_EQ(links("x"), "a>e");
  EXPECT_EQ(links("e"), "x>b");
  // Neither middle insert changed the ends, so the sentinel still links "a" and "b".
  EXPECT_EQ(links(""), "a>b");
}

TEST_P(Trains, AReferenceThatPicksNothingFailsUnlessItNamesASentinel) {
  // A reference that picks nothing fails the insert, and no sentinel is created for it.
  expect_error(insert(item(kTrain, pod("nowhere")), payload_item("a"), false), Code::NotFound, "nothing picked");
  expect_error(insert(carriage_of("nowhere"), payload_item("a"), false), Code::NotFound, "nothing picked");
  EXPECT_TRUE(train_is_empty(*view_, kTrain));
  // The sentinel's carriage selector creates the sentinel; before it, the carriage is the first.
  ASSERT_TRUE(insert(sentinel_of(), payload_item("a"), true).ok());
  EXPECT_EQ(links(""), "a>a");
}

TEST_P(Trains, RefusalsComeWithTheirTexts) {
  append("a");
  // A carriage sits at the payload's pod in the train's domain, so inserting the same payload a
  // second time hits the same cell.
  const std::string taken = "train: a carriage already exists at (" + place_text(kTrain.id, pod("a").seed) +
                            ") \xE2\x80\x94 refusing to overwrite";
  expect_error(insert(sentinel_of(), payload_item("a"), false), Code::AlreadyExists, taken);

  ASSERT_TRUE(insert(sentinel_of(), nullptr, false, inline_args("same")).ok());
  // An inline carriage's pod is the 64-bit hash of the inline bytes, so two inline payloads with
  // the same bytes collide.
  const std::string inline_taken = "train: a carriage already exists at (" +
                                   place_text(kTrain.id, hv::hash::hash64_from_string("same")) +
                                   ") \xE2\x80\x94 refusing to overwrite";
  expect_error(insert(sentinel_of(), nullptr, true, inline_args("same")), Code::AlreadyExists, inline_taken);

  // A payload stored in the train's own domain would share its cell with the carriage.
  ASSERT_TRUE(produce::new_terminal(kTrain, pod("y"), Args())->produce(*view_, nullptr).ok());
  expect_error(insert(sentinel_of(), item(kTrain, pod("y")), false), Code::AlreadyExists,
               "train: a carriage already exists at (" + place_text(kTrain.id, pod("y").seed) +
                   ") \xE2\x80\x94 refusing to overwrite");

  // Both payload forms, before the payload selector runs; neither.
  ChunkSelectorPtr failing = std::make_unique<select::testing::ScriptedSelector>(
      std::vector<select::testing::ScriptedSelector::Step>{hv::HvError(Code::Internal, "ran")});
  expect_error(insert(sentinel_of(dom("fresh")), std::move(failing), false, inline_args("x")), Code::FailedPrecondition,
               "train: insert got both a payload selector and args.payload; pass None for the selector when using "
               "inline payload");
  // The sentinel created before the refusal stays staged.
  EXPECT_TRUE(memory::helpers::item_exists(*view_, dom("fresh"), hv::Pod{}).value());
  expect_error(insert(sentinel_of(), nullptr, false), Code::FailedPrecondition,
               "train: insert requires either a payload selector or args.payload");
  expect_error(insert(sentinel_of(), payload_item("nowhere"), false), Code::NotFound, "nothing picked");

  // A reference or a sentinel that is no Octopus.
  expect_error(insert(payload_item("b"), payload_item("c"), false), Code::FailedPrecondition,
               "train ref carriage is not an Octopus");
  // A Sparkle at pod 0 in "odd" takes the sentinel's place without being an Octopus.
  ASSERT_TRUE(produce::write_chunk(*view_, Chunk(hv::Sparkle::make(view_->model(), dom("odd"), hv::Pod{}))).ok());
  // Carriage "r" has the full slot layout, but all five slots are identity values, so it links
  // nothing.
  ASSERT_TRUE(produce::write_chunk(*view_, Chunk(hv::Octopus::make(hv::Seed128{dom("odd"), pod("r")}, train_keys(),
                                                                   std::vector<hv::HyperBinaryKind>(
                                                                       5, identity_value(view_->model())))
                                                     .value()))
                  .ok());
  // Through the sentinel selector the reference is the Sparkle itself, so the reference check
  // fails first.
  expect_error(insert(sentinel_of(dom("odd")), payload_item("c"), false), Code::FailedPrecondition,
               "train ref carriage is not an Octopus");
  // With a valid reference the insert goes on to read the train's sentinel, and that check fails.
  expect_error(insert(carriage_of("r", dom("odd")), payload_item("c"), false), Code::FailedPrecondition,
               "train sentinel is not an Octopus");
}

TEST_P(Trains, WalksHandOverThePayloadsOfAHalfOpenRange) {
  abc();
  // A second train in another domain gives the stop case that lies outside this train.
  ASSERT_TRUE(insert(sentinel_of(dom("other")), payload_item("e"), false).ok());
  struct Case {
    const char* name;
    bool forward;
    ChunkSelectorPtr start;
    ChunkSelectorPtr stop;
    std::vector<std::string> notes;
  };
  // Ranges are half-open: the start carriage is included, the stop carriage is not, and a stop
  // equal to the start gives nothing.
  Case cases[] = {
      {"forward from the sentinel", true, sentinel_of(), nullptr, {"pa", "pb", "pc"}},
      {"backward from the sentinel", false, sentinel_of(), nullptr, {"pc", "pb", "pa"}},
      {"forward from B to C", true, carriage_of("b"), carriage_of("c"), {"pb"}},
      {"forward from B to B", true, carriage_of("b"), carriage_of("b"), {}},
      {"backward from C to A", false, carriage_of("c"), carriage_of("a"), {"pc", "pb"}},
      {"stop at the sentinel", true, sentinel_of(), sentinel_of(), {"pa", "pb", "pc"}},
      {"a stop that picks nothing", true, carriage_of("a"), carriage_of("nowhere"), {"pa", "pb", "pc"}},
      {"a stop in another train", true, carriage_of("a"), carriage_of("e", dom("other")), {"pa", "pb", "pc"}},
      {"a start that picks nothing", true, carriage_of("nowhere"), nullptr, {}},
      {"a domain without a train", false, sentinel_of(dom("empty")), nullptr, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkSelectorPtr walker;
    if (c.forward) walker = TrainForward::make(std::move(c.start), std::move(c.stop)).value();
    else walker = TrainBackward::make(std::move(c.start), std::move(c.stop)).value();
    Picks picks = walk(*walker);
    EXPECT_TRUE(picks.status.ok());
    EXPECT_EQ(picks.notes, c.notes);
    // Each handed-over payload carries its position in the walk as its extra, counted from 0.
    for (size_t i = 0; i < picks.extras.size(); ++i) EXPECT_EQ(picks.extras[i], extra(static_cast<int32_t>(i)));
  }
}

TEST_P(Trains, StepsHandOverTheNeighbourAtPositionZero) {
  abc();
  struct Case {
    ChunkSelectorPtr start;
    bool forward;
    std::vector<std::string> notes;
  };
  // A step from the sentinel goes to the first or last carriage; a step past either end gives
  // nothing and does not wrap back to the sentinel.
  Case cases[] = {{sentinel_of(), true, {"pa"}},     {carriage_of("c"), true, {}},       {carriage_of("a"), false, {}},
                  {sentinel_of(), false, {"pc"}},    {carriage_of("b"), true, {"pc"}},  {carriage_of("nowhere"), true, {}},
                  {sentinel_of(dom("empty")), false, {}}};
  for (Case& c : cases) {
    auto step = TrainStep::make(std::move(c.start), c.forward).value();
    // The step's own text form labels each case in failure output.
    SCOPED_TRACE(step->fmt());
    Picks picks = walk(*step);
    EXPECT_TRUE(picks.status.ok());
    EXPECT_EQ(picks.notes, c.notes);
    for (const auto& e : picks.extras) EXPECT_EQ(e, extra(0));
  }
}

TEST_P(Trains, CarriagesAreReadAsStored) {
  abc();
  // Selecting the sentinel carriage hands over one chunk, the sentinel itself, with extra 0.
  Picks sentinel = walk(*sentinel_of());
  ASSERT_EQ(sentinel.notes.size(), 1u);
  EXPECT_EQ(sentinel.extras[0], extra(0));
  EXPECT_TRUE(walk(*carriage_of("nowhere")).notes.empty());
  // A carriage with an inline payload hands over itself.
  ASSERT_TRUE(insert(sentinel_of(), nullptr, false, inline_args("bytes", "inline note")).ok());
  std::vector<Chunk> chunks;
  auto forward = TrainForward::make(carriage_of("c"), nullptr).value();
  ASSERT_TRUE(forward
                  ->select(*view_,
                           [&](const Chunk& chunk, const select::SelectorExtra*) {
                             chunks.push_back(chunk);
                             return hv::Status::Ok();
                           })
                  .ok());
  // The first chunk is "c"'s linked payload; the second is the inline carriage.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].note, "inline note");
  EXPECT_EQ(chunks[1].payload, inline_message("bytes"));
  // An inline carriage hands over itself, a chunk in the train's domain that holds the note and
  // payload.
  EXPECT_EQ(chunks[1].code.domain().id, kTrain.id);
}

TEST_P(Trains, BrokenTrainsEndTheWalkAfterWhatWasHandedOver) {
  abc();
  // The payload of B is deleted.
  auto key = memory::ItemMemoryKey(view_->model(), kPayloads.id, pod("b").seed).marshal();
  ASSERT_TRUE(view_->del(memory::SingleCellSelector(*key)).ok());
  Picks picks = walk(*TrainForward::make(sentinel_of(), nullptr).value());
  // What was handed over before the broken link stays handed over; the walk then stops with the
  // lookup error.
  EXPECT_EQ(picks.notes, (std::vector<std::string>{"pa"}));
  expect_error(picks.status, Code::NotFound, "item not found");

  // A sentinel whose PAYLOAD is a link.
  const hv::Model model = view_->model();
  // Slot index 0 holds the PAYLOAD value, here a link, while the other four slots stay unlinked.
  std::vector<hv::HyperBinaryKind> values(5, identity_value(model));
  values[0] = hv::Sparkle::make(model, kPayloads, pod("a"));
  ASSERT_TRUE(produce::write_chunk(
                  *view_, Chunk(hv::Octopus::make(hv::Seed128{dom("bad"), hv::Pod{}}, train_keys(), values).value()))
                  .ok());
  const std::string carries = "train: sentinel at " + place_text(dom("bad").id, 0) + " carries a payload";
  // The place text writes the pod as 0x followed by 16 hex digits after a slash.
  EXPECT_NE(carries.find("/0x0000000000000000 carries"), std::string::npos);
  expect_error(walk(*TrainForward::make(sentinel_of(dom("bad")), nullptr).value()).status, Code::FailedPrecondition,
               carries);
  // Both walk directions read the sentinel first and refuse one that carries a payload.
  expect_error(walk(*TrainBackward::make(sentinel_of(dom("bad")), nullptr).value()).status, Code::FailedPrecondition,
               carries);

  // A carriage with both a payload link and an inline payload hands over the linked chunk first.
  Chunk both(hv::Octopus::make(hv::Seed128{dom("bad"), pod("both")}, train_keys(), values).value());
  both.payload = inline_message("m");
  ASSERT_TRUE(produce::write_chunk(*view_, both).ok());
  picks = walk(*TrainForward::make(carriage_of("both", dom("bad")), nullptr).value());
  // The linked payload is handed over before the conflict is noticed.
  EXPECT_EQ(picks.notes, (std::vector<std::string>{"pa"}));
  expect_error(picks.status, Code::FailedPrecondition,
               "train: member at " + place_text(dom("bad").id, pod("both").seed) +
                   " has both PAYLOAD pointer and inline payload");
  // Neither.
  ASSERT_TRUE(produce::write_chunk(*view_, Chunk(hv::Octopus::make(hv::Seed128{dom("bad"), pod("neither")},
                                                                   train_keys(),
                                                                   std::vector<hv::HyperBinaryKind>(
                                                                       5, identity_value(model)))
                                                     .value()))
                  .ok());
  expect_error(walk(*TrainForward::make(carriage_of("neither", dom("bad")), nullptr).value()).status,
               Code::FailedPrecondition,
               "train: member at " + place_text(dom("bad").id, pod("neither").seed) +
                   " has neither PAYLOAD pointer nor inline payload");
  // Not an Octopus; no PAYLOAD slot.
  expect_error(walk(*TrainForward::make(payload_item("a"), nullptr).value()).status, Code::FailedPrecondition,
               "train chunk is not an Octopus");
  // An Octopus with a single key has no PAYLOAD slot at all.
  ASSERT_TRUE(produce::write_chunk(*view_, Chunk(hv::Octopus::make(hv::Seed128{dom("bad"), pod("short")},
                                                                   {hv::Pod::from_word("k")},
                                                                   {identity_value(model)})
                                                     .value()))
                  .ok());
  // Even a single step reads the start's PAYLOAD slot and fails without it.
  expect_error(walk(*TrainStep::make(carriage_of("short", dom("bad")), true).value()).status,
               Code::FailedPrecondition, "missing PAYLOAD");
}

// A parent's children are the half-open range of the train from its children-begin marker to its
// children-end marker, stored as carriage descriptions.
TEST_P(Trains, ChildrenAreTheRangeBetweenTheParentsMarkers) {
  abc();
  const hv::Domain parents = dom("parents");
  // A marker is the description record of a carriage selector.
  auto carriage_record = [](const hv::Domain& domain, const hv::Pod& p) {
    return TrainCarriage(domain, p).to_proto().value();
  };
  Args none = inline_args("none");
  Args end_only = inline_args("end only");
  end_only.children_end = carriage_record(kTrain, pod("c"));
  Args begin_at_sentinel = inline_args("from the sentinel");
  begin_at_sentinel.children_begin = carriage_record(kTrain, hv::Pod{});
  Args both = inline_args("b to c");
  both.children_begin = carriage_record(kTrain, pod("b"));
  both.children_end = carriage_record(kTrain, pod("c"));
  struct Case {
    Args args;
    std::vector<std::string> notes;
  };
  // With only an end marker the range starts at the first carriage; a begin marker at the sentinel
  // without an end covers the whole train; without either there are no children.
  Case cases[] = {{none, {}}, {end_only, {"pa", "pb"}}, {begin_at_sentinel, {"pa", "pb", "pc"}}, {both, {"pb"}}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.args.payload->value);
    // Each parent is an inline carriage with different bytes, so each gets its own pod in the
    // parents' train.
    auto parent = insert(sentinel_of(parents), nullptr, false, c.args);
    ASSERT_TRUE(parent.ok()) << parent.error().to_string();
    auto children = TrainChildren::make(std::make_unique<TrainCarriage>(parents, parent->code.pod())).value();
    Picks picks = walk(*children);
    EXPECT_TRUE(picks.status.ok());
    EXPECT_EQ(picks.notes, c.notes);
  }
  // A parent that picks nothing gives no children and no error.
  EXPECT_TRUE(walk(*TrainChildren::make(carriage_of("nowhere")).value()).notes.empty());
  expect_error(walk(*TrainChildren::make(payload_item("a")).value()).status, Code::FailedPrecondition,
               "TrainChildren parent is not an Octopus");
  // A children selector that picks nothing fails the insertion.
  Args dangling = inline_args("dangling");
  dangling.children_begin = carriage_record(kTrain, pod("nowhere"));
  // Each marker is resolved when the parent is inserted, so one that picks nothing fails the
  // insertion.
  expect_error(insert(sentinel_of(parents), nullptr, false, dangling), Code::NotFound, "nothing picked");
}

TEST_P(Trains, EmptinessLooksAtTheSentinelsEnds) {
  EXPECT_TRUE(train_is_empty(*view_, dom("never")));
  // A sentinel created by a failed insertion still has no carriage.
  ASSERT_FALSE(insert(sentinel_of(), payload_item("nowhere"), false).ok());
  EXPECT_TRUE(memory::helpers::item_exists(*view_, kTrain, hv::Pod{}).value());
  // Emptiness depends on the sentinel's links, not on whether the sentinel exists.
  EXPECT_TRUE(train_is_empty(*view_, kTrain));
  append("a");
  EXPECT_FALSE(train_is_empty(*view_, kTrain));
  ASSERT_TRUE(produce::write_chunk(*view_, Chunk(hv::Sparkle::make(view_->model(), dom("odd"), hv::Pod{}))).ok());
  // A non-Octopus chunk at the sentinel's place counts as a non-empty train.
  EXPECT_FALSE(train_is_empty(*view_, dom("odd")));
}

TEST_P(Trains, LinksThatLoopFailEveryWalkPromptly) {
  abc();
  // C's RIGHT links A, and A's LEFT links C: both directions loop.
  const hv::Model model = view_->model();
  const hv::HyperBinaryKind identity = identity_value(model);
  // Rewriting "c"'s RIGHT to "a" makes the forward walk loop after "c".
  ASSERT_TRUE(rewrite_carriage_link(*view_, hv::Sparkle::make(model, kTrain, pod("c")), Slot::Right,
                                    hv::Sparkle::make(model, kTrain, pod("a")), identity)
                  .ok());
  ASSERT_TRUE(rewrite_carriage_link(*view_, hv::Sparkle::make(model, kTrain, pod("a")), Slot::Left,
                                    hv::Sparkle::make(model, kTrain, pod("c")), identity)
                  .ok());
  ASSERT_TRUE(view_->commit().ok());
  const std::string loop_at_a = "train: link loop at " + place_text(kTrain.id, pod("a").seed) +
                                ": the walk came back to a chunk it had already passed";
  // Forward: a, b and c are handed over, then "c"'s RIGHT leads back to "a", already passed, and
  // the walk fails there.
  Picks forward = walk(*TrainForward::make(sentinel_of(), nullptr).value());
  EXPECT_EQ(forward.notes, (std::vector<std::string>{"pa", "pb", "pc"}));
  expect_error(forward.status, Code::FailedPrecondition, loop_at_a);
  // Backward from b: b, then a, whose rewritten LEFT leads to c, whose LEFT leads back to b, where
  // the loop is reported.
  Picks backward = walk(*TrainBackward::make(carriage_of("b"), nullptr).value());
  EXPECT_EQ(backward.notes, (std::vector<std::string>{"pb", "pa", "pc"}));
  expect_error(backward.status, Code::FailedPrecondition,
               "train: link loop at " + place_text(kTrain.id, pod("b").seed) +
                   ": the walk came back to a chunk it had already passed");
  Args parent = inline_args("parent");
  // Without an end marker the children walk runs from "a" into the same forward loop.
  parent.children_begin = TrainCarriage(kTrain, pod("a")).to_proto().value();
  auto made = insert(sentinel_of(dom("parents")), nullptr, false, parent);
  ASSERT_TRUE(made.ok());
  Picks children = walk(*TrainChildren::make(std::make_unique<TrainCarriage>(dom("parents"), made->code.pod())).value());
  EXPECT_EQ(children.notes.size(), 3u);
  // The children walk hands over three payloads and then reports the same loop as the forward
  // walk.
  expect_error(children.status, Code::FailedPrecondition, loop_at_a);
}

TEST_P(Trains, TextFormsDescriptionsAndBuildRefusals) {
  auto appender = train_appender(kTrain, nullptr, inline_args("m")).value();
  EXPECT_EQ(appender->fmt(), "TrainInsertAfter(TrainCarriage(" + select::hex64(kTrain.id) +
                                 ", 0x0000000000000000), inline=<type.googleapis.com/test.Inline>)");
  // An inserter has no domain and pod pair of its own, so it reports the default pair.
  EXPECT_EQ(appender->domain_pod(), std::make_pair(hv::Domain{}, hv::Pod{}));
  auto prepender = train_prepender(kTrain, nullptr, Args()).value();
  EXPECT_EQ(prepender->fmt(), "TrainInsertBefore(TrainCarriage(" + select::hex64(kTrain.id) +
                                  ", 0x0000000000000000), <missing payload>)");
  auto record = prepender->to_proto();
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->hint, describe::producer_hint::kTrainInsertBefore);
  ASSERT_TRUE(record->train_insert_before);
  // Pod 0 is left out of the sentinel's description rather than written as a zero.
  EXPECT_FALSE(record->train_insert_before->carriage->train_carriage->pod.has_value());
  // A prepender without a payload selector has no payload description.
  EXPECT_FALSE(record->train_insert_before->payload.has_value());

  // The payload selector is described first: its failure wins.
  auto undescribable =
      train_appender(kTrain, std::make_unique<select::testing::ScriptedSelector>(
                                 std::vector<select::testing::ScriptedSelector::Step>{}),
                     Args())
          .value();
  // The scripted selector with no steps cannot be described, so describing the inserter fails with
  // its error.
  expect_error(undescribable->to_proto(), Code::Unimplemented, "scripted");

  auto forward = TrainForward::make(carriage_of("a"), nullptr).value();
  EXPECT_EQ(forward->fmt(), "TrainForward(TrainCarriage(" + select::hex64(kTrain.id) + ", " +
                                select::hex64(pod("a").seed) + "), _)");
  EXPECT_EQ(TrainBackward::make(sentinel_of(), carriage_of("a")).value()->fmt(),
            "TrainBackward(" + sentinel_of()->fmt() + ", " + carriage_of("a")->fmt() + ")");
  EXPECT_EQ(TrainStep::make(sentinel_of(), true).value()->fmt(), "TrainNext(" + sentinel_of()->fmt() + ")");
  EXPECT_EQ(TrainStep::make(sentinel_of(), false).value()->fmt(), "TrainPrev(" + sentinel_of()->fmt() + ")");
  EXPECT_EQ(TrainChildren::make(sentinel_of()).value()->fmt(), "TrainChildren(" + sentinel_of()->fmt() + ")");
  auto children_record = TrainChildren::make(sentinel_of()).value()->to_proto().value();
  EXPECT_EQ(children_record.hint, describe::selector_hint::kTrainChildren);
  // A carriage at the default domain and pod leaves both fields out of its record.
  auto default_carriage = TrainCarriage(hv::Domain{}, hv::Pod{}).to_proto().value();
  EXPECT_FALSE(default_carriage.train_carriage->domain.has_value());
  EXPECT_FALSE(default_carriage.train_carriage->pod.has_value());

  // Children selectors that cannot be rebuilt are refused when the inserter is built.
  Args args = inline_args("m");
  args.children_end = children_record;
  // Children markers are rebuilt when the inserter is built, and a TrainChildren description
  // cannot be rebuilt, so the build fails.
  expect_error(train_appender(kTrain, nullptr, args), Code::Unimplemented, "unknown selector hint: 30");
}

TEST(TrainLayout, SlotKeysAndLinks) {
  // The five train slot keys are these prewired pods, in this order.
  const std::vector<int32_t> prewired = {12, 6, 7, 13, 14};
  ASSERT_EQ(train_keys().size(), 5u);
  for (size_t i = 0; i < prewired.size(); ++i) EXPECT_EQ(train_keys()[i], hv::Pod::from_prewired(prewired[i]));
  const hv::Model model = hv::Model::Model64k8bit;
  EXPECT_EQ(as_link(identity_value(model)), nullptr);
  EXPECT_NE(as_link(hv::Sparkle::make(model, dom("t"), pod("c"))), nullptr);
  // A Sparkle at pod 0 also counts as a link, so slots can point at a sentinel.
  EXPECT_NE(as_link(hv::Sparkle::make(model, dom("t"), hv::Pod{})), nullptr);
  // Read back from its stored form, the identity value is a plain identity vector: no link.
  auto stored_identity = hv::HyperBinaryKind::from_proto(hv::Sparkle::identity(model).to_proto());
  ASSERT_TRUE(stored_identity.ok());
  // The stored form of the identity vector reads back as some other kind than a Sparkle, so it can
  // never be taken for a link.
  EXPECT_EQ(stored_identity->get_if<hv::Sparkle>(), nullptr);
  EXPECT_EQ(as_link(*stored_identity), nullptr);
  auto stored_link = hv::HyperBinaryKind::from_proto(hv::Sparkle::make(model, dom("t"), pod("c")).to_proto());
  ASSERT_TRUE(stored_link.ok());
  EXPECT_NE(as_link(*stored_link), nullptr);
  // A Knot is no link, whatever its vector.
  auto knot = hv::Knot::make(hv::Seed128{}, {hv::Sparkle::make(model, dom("t"), pod("c"))});
  ASSERT_TRUE(knot.ok());
  // Only a Sparkle counts as a link, so a Knot is no link even when it wraps a Sparkle.
  EXPECT_EQ(as_link(*knot), nullptr);
}

TEST_P(Trains, TheSentinelIsCreatedOnceAndReturnedWhateverItHolds) {
  const hv::Model model = view_->model();
  // The first call creates the sentinel; the second must read back the same stored chunk instead
  // of making a new one.
  auto first = read_or_init_sentinel(*view_, kTrain, model);
  ASSERT_TRUE(first.ok());
  auto second = read_or_init_sentinel(*view_, kTrain, model);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->to_proto(), second->to_proto());
  const auto* octopus = first->code.get_if<hv::Octopus>();
  ASSERT_NE(octopus, nullptr);
  for (Slot slot : {Slot::Payload, Slot::Left, Slot::Right, Slot::ChildrenBegin, Slot::ChildrenEnd}) {
    // A new sentinel links nothing in any of its five slots.
    EXPECT_EQ(link_text(slot_value(*octopus, slot)), "-");
  }
  ASSERT_TRUE(produce::write_chunk(*view_, Chunk(hv::Sparkle::make(model, dom("odd"), hv::Pod{}))).ok());
  auto odd = read_or_init_sentinel(*view_, dom("odd"), model);
  ASSERT_TRUE(odd.ok());
  // A chunk already at the sentinel's place is returned as it is, even when it is not an Octopus.
  EXPECT_NE(odd->code.get_if<hv::Sparkle>(), nullptr);

  const hv::HyperBinaryKind fallback = identity_value(model);
  // An empty description resolves to the fallback value instead of a link.
  auto none = resolve_optional_chunk_id(*view_, describe::SelectorDescription(), fallback);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(as_link(*none), nullptr);
  // A description that picks nothing is an error, not a fallback.
  expect_error(resolve_optional_chunk_id(*view_, TrainCarriage(kTrain, pod("nowhere")).to_proto().value(), fallback),
               Code::NotFound, "nothing picked");
}

// Walks nest (a walk may start where another hands over an inline carriage); the deepest allowed
// nesting of each walking kind runs, prints, describes, rebuilds and drops on a lazy-iteration stack
// with half of it to spare.
TEST_P(Trains, TheDeepestWalksRunOnALazyIterationStackWithHalfToSpare) {
  // Inline carriages whose children are their own train, from its leftmost carriage.
  for (int i = 0; i < select::kNestingLimit + 2; ++i) {
    Args args = inline_args("carriage " + std::to_string(i));
    // A begin marker at the sentinel with no end makes each carriage's children the whole train.
    args.children_begin = TrainCarriage(kTrain, hv::Pod{}).to_proto().value();
    ASSERT_TRUE(insert(sentinel_of(), nullptr, false, args).ok());
  }
  ASSERT_TRUE(view_->commit().ok());
  using Wrap = std::function<ChunkSelectorPtr(ChunkSelectorPtr)>;
  const std::vector<std::pair<std::string, Wrap>> kinds = {
      {"TrainForward", [](ChunkSelectorPtr s) -> ChunkSelectorPtr { return TrainForward::make(std::move(s), sentinel_of()).value(); }},
      {"TrainBackward", [](ChunkSelectorPtr s) -> ChunkSelectorPtr { return TrainBackward::make(std::move(s), nullptr).value(); }},
      {"TrainNext", [](ChunkSelectorPtr s) -> ChunkSelectorPtr { return TrainStep::make(std::move(s), true).value(); }},
      {"TrainChildren", [](ChunkSelectorPtr s) -> ChunkSelectorPtr { return TrainChildren::make(std::move(s)).value(); }},
  };
  for (const auto& [name, wrap] : kinds) {
    // The innermost walk counts as depth 2, so wrapping from depth 3 up to the limit ends exactly
    // at the limit.
    ChunkSelectorPtr chain = TrainForward::make(sentinel_of(), nullptr).value();
    for (int depth = 3; depth <= select::kNestingLimit; ++depth) chain = wrap(std::move(chain));
    ASSERT_EQ(chain->nesting_depth(), select::kNestingLimit);
    size_t picks = 0;
    // The lambda runs on a separate 512 KiB stack, and the return value is how many bytes of it
    // were touched.
    const size_t used = morvenal::testing::stack_bytes_used(512 * 1024, [&] {
      auto all = select::select_all(*view_, *chain);
      ASSERT_TRUE(all.ok()) << all.error().to_string();
      picks = all->size();
      // Running, printing, describing and rebuilding all recurse through every level, so each of
      // them is measured.
      EXPECT_FALSE(chain->fmt().empty());
      auto record = chain->to_proto();
      ASSERT_TRUE(record.ok());
      // A TrainChildren description cannot be rebuilt; the others rebuild.
      EXPECT_EQ(describe::deserialize::to_chunk_selector(*record).ok(), name != "TrainChildren");
      // The chain is dropped inside the measured call, so its recursive destruction counts toward
      // the stack use as well.
      chain.reset();
    });
    EXPECT_GT(picks, 0u) << name;
    // Every chain must leave at least half of the 512 KiB stack untouched.
    EXPECT_LT(used, 256u * 1024u) << name;
    std::printf("[ stack    ] %s chain of %d over %s: %zu bytes of 512 KiB\n", name.c_str(), select::kNestingLimit,
                GetParam().name.c_str(), used);
  }
}

// Every test in the Trains suite runs once for the in-memory store and once for the embedded
// store, named by the factory.
INSTANTIATE_TEST_SUITE_P(Stores, Trains,
                         ::testing::Values(memory::testing::in_memory_store_factory(),
                                           memory::testing::embedded_store_factory()),
                         memory::testing::store_factory_name);

}  // namespace
}  // namespace morvenal::train
