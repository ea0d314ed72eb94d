// Rebuilding from description records: every kind round-trips, absent records and parts give their
// texts in order, unknown hints are Unimplemented, nesting is limited before recursing, and a
// rebuilt object owns copies of what it was rebuilt from.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "hv/sparkle.h"
#include "memory/in_memory_substrate.h"
#include "produce/learner_producer.h"
#include "produce/learner_updater.h"
#include "produce/producers.h"
#include "produce/structure_producers.h"
#include "produce/terminal_producer.h"
#include "rebuild/deserialize.h"
#include "select/attractors.h"
#include "select/by_item_key.h"
#include "select/joiner.h"
#include "select/learner_sampler.h"
#include "select/literal.h"
#include "select/near_neighbor_search.h"
#include "select/nesting.h"
#include "select/not_found_labeler.h"
#include "select/only_domain.h"
#include "select/producer_picker.h"
#include "select/range_selector.h"
#include "select/sequence_members.h"
#include "select/with_sparkle.h"
#include "select_test_util.h"
#include "train/train_carriage.h"
#include "train/train_children.h"
#include "train/train_inserter.h"
#include "train/train_walk.h"

namespace morvenal::describe::deserialize {
namespace {

using hv::Code;
using produce::Args;
using produce::ChunkProducerPtr;
using select::ChunkSelectorPtr;
using select::testing::expect_error;
using select::testing::named_chunk;

// One model, domain and pod for every object built here.
const hv::Model kM1 = hv::Model::Model64k8bit;
const hv::Domain kDom = hv::Domain::from_name("d");
const hv::Pod kPod = hv::Pod::from_word("p");

// The selector every object nests as its inner parts; chain() counts it as one level.
ChunkSelectorPtr leaf() { return std::make_unique<select::ByItemKey>(kDom, kPod); }
// A Sparkle vector for the modifier and analogical-reasoner selectors.
hv::HyperBinaryKind vec(const char* word) { return hv::Sparkle::make(kM1, kDom, hv::Pod::from_word(word)); }

// Sets every Args field so that a round trip shows each one is kept.
Args args() {
  Args a;
  a.note = "note";
  a.domain = hv::Domain::from_name("target").to_proto();
  a.pod = hv::Pod::from_word("here").to_proto();
  a.extra = proto::Any{"type.googleapis.com/test.Extra", "x"};
  a.multiple = 3;
  return a;
}

// Unwraps a maker's Result into the base pointer; a failed make records a test failure and yields
// nullptr, which the round-trip helper reports as a kind not built.
template <class T>
ChunkSelectorPtr s(hv::Result<std::unique_ptr<T>> built) {
  EXPECT_TRUE(built.ok());
  return built.ok() ? ChunkSelectorPtr(std::move(*built)) : nullptr;
}
// The same, for producers.
template <class T>
ChunkProducerPtr p(hv::Result<std::unique_ptr<T>> built) {
  EXPECT_TRUE(built.ok());
  return built.ok() ? ChunkProducerPtr(std::move(*built)) : nullptr;
}

// One selector of every rebuildable kind.
std::vector<ChunkSelectorPtr> every_selector() {
  // The order must match the hint list in EveryKindRebuildsToAnEqualDescription and the cases of
  // AbsentSelectorRecordsAndPartsAreNamedInOrder, which pair with it by position.
  std::vector<ChunkSelectorPtr> out;
  // A chunk with both extra and payload set, so a Literal's description must carry them.
  memory::Chunk rich = named_chunk("lit", "a", "first");
  rich.extra = proto::Any{"type.googleapis.com/test.Extra", "e"};
  rich.payload = proto::Any{"type.googleapis.com/test.Payload", "p"};
  out.push_back(std::make_unique<select::Literal>(std::vector<memory::Chunk>{rich, named_chunk("lit", "b", "second")}));
  out.push_back(std::make_unique<select::WithSparkle>(kDom, kPod));
  std::vector<ChunkSelectorPtr> joined;
  joined.push_back(leaf());
  // A ByItemKey with neither domain nor pod, the other form this kind takes.
  joined.push_back(std::make_unique<select::ByItemKey>(std::nullopt, std::nullopt));
  out.push_back(s(select::Joiner::make(std::move(joined))));
  out.push_back(s(select::NotFoundLabeler::make(leaf())));
  // A count of 2^40, beyond 32 bits, must be kept exactly through the round trip.
  out.push_back(s(select::RangeSelector::make(leaf(), 2, int64_t{1} << 40)));
  out.push_back(s(select::OnlyDomain::make(kDom, leaf())));
  out.push_back(s(select::ProducerPicker::make(produce::new_terminal(kDom, kPod, args()))));
  out.push_back(std::make_unique<select::ByItemKey>(kDom, std::nullopt));
  out.push_back(s(select::NearNeighborSearch::make(7u, leaf())));
  out.push_back(s(select::LearnerSampler::make(leaf())));
  out.push_back(s(select::SequenceMembers::make(leaf())));
  out.push_back(s(train::TrainForward::make(leaf(), leaf())));
  // TrainBackward given no second selector must still describe and rebuild.
  out.push_back(s(train::TrainBackward::make(leaf(), nullptr)));
  out.push_back(std::make_unique<train::TrainCarriage>(kDom, hv::Pod{}));
  out.push_back(s(select::SetMembersAttractor::make(leaf())));
  out.push_back(s(select::SequenceMemberAttractor::make(leaf(), -3)));
  out.push_back(s(select::TentacleAttractor::make(leaf(), "key")));
  out.push_back(s(select::SetAttractor::make(kDom, leaf())));
  out.push_back(s(select::SequenceAttractor::make(kDom, leaf(), 4)));
  out.push_back(s(select::OctopusAttractor::make("key", leaf())));
  out.push_back(s(select::SequenceShiftAttractor::make(leaf(), -2)));
  out.push_back(s(select::AnalogicalReasoner::make(vec("src"), vec("feature"), leaf())));
  // TrainStep describes as train_next when given true and as train_prev when given false, hints 40
  // and 41.
  out.push_back(s(train::TrainStep::make(leaf(), true)));
  out.push_back(s(train::TrainStep::make(leaf(), false)));
  out.push_back(s(select::WithCodeModifier::make(vec("m"), leaf())));
  out.push_back(s(select::WithIDModifier::make(vec("m"), leaf())));
  out.push_back(s(select::Similar::make(leaf())));
  return out;
}

// One producer of every kind that has a description.
std::vector<ChunkProducerPtr> every_producer() {
  // In the order of the producer hints 15 to 28 and of the producer cases; hints 23 to 25 have no
  // producer.
  std::vector<ChunkProducerPtr> out;
  std::vector<ChunkProducerPtr> others;
  others.push_back(produce::new_learner(kDom, kPod, args()));
  // A Producers with a terminal primary on empty Args and a learner among its others.
  out.push_back(p(produce::Producers::make(produce::new_terminal(kDom, kPod, Args()), std::move(others))));
  out.push_back(produce::new_terminal(kDom, kPod, args()));
  out.push_back(p(produce::from_set_members(kDom, kPod, leaf(), args())));
  out.push_back(p(produce::from_sequence_members(kDom, kPod, leaf(), 5, args())));
  out.push_back(p(produce::from_key_values(kDom, kPod, {hv::Pod::from_word("k1"), hv::Pod::from_word("k2")}, leaf(),
                                           args())));
  out.push_back(produce::new_learner(kDom, kPod, args()));
  out.push_back(p(produce::ClusterUpdater::make(args(), leaf(), leaf())));
  out.push_back(p(produce::SemanticUpdater::make(args(), leaf(), leaf())));
  Args children = args();
  // The appender's Args carry an inline payload and a leaf description as children_begin.
  children.payload = proto::Any{"type.googleapis.com/test.Inline", "i"};
  children.children_begin = leaf()->to_proto().value();
  out.push_back(p(train::train_appender(kDom, nullptr, children)));
  out.push_back(p(train::TrainInserter::make(args(), leaf(), leaf(), true)));
  out.push_back(p(produce::new_dart(kDom, kPod, leaf(), leaf(), args())));
  return out;
}

// Describes each object, rebuilds it from the record and describes the rebuilt object again;
// returns the hints met, in order.
template <class Object, class Rebuild>
std::vector<int32_t> expect_round_trips(const std::vector<std::unique_ptr<Object>>& objects, Rebuild rebuild) {
  // An object passes when the rebuilt one formats alike, has the same nesting depth, and describes
  // to a record equal to the first.
  std::vector<int32_t> hints;
  for (const std::unique_ptr<Object>& object : objects) {
    // A nullptr here came from s or p, which have already recorded why.
    if (object == nullptr) {
      ADD_FAILURE() << "a kind was not built";
      continue;
    }
    SCOPED_TRACE(object->fmt());
    auto record = object->to_proto();
    if (!record.ok()) {
      ADD_FAILURE() << record.error().to_string();
      continue;
    }
    auto rebuilt = rebuild(*record);
    if (!rebuilt.ok()) {
      ADD_FAILURE() << rebuilt.error().to_string();
      continue;
    }
    // fmt must agree, since the record alone is not enough to show that the rebuilt object is the
    // same kind with the same parts.
    EXPECT_EQ((*rebuilt)->fmt(), object->fmt());
    EXPECT_EQ((*rebuilt)->nesting_depth(), object->nesting_depth());
    // Only producers have domain_pod, so this check is compiled for them alone.
    if constexpr (std::is_same_v<Object, produce::ChunkProducer>) {
      EXPECT_EQ((*rebuilt)->domain_pod(), object->domain_pod());
    }
    auto again = (*rebuilt)->to_proto();
    EXPECT_TRUE(again.ok() && *again == *record);
    // Hints are pushed only when describing and rebuilding both succeeded, so any such failure
    // also shortens the list.
    hints.push_back(record->hint);
  }
  return hints;
}

TEST(Rebuild, EveryKindRebuildsToAnEqualDescription) {
  // Selector hints 30, 31 and 44 are absent: UnknownHintsAreUnimplemented shows they cannot be
  // rebuilt.
  EXPECT_EQ(expect_round_trips(every_selector(), to_chunk_selector),
            (std::vector<int32_t>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32, 33, 34, 35, 36, 37, 38, 39,
                                  40, 41, 42, 43, 45}));
  EXPECT_EQ(expect_round_trips(every_producer(), to_chunk_producer),
            (std::vector<int32_t>{15, 16, 17, 18, 19, 20, 21, 22, 26, 27, 28}));
}

// A kind's hint, the text for its absent record (nullptr: the kind has no record of its own) and
// the parts whose absence must be reported, in the order they are checked.
template <class D>
struct MissingCase {
  // One part of a record: how to clear it and the text its absence must give.
  struct Part {
    std::function<void(D&)> clear;
    const char* text;
  };
  int32_t hint;
  // Null when a bare record of this hint rebuilds.
  const char* absent;
  std::vector<Part> parts;
};

// Checks each case against the description of the object of the same position: a bare record, each
// part cleared alone, and all parts cleared (the first one checked is reported).
template <class D, class Object, class Rebuild>
void expect_missing(const std::vector<MissingCase<D>>& cases, const std::vector<std::unique_ptr<Object>>& objects,
                    Rebuild rebuild) {
  // cases and objects are paired by position, so the two lists must be the same length.
  ASSERT_EQ(objects.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const MissingCase<D>& c = cases[i];
    SCOPED_TRACE(c.hint);
    // A record with only the hint set must fail with the absent text, or must rebuild when absent
    // is null.
    D bare;
    bare.hint = c.hint;
    if (c.absent) expect_error(rebuild(bare), Code::FailedPrecondition, c.absent);
    else EXPECT_TRUE(rebuild(bare).ok());
    // A full record from the object, which must carry the hint the case names.
    D record = objects[i]->to_proto().value();
    ASSERT_EQ(record.hint, c.hint);
    for (const auto& part : c.parts) {
      // A fresh copy for each part, so each text is seen with only that one part gone.
      D only_this = record;
      part.clear(only_this);
      // Every missing part is reported as FailedPrecondition.
      expect_error(rebuild(only_this), Code::FailedPrecondition, part.text);
    }
    // Clearing every part at once must report the first one: an analogical_reasoner with dst, src
    // and feature all gone says missing dst.
    for (const auto& part : c.parts) part.clear(record);
    if (!c.parts.empty()) expect_error(rebuild(record), Code::FailedPrecondition, c.parts[0].text);
  }
}

TEST(Rebuild, AbsentSelectorRecordsAndPartsAreNamedInOrder) {
  using D = ChunkSelectorProto;
  // Listed in every_selector order, with each kind's parts in the order the rebuild checks them.
  const std::vector<MissingCase<D>> cases = {
      {16, "missing literals", {}},
      {17, "missing with_sparkle", {}},
      {18, "missing joiner", {}},
      {19, "missing not_found", {{[](D& d) { d.not_found->inner.reset(); }, "missing not_found inner"}}},
      {20, "missing range", {{[](D& d) { d.range->inner.reset(); }, "missing range inner"}}},
      {21, "missing domain", {{[](D& d) { d.domain->inner.reset(); }, "missing domain inner"}}},
      {22, "missing producer_picker", {{[](D& d) { d.producer_picker->producer.reset(); }, "missing producer"}}},
      {23, "missing item_memory_key", {}},
      {24, "missing near", {{[](D& d) { d.near->attractor.reset(); }, "missing near.attractor"}}},
      {25, "missing learner_sampler", {{[](D& d) { d.learner_sampler->learner.reset(); }, "missing learner"}}},
      {26, "missing sequence_members", {{[](D& d) { d.sequence_members->sequence.reset(); }, "missing sequence"}}},
      {27, "missing train_forward", {{[](D& d) { d.train_forward->start.reset(); }, "missing start"}}},
      {28, "missing train_backward", {{[](D& d) { d.train_backward->start.reset(); }, "missing start"}}},
      {29, "missing train_carriage", {}},
      {32, "missing set_members", {{[](D& d) { d.set_members->set.reset(); }, "missing set"}}},
      {33, "missing sequence_member", {{[](D& d) { d.sequence_member->sequence.reset(); }, "missing sequence"}}},
      {34, "missing tentacle", {{[](D& d) { d.tentacle->octopus.reset(); }, "missing octopus"}}},
      {35, "missing set_attractor", {{[](D& d) { d.set_attractor->member.reset(); }, "missing member"}}},
      {36, "missing sequence_attractor", {{[](D& d) { d.sequence_attractor->member.reset(); }, "missing member"}}},
      {37, "missing octopus_attractor", {{[](D& d) { d.octopus_attractor->value.reset(); }, "missing value"}}},
      {38,
       "missing sequence_shift_attractor",
       {{[](D& d) { d.sequence_shift_attractor->sequence.reset(); }, "missing sequence"}}},
      {39,
       "missing analogical_reasoner",
       {{[](D& d) { d.analogical_reasoner->dst.reset(); }, "missing dst"},
        {[](D& d) { d.analogical_reasoner->src.reset(); }, "missing src"},
        {[](D& d) { d.analogical_reasoner->feature.reset(); }, "missing feature"}}},
      {40, "missing train_next", {{[](D& d) { d.train_next->start.reset(); }, "missing start"}}},
      {41, "missing train_prev", {{[](D& d) { d.train_prev->start.reset(); }, "missing start"}}},
      {42,
       "missing with_code_modifier",
       {{[](D& d) { d.with_code_modifier->inner.reset(); }, "missing inner"},
        {[](D& d) { d.with_code_modifier->modifier.reset(); }, "missing modifier"}}},
      {43,
       "missing with_id_modifier",
       {{[](D& d) { d.with_id_modifier->inner.reset(); }, "missing inner"},
        {[](D& d) { d.with_id_modifier->modifier.reset(); }, "missing modifier"}}},
      {45,
       "missing similar",
       {{[](D& d) { d.similar_composite->attractor.reset(); }, "missing similar_composite.attractor"}}},
  };
  // every_selector is built again here, so its order pairs with the cases above.
  expect_missing(cases, every_selector(), to_chunk_selector);
}

TEST(Rebuild, AbsentProducerRecordsAndPartsAreNamedInOrder) {
  using D = ChunkProducerProto;
  // Hints 16 and 20, the terminal and the learner, rebuild from a bare record.
  const std::vector<MissingCase<D>> cases = {
      {15, "missing producers", {{[](D& d) { d.producers->primary.reset(); }, "missing primary"}}},
      {16, nullptr, {}},
      {17, "missing set", {{[](D& d) { d.set->members.reset(); }, "missing members"}}},
      {18, "missing sequence", {{[](D& d) { d.sequence->members.reset(); }, "missing members"}}},
      {19, "missing octopus", {{[](D& d) { d.octopus->values.reset(); }, "missing values"}}},
      {20, nullptr, {}},
      {21,
       "missing cluster_update",
       {{[](D& d) { d.cluster_update->learner.reset(); }, "missing learner"},
        {[](D& d) { d.cluster_update->observed.reset(); }, "missing observed"}}},
      {22,
       "missing semantic_update",
       {{[](D& d) { d.semantic_update->learner.reset(); }, "missing learner"},
        {[](D& d) { d.semantic_update->observed.reset(); }, "missing observed"}}},
      {26, "missing train_insert_after", {{[](D& d) { d.train_insert_after->carriage.reset(); }, "missing carriage"}}},
      {27,
       "missing train_insert_before",
       {{[](D& d) { d.train_insert_before->carriage.reset(); }, "missing carriage"}}},
      {28,
       "missing dart",
       {{[](D& d) { d.dart->tail.reset(); }, "missing tail"}, {[](D& d) { d.dart->head.reset(); }, "missing head"}}},
  };
  // Likewise paired by position with every_producer.
  expect_missing(cases, every_producer(), to_chunk_producer);
}

TEST(Rebuild, UnknownHintsAreUnimplemented) {
  // 15 is a producer hint, not a selector one, and is refused here too.
  for (int32_t hint : {0, 1, 15, 30, 31, 44, 46, -1}) {
    ChunkSelectorProto record;
    record.hint = hint;
    expect_error(to_chunk_selector(record), Code::Unimplemented, "unknown selector hint: " + std::to_string(hint));
  }
  // A TrainChildren description holds its record and still cannot be rebuilt.
  auto children = train::TrainChildren::make(leaf()).value()->to_proto().value();
  expect_error(to_chunk_selector(children), Code::Unimplemented, "unknown selector hint: 30");
  // Producer hints give a different text, unknown picker type.
  for (int32_t hint : {0, 14, 23, 24, 25, 29, -5}) {
    ChunkProducerProto record;
    record.hint = hint;
    expect_error(to_chunk_producer(record), Code::Unimplemented, "unknown picker type: " + std::to_string(hint));
  }
  // Nested: the second member of a joiner.
  ChunkSelectorProto joiner;
  joiner.hint = selector_hint::kJoiner;
  // The first member is valid, so the failure must come from the second and be passed out
  // unchanged.
  joiner.joiner.emplace().selectors = {leaf()->to_proto().value(), ChunkSelectorProto{}};
  joiner.joiner->selectors[1].hint = 31;
  expect_error(to_chunk_selector(joiner), Code::Unimplemented, "unknown selector hint: 31");
  // A train inserter whose children cannot be rebuilt.
  ChunkProducerProto inserter = train::train_appender(kDom, leaf(), Args()).value()->to_proto().value();
  // An otherwise rebuildable inserter whose children_end is the TrainChildren record fails with
  // the selector's text.
  inserter.args->children_end = children;
  expect_error(to_chunk_producer(inserter), Code::Unimplemented, "unknown selector hint: 30");
}

TEST(Rebuild, ContentsAreCheckedAndConverted) {
  ChunkSelectorProto similar = select::Similar::make(leaf()).value()->to_proto().value();
  // The threshold is checked before the attractor: with both wrong, the threshold text wins, and
  // clearing it uncovers the missing attractor, with FailedPrecondition instead of
  // InvalidArgument.
  similar.similar_composite->threshold = 8;
  expect_error(to_chunk_selector(similar), Code::InvalidArgument, "similar takes no threshold");
  similar.similar_composite->attractor.reset();
  expect_error(to_chunk_selector(similar), Code::InvalidArgument, "similar takes no threshold");
  similar.similar_composite->threshold.reset();
  expect_error(to_chunk_selector(similar), Code::FailedPrecondition, "missing similar_composite.attractor");

  ChunkSelectorProto tentacle = select::TentacleAttractor::make(leaf(), "k").value()->to_proto().value();
  // With its key cleared, the tentacle must be refused.
  tentacle.tentacle->key.clear();
  expect_error(to_chunk_selector(tentacle), Code::InvalidArgument, "tentacle key must not be empty");

  ChunkSelectorProto literal = select::Literal({named_chunk("l", "a")}).to_proto().value();
  // A literal chunk that lost its code is refused.
  literal.literals->chunks[0].code.reset();
  expect_error(to_chunk_selector(literal), Code::FailedPrecondition, "chunk missing code");

  // A learner without arguments: the default place and an empty note.
  ChunkProducerProto learner;
  // A learner record with only its hint and no args rebuilds at the default domain and pod and
  // describes with an empty note.
  learner.hint = producer_hint::kLearner;
  auto rebuilt = to_chunk_producer(learner);
  ASSERT_TRUE(rebuilt.ok());
  EXPECT_EQ((*rebuilt)->domain_pod(), std::make_pair(hv::Domain{}, hv::Pod{}));
  EXPECT_EQ((*rebuilt)->to_proto().value().args->note, "");
}

TEST(Rebuild, ARebuiltRangeSelectsLikeTheRangeItDescribes) {
  // The store exists only to give the selectors a view to run against.
  auto store = memory::InMemorySubstrate::create(kM1, 1, 2);
  ASSERT_TRUE(store.ok());
  auto view = (*store)->new_view(std::nullopt);
  ASSERT_TRUE(view.ok());
  // A range of 2, 3 over five noted chunks: from index 2, three chunks, which gives c2, c3 and c4.
  auto range = select::RangeSelector::make(std::make_unique<select::Literal>(select::testing::noted_chunks(5)), 2, 3);
  auto rebuilt = to_chunk_selector(range.value()->to_proto().value());
  ASSERT_TRUE(rebuilt.ok());
  select::testing::Picks picks = select::testing::run(**rebuilt, **view);
  EXPECT_EQ(picks.notes, (std::vector<std::string>{"c2", "c3", "c4"}));
  // The original range must pick the same notes.
  EXPECT_EQ(picks.notes, select::testing::run(*range.value(), **view).notes);
}

TEST(Rebuild, ARebuiltSelectorOwnsCopiesOfItsParts) {
  ChunkSelectorProto record;
  record.hint = selector_hint::kJoiner;
  // The joiner's only member is a Literal whose chunk has the note before.
  record.joiner.emplace().selectors.push_back(select::Literal({named_chunk("l", "a", "before")}).to_proto().value());
  auto rebuilt = to_chunk_selector(record);
  ASSERT_TRUE(rebuilt.ok());
  const ChunkSelectorProto kept = record;
  // Changing the record after rebuilding must not change the rebuilt selector's description.
  record.joiner->selectors[0].literals->chunks[0].note = "after";
  EXPECT_TRUE((*rebuilt)->to_proto().value() == kept);
}

// A chain of NotFoundLabeler descriptions `levels` deep over a leaf.
ChunkSelectorProto chain(int levels) {
  // The leaf is level 1, and each pass wraps one NotFoundLabeler around it, so chain(n) is n
  // levels deep and chain(1) is the leaf alone.
  ChunkSelectorProto record = leaf()->to_proto().value();
  for (int i = 1; i < levels; ++i) {
    ChunkSelectorProto outer;
    outer.hint = selector_hint::kNotFound;
    // The record so far becomes the inner part of the new outer one.
    outer.not_found.emplace().inner = std::move(record);
    record = std::move(outer);
  }
  return record;
}

TEST(Rebuild, NestingIsLimitedBeforeRecursing) {
  // Exactly kNestingLimit levels rebuilds, with its depth reported as the limit.
  auto at_limit = to_chunk_selector(chain(select::kNestingLimit));
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ((*at_limit)->nesting_depth(), select::kNestingLimit);
  // The text names 65 for chain(kNestingLimit + 1) and 64 for the limit.
  const std::string past = "nesting depth 65 exceeds the limit of 64 levels for selectors and producers";
  expect_error(to_chunk_selector(chain(select::kNestingLimit + 1)), Code::InvalidArgument, past);
  // Far deeper records are refused at the same level, without walking down to their bottom.
  expect_error(to_chunk_selector(chain(3000)), Code::InvalidArgument, past);
  // Through a producer picker and a producer.
  ChunkSelectorProto picker;
  // Picker, then set producer, then a chain of kNestingLimit - 1: 1 + 1 + 63 = 65 levels, one past
  // the limit, as the same text shows.
  picker.hint = selector_hint::kProducerPicker;
  ChunkProducerProto set = produce::from_set_members(kDom, kPod, leaf(), Args()).value()->to_proto().value();
  set.set->members = chain(select::kNestingLimit - 1);
  picker.producer_picker.emplace().producer = set;
  expect_error(to_chunk_selector(picker), Code::InvalidArgument, past);
}

}  // namespace
}  // namespace morvenal::describe::deserialize
