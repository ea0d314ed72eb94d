// The structure producers and the find-or-create helpers on both stores: members as identity
// Sparkles, refusals and their order, indexing by flag, text forms and descriptions, and lookups
// that write nothing when the place is taken.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hv/dart.h"
#include "hv/octopus.h"
#include "hv/sequence.h"
#include "hv/set.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"
#include "memory/helpers.h"
#include "memory/index_compact_entry_key.h"
#include "memory/item_memory_key.h"
#include "memory/row_column_selector.h"
#include "produce/or_create.h"
#include "produce/structure_producers.h"
#include "produce/terminal_producer.h"
#include "select/by_item_key.h"
#include "select/literal.h"
#include "select/nesting.h"
#include "select/range_selector.h"
#include "counting_view.h"
#include "select_test_util.h"
#include "store_conformance.h"
#include "store_factories.h"

namespace morvenal::produce {
namespace {

using hv::Code;
using hv::HvError;
using hv::HyperBinaryKind;
using hv::Model;
using memory::Chunk;
using memory::testing::CountingView;
using select::ChunkSelectorPtr;
using select::testing::expect_error;
using select::testing::named_chunk;

// The key and Sparkle builders below use this model, so it has to match the model the stores hold
// chunks under, or the semantic-posting and label lookups find nothing.
constexpr Model kM1 = Model::Model64k8bit;

hv::Domain dom(const char* name) { return hv::Domain::from_name(name); }
hv::Pod pod(const char* word) { return hv::Pod::from_word(word); }

// Structure members are chunk identities, not chunk codes, so every expected structure is built
// from these.
HyperBinaryKind id_of(const Chunk& chunk) { return HyperBinaryKind(chunk.id()); }

// Picks exactly the given chunks, in the given order, duplicates included; the range and Dart
// cases depend on that order.
ChunkSelectorPtr literal(std::vector<Chunk> chunks) { return std::make_unique<select::Literal>(std::move(chunks)); }
ChunkSelectorPtr item(const char* domain, const char* word) {
  return std::make_unique<select::ByItemKey>(dom(domain), pod(word));
}

// A selector that counts its runs and picks nothing; it can claim any nesting depth.
class CountingSelector final : public select::ChunkSelector {
 public:
  // The counter is not owned and must outlive the selector; the depth defaults to one level.
  explicit CountingSelector(int* runs, int depth = 1) : runs_(runs), depth_(depth) {}
  std::string fmt() const override { return "Counting"; }
  // Visits nothing, so a producer that needs a chunk from it sees an empty pick.
  hv::Status select(memory::SubstrateView&, const select::Visitor&) const override {
    ++*runs_;
    return hv::Status::Ok();
  }
  // Always fails, so a test can check that a producer's description passes an inner failure
  // through unchanged.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override {
    return HvError(Code::Unimplemented, "not described");
  }
  // Lets the nesting-limit test claim any depth without building real nested selectors.
  int nesting_depth() const override { return depth_; }

 private:
  int* runs_;
  int depth_;
};

// Args with only the two indexing flags set.
Args semantic_args(bool semantic, bool no_id) {
  Args args;
  args.enable_semantic_indexing = semantic;
  args.disable_id_indexing = no_id;
  return args;
}

// Runs once per StoreFactory; make_store and mutable_view come from the StoreConformance base.
class StructureProducers : public memory::testing::StoreConformance {
 protected:
  void SetUp() override {
    // A fresh store per test, so counts of keys start from the setup's four terminals only.
    store_ = make_store();
    view_ = mutable_view(*store_);
    // Three stored terminals "a", "b", "c" in domain "m", and one in domain "n".
    for (const char* word : {"a", "b", "c"}) ASSERT_TRUE(produce(*new_terminal(dom("m"), pod(word), Args())).ok());
    ASSERT_TRUE(produce(*new_terminal(dom("n"), pod("z"), Args())).ok());
    ASSERT_TRUE(view_->commit().ok());
  }

  // Writes are staged on view_ and are seen by later reads through it before any commit.
  hv::Result<Chunk> produce(const ChunkProducer& producer) { return producer.produce(*view_, store_->index()); }
  Chunk stored(const char* domain, const char* word) {
    // Dereferences the lookup unchecked, so call it only for items known to exist.
    return *memory::helpers::chunk_if_item_exists(*view_, dom(domain).id, pod(word).seed);
  }
  // Counts keys in the view, committed and staged, whose marshalled key starts with the prefix.
  size_t keys_under(const std::string& prefix) { return scan_keys(*view_, memory::PrefixSelector(prefix)).size(); }
  // Items and postings the view holds (committed and staged).
  size_t cells() { return keys_under("8m") + keys_under("8i") + keys_under("8I"); }

  std::shared_ptr<memory::Substrate> store_;
  std::unique_ptr<memory::SubstrateMutableView> view_;
};

TEST_P(StructureProducers, MembersAreTheIdentitiesOfThePickedChunks) {
  // Every case writes to this one place, so each check of stored("out", "x") sees what the latest
  // case staged over the previous one.
  const hv::Seed128 seed{dom("out"), pod("x")};
  const Chunk a = stored("m", "a"), b = stored("m", "b"), c = stored("m", "c");
  // A stored Set of a and b, then a Set holding that Set: its member is the Set's identity.
  ASSERT_TRUE(produce(**from_set_members(dom("s"), pod("ab"), literal({a, b}), Args())).ok());
  const Chunk set_ab = stored("s", "ab");

  struct Case {
    const char* name;
    std::unique_ptr<ChunkProducer> producer;
    HyperBinaryKind expected;
  };
  std::vector<Case> cases;
  cases.reserve(8);
  // The items of domain "m" come in key order.
  std::vector<HyperBinaryKind> in_key_order;
  // Passing std::nullopt as the word picks every item of domain "m", in the store's key order;
  // that is why the expected Set is built from this selection and not from a, b, c as written.
  auto domain_items = select::select_all(*view_, select::ByItemKey(dom("m"), std::nullopt));
  ASSERT_TRUE(domain_items.ok());
  for (const Chunk& chunk : *domain_items) in_key_order.push_back(id_of(chunk));
  // Three, because setup stored a, b and c in "m" and put "z" in domain "n".
  ASSERT_EQ(in_key_order.size(), 3u);
  cases.push_back({"set of a domain",
                   *from_set_members(seed.domain, seed.pod, std::make_unique<select::ByItemKey>(dom("m"), std::nullopt),
                                     Args()),
                   *hv::Set::make(seed, in_key_order)});
  cases.push_back({"set of a set", *from_set_members(seed.domain, seed.pod, item("s", "ab"), Args()),
                   *hv::Set::make(seed, {id_of(set_ab)})});
  // Duplicates are kept: the expected Set holds a's identity twice.
  cases.push_back({"duplicate member", *from_set_members(seed.domain, seed.pod, literal({a, a}), Args()),
                   *hv::Set::make(seed, {id_of(a), id_of(a)})});
  // The range 0 to 2 keeps the first two picks of c, b, a: c and b.
  cases.push_back({"range-limited",
                   *from_set_members(seed.domain, seed.pod, *select::RangeSelector::make(literal({c, b, a}), 0, 2), Args()),
                   *hv::Set::make(seed, {id_of(c), id_of(b)})});
  cases.push_back({"sequence", *from_sequence_members(seed.domain, seed.pod, literal({c, a}), -3, Args()),
                   *hv::Sequence::make(seed, -3, {id_of(c), id_of(a)})});
  // Keys pair with values by position; an empty Pod is an accepted key.
  cases.push_back({"octopus", *from_key_values(seed.domain, seed.pod, {pod("k1"), hv::Pod()}, literal({b, set_ab}), Args()),
                   *hv::Octopus::make(seed, {pod("k1"), hv::Pod()}, {id_of(b), id_of(set_ab)})});
  // The tail picks a and c, but the expected Dart uses a, so the tail is the first chunk the tail
  // selector picks.
  cases.push_back({"dart", *new_dart(seed.domain, seed.pod, literal({a, c}), literal({set_ab}), Args()),
                   *hv::Dart::make(seed, id_of(a), id_of(set_ab))});
  for (const Case& t : cases) {
    auto chunk = produce(*t.producer);
    ASSERT_TRUE(chunk.ok()) << t.name << ": " << chunk.error().to_string();
    // Kind and stable hash are compared rather than whole codes.
    EXPECT_EQ(chunk->code.kind(), t.expected.kind()) << t.name;
    EXPECT_EQ(chunk->code.stable_hash(), t.expected.stable_hash()) << t.name;
    EXPECT_EQ(stored("out", "x").to_proto(), chunk->to_proto()) << t.name;
  }
  // The start reaches the Sequence unchanged.
  auto sequence = produce(*cases[4].producer);
  EXPECT_EQ(sequence->code.get_if<hv::Sequence>()->start(), -3);
}

TEST_P(StructureProducers, RefusalsComeBeforeAnythingIsStaged) {
  const Chunk a = stored("m", "a");
  // Built in another model and never stored; mixing it with a model-64k chunk must be refused.
  const Chunk other_model = named_chunk("m", "q", "", Model::Model1m10bit);
  struct Case {
    const char* name;
    std::unique_ptr<ChunkProducer> producer;
    HvError expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty set", *from_set_members({}, {}, literal({}), Args()),
                   HvError(Code::FailedPrecondition, "Set: no members")});
  cases.push_back({"empty sequence", *from_sequence_members({}, {}, literal({}), 0, Args()),
                   HvError(Code::FailedPrecondition, "Sequence: no members")});
  // Three keys and two values fail on the count. So does one key with no value, which shows the
  // match check comes before the emptiness check that "no key, no value" reaches.
  cases.push_back({"three keys, two values", *from_key_values({}, {}, {pod("1"), pod("2"), pod("3")}, literal({a, a}), Args()),
                   HvError(Code::FailedPrecondition, "keys/values not matched")});
  cases.push_back({"one key, no value", *from_key_values({}, {}, {pod("1")}, literal({}), Args()),
                   HvError(Code::FailedPrecondition, "keys/values not matched")});
  cases.push_back({"no key, no value", *from_key_values({}, {}, {}, literal({}), Args()),
                   HvError(Code::FailedPrecondition, "Octopus: no values")});
  // Set and Sequence report the model clash as "UniformSet", while Octopus and Dart report "model
  // mismatch".
  cases.push_back({"set of two models", *from_set_members({}, {}, literal({a, other_model}), Args()),
                   HvError(Code::FailedPrecondition, "UniformSet: inconsistent model")});
  cases.push_back({"sequence of two models", *from_sequence_members({}, {}, literal({a, other_model}), 0, Args()),
                   HvError(Code::FailedPrecondition, "UniformSet: inconsistent model")});
  cases.push_back({"octopus of two models", *from_key_values({}, {}, {pod("1"), pod("2")}, literal({a, other_model}), Args()),
                   HvError(Code::FailedPrecondition, "model mismatch")});
  cases.push_back({"dart of two models", *new_dart({}, {}, literal({a}), literal({other_model}), Args()),
                   HvError(Code::FailedPrecondition, "model mismatch")});
  cases.push_back({"dart without tail", *new_dart({}, {}, literal({}), literal({a}), Args()),
                   HvError(Code::NotFound, "nothing picked")});
  // Every refusal must leave the count of items and postings as it was, i.e. stage nothing.
  const size_t before = cells();
  for (const Case& t : cases) {
    auto chunk = produce(*t.producer);
    ASSERT_FALSE(chunk.ok()) << t.name;
    EXPECT_EQ(chunk.error(), t.expected) << t.name;
    EXPECT_EQ(cells(), before) << t.name;
  }
}

TEST_P(StructureProducers, TheDartRunsItsTailFirstAndItsHeadOnlyAfterIt) {
  int tail_runs = 0, head_runs = 0;
  // Both selectors pick nothing: the tail runs once, and its empty pick stops the Dart before the
  // head runs at all.
  auto failing = new_dart({}, {}, std::make_unique<CountingSelector>(&tail_runs),
                          std::make_unique<CountingSelector>(&head_runs), Args());
  expect_error(produce(**failing), Code::NotFound, "nothing picked");
  EXPECT_EQ(tail_runs, 1);
  EXPECT_EQ(head_runs, 0);

  // With a picked tail, the head now runs once (head_runs goes from 0 to 1), and its empty pick
  // gives the same NotFound.
  auto ok = new_dart({}, {}, literal({stored("m", "a")}), std::make_unique<CountingSelector>(&head_runs), Args());
  expect_error(produce(**ok), Code::NotFound, "nothing picked");
  EXPECT_EQ(head_runs, 1);
}

TEST_P(StructureProducers, PostingsFollowTheFlags) {
  struct Case {
    bool semantic, no_id;
    size_t id_postings, semantic_postings;
  } cases[] = {{false, false, 256, 0}, {true, false, 256, 256}, {false, true, 0, 0}, {true, true, 0, 256}};
  for (const Case& t : cases) {
    // A fresh store per row, so the counts hold only this Set's keys, which is why exactly one
    // item is expected.
    store_ = make_store();
    view_ = mutable_view(*store_);
    auto producer = from_set_members(dom("s"), pod("x"), literal({named_chunk("m", "a"), named_chunk("m", "b")}),
                                     semantic_args(t.semantic, t.no_id));
    auto chunk = produce(**producer);
    ASSERT_TRUE(chunk.ok());
    // The produced chunk carries both flags as given.
    EXPECT_EQ(chunk->enable_semantic_indexing, t.semantic);
    EXPECT_EQ(chunk->disable_id_indexing, t.no_id);
    ASSERT_TRUE(view_->commit().ok());
    EXPECT_EQ(keys_under("8i"), t.id_postings) << t.semantic << t.no_id;
    EXPECT_EQ(keys_under("8I"), t.semantic_postings) << t.semantic << t.no_id;
    EXPECT_EQ(keys_under("8m"), 1u);
  }
}

TEST_P(StructureProducers, SemanticPostingsAreThoseOfTheCompositeItself) {
  // Id indexing is off, so every semantic posting found below belongs to the new Set's own code.
  auto producer = from_set_members(dom("s"), pod("x"), item("m", "a"), semantic_args(true, true));
  auto chunk = produce(**producer);
  ASSERT_TRUE(chunk.ok());
  // One offset per segment of the Set's own sparse code.
  const auto offsets = hv::SparseSegmented(chunk->code.core()).offsets_vec();
  size_t found = 0;
  for (uint32_t s = 0; s < offsets.size(); ++s) {
    std::string key;
    // The posting's position is the offset plus the segment number shifted by 8; for example,
    // segment 2 with offset 5 gives 5 + 512 = 517.
    ASSERT_TRUE(memory::IndexCompactEntryKey::make(kM1, memory::IndexKind::Semantic, 0, offsets[s] + (s << 8),
                                                   dom("s").id, pod("x").seed)
                    ->marshal_to(key)
                    .ok());
    // Nothing was committed, so this finds staged keys through the view.
    found += view_->key_exists(key).value();
  }
  EXPECT_EQ(found, offsets.size());
}

TEST_P(StructureProducers, TextFormsAndDescriptions) {
  Args args;
  args.note = "n";
  // An empty Pod here leaves the recorded args without a pod.
  auto set = *from_set_members(dom("s"), hv::Pod(), literal({named_chunk("m", "a")}), args);
  auto sequence = *from_sequence_members({}, pod("w"), literal({}), -7, Args());
  auto octopus = *from_key_values({}, {}, {hv::Pod(), pod("k")}, literal({}), Args());
  auto dart = *new_dart({}, {}, literal({}), item("m", "a"), Args());
  EXPECT_EQ(set->fmt(), "SetProducer(Literal(1 chunks))");
  EXPECT_EQ(sequence->fmt(), "SequenceProducer(Literal(0 chunks), start=-7)");
  // The empty Pod's seed is formatted as 0, next to the real seed of "k".
  EXPECT_EQ(octopus->fmt(),
            "OctopusProducer([Pod { seed: 0, prewired: Unknown, word: \"\" }, Pod { seed: " +
                std::to_string(pod("k").seed) + ", prewired: Unknown, word: \"k\" }], Literal(0 chunks))");
  EXPECT_EQ(dart->fmt(), "DartProducer(Literal(0 chunks) → " + item("m", "a")->fmt() + ")");

  auto set_record = set->to_proto();
  ASSERT_TRUE(set_record.ok());
  // Each producer kind records its own hint number.
  EXPECT_EQ(set_record->hint, 17);
  EXPECT_EQ(set_record->args->note, "n");
  EXPECT_EQ(set_record->args->domain, proto::Domain{.name = "s"});
  EXPECT_FALSE(set_record->args->pod.has_value());
  EXPECT_EQ(*set_record->set->members, *literal({named_chunk("m", "a")})->to_proto());

  auto sequence_record = sequence->to_proto();
  EXPECT_EQ(sequence_record->hint, 18);
  EXPECT_EQ(sequence_record->sequence->start, -7);
  EXPECT_EQ(sequence_record->args->pod, proto::Pod{.word = "w"});

  auto octopus_record = octopus->to_proto();
  EXPECT_EQ(octopus_record->hint, 19);
  EXPECT_EQ(octopus_record->octopus->keys, (std::vector<proto::Pod>{proto::Pod{}, proto::Pod{.word = "k"}}));
  EXPECT_TRUE(octopus_record->octopus->values.has_value());

  auto dart_record = dart->to_proto();
  EXPECT_EQ(dart_record->hint, 28);
  EXPECT_EQ(*dart_record->dart->tail, *literal({})->to_proto());
  EXPECT_EQ(*dart_record->dart->head, *item("m", "a")->to_proto());
  // Each record sets exactly one of its seven alternative fields.
  for (const auto* record : {&set_record, &sequence_record, &octopus_record, &dart_record}) {
    int set_fields = bool((*record)->set) + bool((*record)->sequence) + bool((*record)->octopus) + bool((*record)->dart) +
                     bool((*record)->producers) + bool((*record)->cluster_update) + bool((*record)->semantic_update);
    EXPECT_EQ(set_fields, 1);
  }

  // An inner selector that cannot be described fails the description unchanged.
  int runs = 0;
  // Construction still succeeds; the inner failure appears only when the producer is described.
  expect_error(from_set_members({}, {}, std::make_unique<CountingSelector>(&runs), Args()).value()->to_proto(),
               Code::Unimplemented, "not described");
  expect_error(new_dart({}, {}, literal({}), std::make_unique<CountingSelector>(&runs), Args()).value()->to_proto(),
               Code::Unimplemented, "not described");
}

TEST_P(StructureProducers, ConstructorsRefuseCompositionsPastTheNestingLimit) {
  int runs = 0;
  auto deep = [&](int depth) { return std::make_unique<CountingSelector>(&runs, depth); };
  // The producer adds one level, so an inner depth of kNestingLimit - 1 reaches exactly the limit
  // and is accepted.
  EXPECT_TRUE(from_set_members({}, {}, deep(select::kNestingLimit - 1), Args()).ok());
  // An inner depth of kNestingLimit becomes kNestingLimit + 1 once the producer is added, and that
  // is the depth the message reports.
  const std::string text = "nesting depth " + std::to_string(select::kNestingLimit + 1) + " exceeds the limit of " +
                           std::to_string(select::kNestingLimit) + " levels for selectors and producers";
  expect_error(from_set_members({}, {}, deep(select::kNestingLimit), Args()), Code::InvalidArgument, text);
  expect_error(from_sequence_members({}, {}, deep(select::kNestingLimit), 0, Args()), Code::InvalidArgument, text);
  expect_error(from_key_values({}, {}, {}, deep(select::kNestingLimit), Args()), Code::InvalidArgument, text);
  // A deep head alone is enough: the Dart is refused with the same depth as the other producers,
  // although its tail is only one level deep.
  expect_error(new_dart({}, {}, deep(1), deep(select::kNestingLimit), Args()), Code::InvalidArgument, text);
}

// ---- find-or-create -------------------------------------------------------------------------

TEST_P(StructureProducers, FindOrCreateWritesOnlyWhereThePlaceIsEmpty) {
  // Wraps view_ and counts staged writes in `staged`.
  CountingView counting(*view_);
  auto created = or_create::terminal_or_create(counting, store_->index(), dom("t"), pod("x"), Args());
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(counting.staged, 257);  // the identity's postings and the item
  // Within the same view and after a commit, the second call finds the chunk and stages nothing.
  for (bool commit : {false, true}) {
    if (commit) ASSERT_TRUE(view_->commit().ok());
    counting.staged = 0;
    // A different note on a later call changes nothing, since the chunk found equals the one first
    // created.
    Args noted;
    noted.note = "ignored";
    auto found = or_create::terminal_or_create(counting, store_->index(), dom("t"), pod("x"), noted);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->to_proto(), created->to_proto());
    EXPECT_EQ(counting.staged, 0);
  }
}

TEST_P(StructureProducers, AnOctopusAskedWhereATerminalIsStoredIsThatTerminal) {
  CountingView counting(*view_);
  int runs = 0;
  // The place already holds terminal "a", so that terminal is returned as it is: the value
  // selector never runs and nothing is staged.
  auto found = or_create::octopus_or_create(counting, store_->index(), dom("m"), pod("a"), {pod("k")},
                                            std::make_unique<CountingSelector>(&runs), Args());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->to_proto(), stored("m", "a").to_proto());
  EXPECT_TRUE(found->code.holds<hv::Sparkle>());
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(counting.staged, 0);

  // An empty place is produced as an Octopus and stored there.
  auto created = or_create::octopus_or_create(*view_, store_->index(), dom("o"), pod("p"), {pod("k")},
                                              literal({stored("m", "b")}), Args());
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->code.stable_hash(),
            HyperBinaryKind(*hv::Octopus::make({dom("o"), pod("p")}, {pod("k")}, {id_of(stored("m", "b"))})).stable_hash());
  EXPECT_EQ(stored("o", "p").to_proto(), created->to_proto());
  // A production error is returned unchanged.
  expect_error(or_create::octopus_or_create(*view_, store_->index(), dom("o"), pod("q"), {pod("k")}, literal({}), Args()),
               Code::FailedPrecondition, "keys/values not matched");
}

TEST_P(StructureProducers, LabelsAreTerminalsOfANameAndAWord) {
  // The name becomes the domain and the word becomes the pod; the direct call afterwards finds the
  // chunk the label created.
  auto by_label = or_create::label(*view_, store_->index(), "colour", "red");
  ASSERT_TRUE(by_label.ok());
  auto direct = or_create::terminal_or_create(*view_, store_->index(), dom("colour"), pod("red"), Args());
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(by_label->to_proto(), direct->to_proto());
  EXPECT_TRUE(hv::HyperBinaryKind::equal(by_label->code, HyperBinaryKind(hv::Sparkle::make(kM1, dom("colour"), pod("red")))));

  // With an empty name and word, a terminal is still created; the test pins its domain id and seed
  // to 0 and checks that an item exists there.
  auto fallback = or_create::label(*view_, store_->index(), "", "");
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback->id().domain().id, 0u);
  EXPECT_EQ(fallback->id().pod().seed, 0u);
  EXPECT_TRUE(memory::helpers::chunk_if_item_exists(*view_, 0, 0).ok());
}

TEST_P(StructureProducers, ALookupThatCannotReadIsReturned) {
  std::string key = *memory::ItemMemoryKey(kM1, dom("bad").id, pod("x").seed).marshal();
  // Stores a value at the item key that cannot be decoded.
  ASSERT_TRUE(view_->set(memory::Cell{key, "\xff", 0}).ok());
  // The lookup's decode failure is returned rather than treated as an empty place.
  auto result = or_create::terminal_or_create(*view_, store_->index(), dom("bad"), pod("x"), Args());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, Code::FailedPrecondition);
  EXPECT_TRUE(result.error().message.starts_with("proto decode: ")) << result.error().message;
}

// Every test above runs once on each store, named by store_factory_name.
INSTANTIATE_TEST_SUITE_P(Stores, StructureProducers,
                         ::testing::Values(memory::testing::in_memory_store_factory(),
                                           memory::testing::embedded_store_factory()),
                         memory::testing::store_factory_name);

}  // namespace
}  // namespace morvenal::produce
