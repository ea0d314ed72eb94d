// Selectors, producers and `Memory` against stored data, on both stores (the store-conformance
// fixture, instantiated at the end for the in-memory and the embedded store).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "hv/learner.h"
#include "hv/set.h"
#include "memory/helpers.h"
#include "memory/index_compact_entry_key.h"
#include "memory/item_memory_key.h"
#include "memory_facade/embedded_memory.h"
#include "memory_facade/memory.h"
#include "produce/learner_producer.h"
#include "produce/learner_updater.h"
#include "produce/producers.h"
#include "produce/terminal_producer.h"
#include "produce/write_chunk.h"
#include "proto/codec.h"
#include "select/by_item_key.h"
#include "select/joiner.h"
#include "select/literal.h"
#include "select/not_found_labeler.h"
#include "select/only_domain.h"
#include "select/range_selector.h"
#include "select/with_sparkle.h"
#include "select_test_util.h"
#include "stack_probe.h"
#include "store_factories.h"
#include "temp_dir.h"

namespace morvenal::memory::testing {
namespace {

using hv::Code;
using hv::Model;
using select::ByItemKey;
using select::ChunkSelectorPtr;
using select::testing::expect_error;
using select::testing::extra;
using select::testing::Picks;
using select::testing::run;
namespace pp = describe::chunk_producer_proto;

template <class T>
T take(hv::Result<T> result) {
  EXPECT_TRUE(result.ok()) << result.error().to_string();
  return std::move(result).value();
}

const hv::Domain kFruits = hv::Domain::from_name("fruits");
const hv::Domain kLearners = hv::Domain::from_name("learners");
// A raw domain whose id shares the high word of "fruits" but not the low word.
const hv::Domain kFruitsSibling = hv::Domain::from_id((kFruits.id & 0xFFFFFFFF00000000ull) | 0x1234);

// Builds a terminal producer at domain d and the pod made from the word; the third argument always
// replaces any note already in args, so callers pass only flags, extra or payload through args.
std::unique_ptr<produce::TerminalProducer> terminal(const hv::Domain& d, const std::string& pod, std::string note,
                                                    pp::Args args = {}) {
  args.note = std::move(note);
  return produce::new_terminal(d, hv::Pod::from_word(pod), std::move(args));
}

// Every TEST_P below runs once per store factory named in the instantiations at the end, so the
// same expectations hold for the in-memory and the embedded store.
class SelectProduce : public StoreConformance {
 protected:
  // Produces and commits each producer in its own mutable view.
  void produce_all(Substrate& store, std::vector<std::unique_ptr<produce::ChunkProducer>> producers) {
    // Each producer gets a fresh view that is committed before the next one starts, so later
    // producers (such as updaters) read earlier producers' items from the committed store rather
    // than from staged writes.
    for (const auto& p : producers) {
      auto view = mutable_view(store);
      ASSERT_TRUE(p->produce(*view, store.index()).ok()) << p->fmt();
      ASSERT_TRUE(view->commit().ok());
    }
  }
  // fruits/pear, fruits/fig, the sibling domain's plum, veg/leek and the default item.
  void store_fruits(Substrate& store) {
    // Five items across four domains; plum sits in the sibling domain, not in fruits, which the
    // key selector tests below rely on.
    std::vector<std::unique_ptr<produce::ChunkProducer>> ps;
    ps.push_back(terminal(kFruits, "pear", "pear"));
    ps.push_back(terminal(kFruits, "fig", "fig"));
    ps.push_back(terminal(kFruitsSibling, "plum", "plum"));
    ps.push_back(terminal(hv::Domain::from_name("veg"), "leek", "leek"));
    // The default domain with the pod from an empty word, noted "default"; the whole-model scans
    // must include it.
    ps.push_back(terminal(hv::Domain(), "", "default"));
    produce_all(store, std::move(ps));
  }
  // The notes of the given items in ascending order of their item keys.
  static std::vector<std::string> in_key_order(Model model,
                                               std::vector<std::tuple<hv::Domain, std::string, std::string>> items) {
    // Pairs each marshalled item key with its note and sorts the pairs by key bytes, which gives
    // the order a key-range scan returns; the note only breaks ties.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& [d, pod, note] : items) {
      keyed.emplace_back(take(ItemMemoryKey(model, d.id, hv::Pod::from_word(pod).seed).marshal()), note);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> notes;
    for (auto& [k, note] : keyed) notes.push_back(note);
    return notes;
  }
  // Keys under a prefix in the view (staged writes included).
  std::vector<std::string> keys_under(SubstrateView& view, std::string prefix) {
    return scan_keys(view, PrefixSelector(std::move(prefix)));
  }
  // The first byte of the model's item key prefix; item, id posting and semantic posting keys all
  // start with it, followed by 'm', 'i' or 'I'. Tests at Model64k8bit spell these prefixes out as
  // "8m" and "8i".
  static std::string letter(Model model) { return take(ItemMemoryKey::prefix_for(model)).substr(0, 1); }
  // These counts scan the view, so cells staged but not yet committed are counted too.
  size_t id_postings(SubstrateView& view) { return keys_under(view, letter(view.model()) + "i").size(); }
  size_t semantic_postings(SubstrateView& view) { return keys_under(view, letter(view.model()) + "I").size(); }
  size_t items(SubstrateView& view) { return keys_under(view, letter(view.model()) + "m").size(); }
};

// ---- key and literal selectors ----------------------------------------------------------------

TEST_P(SelectProduce, ByItemKeyReadsOneItemADomainPatternOrTheWholeModel) {
  auto store = make_store();
  store_fruits(*store);
  auto view = read_view(*store);
  const Model m = Model::Model64k8bit;

  // An exact domain and pod reads one item and reports extra(0).
  Picks exact = run(ByItemKey(kFruits, hv::Pod::from_word("pear")), *view);
  EXPECT_TRUE(exact.status.ok());
  EXPECT_EQ(exact.notes, std::vector<std::string>{"pear"});
  EXPECT_EQ(exact.extras, std::vector<std::optional<select::SelectorExtra>>{extra(0)});
  // plum is stored only under the sibling domain, so fruits/plum finds nothing, and a miss is
  // still an ok status with no picks.
  Picks missing = run(ByItemKey(kFruits, hv::Pod::from_word("plum")), *view);
  EXPECT_TRUE(missing.status.ok());
  EXPECT_TRUE(missing.notes.empty());

  // A domain with no pod also picks the sibling's plum: the expected list covers every stored item
  // whose domain id shares fruits' high word, in key order.
  const auto domain_notes = in_key_order(m, {{kFruits, "pear", "pear"}, {kFruits, "fig", "fig"},
                                             {kFruitsSibling, "plum", "plum"}});
  EXPECT_EQ(run(ByItemKey(kFruits, std::nullopt), *view).notes, domain_notes);
  const auto all_notes = in_key_order(m, {{kFruits, "pear", "pear"}, {kFruits, "fig", "fig"},
                                          {kFruitsSibling, "plum", "plum"}, {hv::Domain::from_name("veg"), "leek", "leek"},
                                          {hv::Domain(), "", "default"}});
  // With no domain the pod is not used and the whole model is scanned, and the default domain with
  // no pod is read the same way; both give all five items.
  EXPECT_EQ(run(ByItemKey(std::nullopt, hv::Pod::from_word("pear")), *view).notes, all_notes);
  EXPECT_EQ(run(ByItemKey(hv::Domain(), std::nullopt), *view).notes, all_notes);

  // The visitor's error ends the scan.
  Picks stopped = run(ByItemKey(std::nullopt, std::nullopt), *view, 1, hv::HvError(Code::Aborted, "two"));
  expect_error(stopped.status, Code::Aborted, "two");
  EXPECT_EQ(stopped.notes.size(), 2u);
}

TEST_P(SelectProduce, ByItemKeyRefusesValuesThatAreNoChunks) {
  auto store = make_store();
  // Pod seed 0 in fruits gives a key the scan will reach; its one-byte value is rejected by the
  // chunk decoder with FailedPrecondition rather than skipped.
  const std::string key = take(ItemMemoryKey(Model::Model64k8bit, kFruits.id, 0).marshal());
  put(*store, {Cell{key, "\xff", 0}});
  auto view = read_view(*store);
  auto garbage = run(ByItemKey(kFruits, hv::Pod()), *view);
  ASSERT_FALSE(garbage.status.ok());
  EXPECT_EQ(garbage.status.error().code, Code::FailedPrecondition);
  EXPECT_TRUE(garbage.status.error().message.starts_with("proto decode: failed to decode Protobuf message: "));
  // The read view is dropped before the next put and a new one is opened, so the second run reads
  // the replaced value.
  view.reset();
  // An empty value decodes as a chunk message with no code field, which fails with its own message
  // rather than a decode error.
  put(*store, {Cell{key, "", 0}});
  view = read_view(*store);
  expect_error(run(ByItemKey(kFruits, std::nullopt), *view).status, Code::FailedPrecondition, "chunk missing code");
}

TEST_P(SelectProduce, WithSparkleComposesAtTheViewsModelWithoutReading) {
  // Nothing is stored: the pick is built from the domain and pod at the view's model (Model1m10bit
  // here), carries extra(0), and its proto holds only the code.
  auto store = make_store(Model::Model1m10bit);
  auto view = read_view(*store);
  auto picked = select::first_picked(*view, select::WithSparkle(kFruits, hv::Pod::from_word("pear")));
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(picked->chunk.code.model(), Model::Model1m10bit);
  EXPECT_TRUE(picked->chunk.code.holds<hv::Sparkle>());
  EXPECT_EQ(picked->chunk.id().domain(), kFruits);
  EXPECT_EQ(picked->extra, extra(0));
  EXPECT_EQ(picked->chunk.to_proto(), proto::Chunk{.code = picked->chunk.code.to_proto()});
}

// ---- chunk writing and the simple producers -----------------------------------------------------

TEST_P(SelectProduce, TerminalStagesTheIdentitysPostingsThenItsItem) {
  auto store = make_store(Model::Model64k8bit);
  auto view = mutable_view(*store);
  // The produced chunk's code is the same Sparkle that Sparkle::make builds for fruits/pear,
  // compared by stable hash.
  auto chunk = take(terminal(kFruits, "pear", "n")->produce(*view, store->index()));
  const hv::Sparkle id = hv::Sparkle::make(Model::Model64k8bit, kFruits, hv::Pod::from_word("pear"));
  EXPECT_EQ(chunk.code.stable_hash(), id.stable_hash());

  const std::string item_key = take(ItemMemoryKey(Model::Model64k8bit, kFruits.id, id.pod().seed).marshal());
  // At Model64k8bit a terminal stages one id posting per segment: 256 keys under "8i", each
  // kPostingKeySize long.
  const std::vector<std::string> postings = keys_under(*view, "8i");
  ASSERT_EQ(postings.size(), 256u);
  std::set<uint32_t> segments;
  for (const std::string& key : postings) {
    ASSERT_EQ(key.size(), kPostingKeySize);
    // Bytes 6 to 13 of each posting repeat the 8 bytes of the item key after its two-byte prefix,
    // so a posting names the item it points to.
    EXPECT_EQ(key.substr(6, 8), item_key.substr(2, 8));
    // Bytes 2 to 5 read as a big-endian slot, and the segment is the slot without its low byte;
    // bytes 00 00 01 2a give slot 0x12a, segment 1.
    const uint32_t slot = (uint8_t(key[2]) << 24) | (uint8_t(key[3]) << 16) | (uint8_t(key[4]) << 8) | uint8_t(key[5]);
    segments.insert(slot >> 8);
  }
  // 256 postings with 256 distinct segments means no segment got two postings and none was
  // skipped.
  EXPECT_EQ(segments.size(), 256u);
  // No semantic postings are staged here, since the terminal's args do not ask for semantic
  // indexing.
  EXPECT_EQ(semantic_postings(*view), 0u);

  // The item: the code message (field 2), then the note (field 3), hand-built.
  const std::string code = proto::encode(id.to_proto());
  // The single length byte built below is only a valid varint length while the encoded code is
  // shorter than 128 bytes.
  ASSERT_LT(code.size(), 128u);
  const std::string expected = std::string("\x12", 1) + char(code.size()) + code + "\x1a\x01n";
  auto stored = take(view->get(item_key));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, expected);
  // Exactly one item cell is staged, at the key built from the Sparkle's own pod seed.
  EXPECT_EQ(keys_under(*view, "8m"), std::vector<std::string>{item_key});
}

// Both producers are given the same note, extra, payload and semantic flag; what they store keeps
// the note and extra, drops the payload, and keeps the semantic flag only when the code is a
// Sparkle, so the learner's chunk has it cleared.
TEST_P(SelectProduce, ProducedChunksCarryTheRecordsNoteExtraAndFlagsButNoPayload) {
  auto store = make_store();
  const pp::Args args{.note = "n", .extra = proto::Any{"/x", "e"}, .payload = proto::Any{"/y", "p"},
                      .enable_semantic_indexing = true};
  std::vector<produce::ChunkProducerPtr> producers;
  producers.push_back(produce::new_terminal(kFruits, hv::Pod::from_word("pear"), args));
  producers.push_back(produce::new_learner(kLearners, hv::Pod::from_word("l"), args));
  for (const auto& p : producers) {
    SCOPED_TRACE(p->fmt());
    auto view = mutable_view(*store);
    auto chunk = take(p->produce(*view, store->index()));
    // The chunk read back through the same uncommitted view equals the returned chunk, so staged
    // items are readable before commit.
    auto stored = take(helpers::chunk_if_exists(*view, chunk.id()));
    EXPECT_EQ(stored.to_proto(), chunk.to_proto());
    EXPECT_EQ(stored.note, "n");
    EXPECT_EQ(stored.extra, (proto::Any{"/x", "e"}));
    EXPECT_FALSE(stored.payload.has_value());
    EXPECT_EQ(stored.enable_semantic_indexing, chunk.code.holds<hv::Sparkle>());
  }
}

TEST_P(SelectProduce, PostingCountsFollowTheFlagsKindsAndModels) {
  struct Flags {
    bool semantic, id_off, with_index;
  };
  // Five flag combinations, the last with no index passed; each is run for terminals and learners
  // at three models.
  const std::vector<Flags> flags = {{false, false, true}, {true, false, true}, {false, true, true},
                                    {true, true, true},   {false, false, false}};
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit}) {
    // One store per model; the views are never committed, so each combination counts only the
    // cells it staged itself.
    auto store = make_store(model);
    for (bool learner : {false, true}) {
      for (const Flags& f : flags) {
        SCOPED_TRACE(hv::model_debug(model) + (learner ? " learner" : " terminal") + " semantic=" +
                     std::to_string(f.semantic) + " id_off=" + std::to_string(f.id_off) +
                     " index=" + std::to_string(f.with_index));
        pp::Args args{.enable_semantic_indexing = f.semantic, .disable_id_indexing = f.id_off};
        produce::ChunkProducerPtr p = learner ? produce::ChunkProducerPtr(produce::new_learner(kLearners, hv::Pod::from_word("l"), args))
                                              : produce::ChunkProducerPtr(terminal(kFruits, "pear", "", args));
        auto view = mutable_view(*store);
        auto chunk = take(p->produce(*view, f.with_index ? store->index() : nullptr));
        // Id postings number the model's cardinality (256 at Model64k8bit) unless id indexing is
        // off or no index is passed; semantic postings stay at zero even when asked for, and only
        // a terminal keeps the semantic flag.
        EXPECT_EQ(id_postings(*view), f.id_off || !f.with_index ? 0 : hv::cardinality(model));
        EXPECT_EQ(semantic_postings(*view), 0u);
        EXPECT_EQ(items(*view), 1u);
        EXPECT_EQ(chunk.enable_semantic_indexing, f.semantic && !learner);
        EXPECT_EQ(chunk.disable_id_indexing, f.id_off);
        EXPECT_EQ(chunk.code.model(), model);
      }
    }
  }
}

TEST_P(SelectProduce, ProducingTwiceStagesTheSameCells) {
  auto store = make_store();
  auto producer = terminal(kFruits, "pear", "n");
  auto view = mutable_view(*store);
  // Producing twice into one view stages the same keys again; after commit there are still 256
  // postings and one item, not double.
  ASSERT_TRUE(producer->produce(*view, store->index()).ok());
  ASSERT_TRUE(producer->produce(*view, store->index()).ok());
  ASSERT_TRUE(view->commit().ok());
  // The mutable view is released before a read view is opened on the committed store.
  view.reset();
  auto read = read_view(*store);
  EXPECT_EQ(id_postings(*read), 256u);
  EXPECT_EQ(items(*read), 1u);
}

TEST_P(SelectProduce, LearnerProducerWritesAFreshLearnerAtItsTarget) {
  auto store = make_store(Model::Model1m10bit);
  auto view = mutable_view(*store);
  // No index is passed, so only the item is staged; the learner is untrained and takes the view's
  // model, not a model from the args.
  auto chunk = take(produce::new_learner(kLearners, hv::Pod::from_word("l"), {.note = "proto"})->produce(*view, nullptr));
  const hv::Learner* learner = chunk.code.get_if<hv::Learner>();
  ASSERT_NE(learner, nullptr);
  EXPECT_TRUE(learner->is_untrained());
  EXPECT_EQ(learner->model(), Model::Model1m10bit);
  EXPECT_EQ(chunk.id().domain(), kLearners);
  EXPECT_EQ(chunk.id().pod(), hv::Pod::from_word("l"));
  auto stored = take(helpers::chunk_if_exists(*view, chunk.id()));
  EXPECT_EQ(stored.to_proto(), chunk.to_proto());
  EXPECT_EQ(stored.note, "proto");
}

TEST_P(SelectProduce, AChunkTooDeepToReadBackIsRefusedBeforeAnythingIsStaged) {
  auto store = make_store();
  // Sets of Sets, one level more each time, until the chunk message nests past the limit.
  hv::HyperBinaryKind code = hv::Sparkle::make(Model::Model64k8bit, kFruits, hv::Pod::from_word("pear"));
  std::optional<Chunk> deepest_readable;
  // Each pass wraps the last code in one more Set, seeded by the level so every Set differs; the
  // loop ends at the first chunk whose message nests past the decode limit, leaving the one before
  // it in deepest_readable.
  for (int level = 1; proto::nesting_depth(Chunk(code).to_proto()) <= proto::kDecodeDepthLimit; ++level) {
    deepest_readable = Chunk(code);
    code = take(hv::Set::make(hv::Seed128{kFruits, hv::Pod::from_seed(level)}, {code}));
  }
  const Chunk deep(code);
  auto view = mutable_view(*store);
  // The deepest chunk a read accepts is written and read back.
  ASSERT_TRUE(deepest_readable.has_value());
  // write_chunk stages the item only, and reading it back proves the deepest chunk within the
  // limit still decodes.
  ASSERT_TRUE(produce::write_chunk(*view, *deepest_readable).ok());
  auto back = helpers::chunk_if_exists(*view, deepest_readable->id());
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back->to_proto(), deepest_readable->to_proto());
  // Deletes the staged item cells so the counts after the refusals start from zero.
  ASSERT_TRUE(view->del(PrefixSelector("8m")).ok());
  // Both the plain write and the indexing write must refuse the too-deep chunk with
  // InvalidArgument before staging any posting or item.
  for (const hv::Status& status : {produce::write_chunk(*view, deep),
                                   produce::index_and_write(*view, store->index(), deep,
                                                            produce::SemanticIndexing::WhenAsked)}) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, Code::InvalidArgument);
    EXPECT_TRUE(status.error().message.starts_with("chunk message nests ")) << status.error().message;
  }
  EXPECT_EQ(id_postings(*view), 0u);
  EXPECT_EQ(items(*view), 0u);
}

// ---- updaters and the composite producer ------------------------------------------------------

class Updaters : public SelectProduce {
 protected:
  // A selector for one exact item; each call builds a new one because each updater takes ownership
  // of its selectors.
  static ChunkSelectorPtr at(const hv::Domain& d, const std::string& pod) {
    return std::make_unique<ByItemKey>(d, hv::Pod::from_word(pod));
  }
  // A learner at learners/l and the terminal fruits/pear.
  void store_learner_and_pear(Substrate& store) {
    std::vector<std::unique_ptr<produce::ChunkProducer>> ps;
    ps.push_back(produce::new_learner(kLearners, hv::Pod::from_word("l"), {}));
    ps.push_back(terminal(kFruits, "pear", "pear"));
    produce_all(store, std::move(ps));
  }
  // Reads the committed learner at learners/l; a wrong code kind is recorded as a failure before
  // the dereference.
  hv::Learner stored_learner(Substrate& store) {
    auto view = read_view(store);
    auto chunk = take(helpers::chunk_if_item_exists(*view, kLearners.id, hv::Pod::from_word("l").seed));
    EXPECT_TRUE(chunk.code.holds<hv::Learner>());
    return *chunk.code.get_if<hv::Learner>();
  }
  // Produces into a fresh view and commits, so each call's update is visible to the next read.
  void update(Substrate& store, const produce::ChunkProducer& updater) {
    auto view = mutable_view(store);
    auto produced = updater.produce(*view, store.index());
    ASSERT_TRUE(produced.ok()) << produced.error().to_string();
    ASSERT_TRUE(view->commit().ok());
  }
};

// The same updater run twice adds to one entry instead of adding a second one: the pear identity
// ends with weight 2.
TEST_P(Updaters, ClusterUpdatesAccumulateTheObservedIdentity) {
  auto store = make_store();
  store_learner_and_pear(*store);
  auto once = take(produce::ClusterUpdater::make({}, at(kLearners, "l"), at(kFruits, "pear")));
  update(*store, *once);
  update(*store, *once);
  hv::Learner learner = stored_learner(*store);
  ASSERT_EQ(learner.entries().size(), 1u);
  EXPECT_EQ(learner.entries()[0].stable_hash(),
            hv::Sparkle::make(Model::Model64k8bit, kFruits, hv::Pod::from_word("pear")).stable_hash());
  EXPECT_EQ(learner.weights(), std::vector<uint64_t>{2});

  // A multiple of 3 adds 3 (2 + 3 = 5); a multiple of 0 adds 1, not 0 (5 + 1 = 6).
  auto thrice = take(produce::ClusterUpdater::make({.multiple = 3u}, at(kLearners, "l"), at(kFruits, "pear")));
  update(*store, *thrice);
  EXPECT_EQ(stored_learner(*store).weights(), std::vector<uint64_t>{5});
  auto zero = take(produce::ClusterUpdater::make({.multiple = 0u}, at(kLearners, "l"), at(kFruits, "pear")));
  update(*store, *zero);
  EXPECT_EQ(stored_learner(*store).weights(), std::vector<uint64_t>{6});
}

TEST_P(Updaters, SemanticUpdateBundlesTheCodeAndKeepsTheLearnerChunkAsItWas) {
  auto store = make_store();
  const Model m = Model::Model64k8bit;
  // A learner chunk with a note, payload and the semantic flag, written without postings.
  Chunk learner_chunk = Chunk(hv::Learner::untrained(m, hv::Seed128{kLearners, hv::Pod::from_word("l")}))
                            .with_note("keep")
                            .with_payload(proto::Any{"/p", "v"});
  learner_chunk.enable_semantic_indexing = true;
  const hv::HyperBinaryKind bowl = take(hv::Set::make(
      hv::Seed128{kFruits, hv::Pod::from_word("bowl")},
      {hv::Sparkle::make(m, kFruits, hv::Pod::from_word("pear")), hv::Sparkle::make(m, kFruits, hv::Pod::from_word("fig"))}));
  {
    auto view = mutable_view(*store);
    ASSERT_TRUE(produce::write_chunk(*view, learner_chunk).ok());
    ASSERT_TRUE(produce::write_chunk(*view, Chunk(bowl)).ok());
    ASSERT_TRUE(view->commit().ok());
  }
  auto updater = take(produce::SemanticUpdater::make({}, at(kLearners, "l"), at(kFruits, "bowl")));
  auto view = mutable_view(*store);
  // The semantic updater picks the bowl as the observation and adds its whole code as one learner
  // entry.
  auto chunk = take(updater->produce(*view, store->index()));
  // Even with the semantic flag on the learner and an index passed, the update stages no id or
  // semantic postings.
  EXPECT_EQ(id_postings(*view) + semantic_postings(*view), 0u);
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  // The returned chunk keeps the learner's note, payload and semantic flag as they were written.
  EXPECT_EQ(chunk.note, "keep");
  EXPECT_EQ(chunk.payload, (proto::Any{"/p", "v"}));
  EXPECT_TRUE(chunk.enable_semantic_indexing);
  hv::Learner learner = stored_learner(*store);
  ASSERT_EQ(learner.entries().size(), 1u);
  EXPECT_EQ(learner.entries()[0].stable_hash(), bowl.stable_hash());
}

TEST_P(Updaters, RefusalsStageNothing) {
  auto store = make_store();
  store_learner_and_pear(*store);
  // A Sparkle at Model1m10bit, a different model from the store's learner, picked through a
  // literal selector.
  const hv::HyperBinaryKind model2 = hv::Sparkle::make(Model::Model1m10bit, kFruits, hv::Pod::from_word("pear"));
  struct Case {
    std::string name;
    // Factories rather than selectors, because each case is used by both updater kinds and each
    // make takes ownership of new selectors.
    std::function<ChunkSelectorPtr()> learner, observed;
    Code code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not a learner", [] { return at(kFruits, "pear"); }, [] { return at(kFruits, "pear"); },
       Code::FailedPrecondition, "not learner?"},
      {"observation of another model", [] { return at(kLearners, "l"); },
       [&] { return ChunkSelectorPtr(select::with_code(model2)); }, Code::FailedPrecondition, "mismatched model"},
      // The observed chunk is picked first: its failure hides the learner selector's.
      {"both pick nothing", [] { return at(hv::Domain::from_name("none"), "x"); }, [] { return at(kFruits, "plum"); },
       Code::NotFound, "nothing picked"},
      {"learner picks nothing", [] { return at(hv::Domain::from_name("none"), "x"); },
       [] { return at(kFruits, "pear"); }, Code::NotFound, "nothing picked"},
  };
  for (bool semantic : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (semantic ? " (semantic)" : " (cluster)"));
      produce::ChunkProducerPtr updater;
      if (semantic) {
        updater = take(produce::SemanticUpdater::make({}, c.learner(), c.observed()));
      } else {
        updater = take(produce::ClusterUpdater::make({}, c.learner(), c.observed()));
      }
      auto view = mutable_view(*store);
      // Counts every key under the "8" byte, items and postings together, so any staged cell from
      // a refused update would change it.
      const size_t before = scan_keys(*view, PrefixSelector("8")).size();
      expect_error(updater->produce(*view, store->index()), c.code, c.message);
      EXPECT_EQ(scan_keys(*view, PrefixSelector("8")).size(), before);
    }
  }
}

TEST_P(SelectProduce, ProducersKeepWhatTheirMembersStagedBeforeAFailure) {
  auto store = make_store();
  std::vector<produce::ChunkProducerPtr> others;
  others.push_back(terminal(kFruits, "fig", "fig"));
  // A group of three members: pear first, then fig, then an updater using fig as its learner and
  // pear as the observation.
  others.push_back(take(produce::ClusterUpdater::make({}, std::make_unique<ByItemKey>(kFruits, hv::Pod::from_word("fig")),
                                                      std::make_unique<ByItemKey>(kFruits, hv::Pod::from_word("pear")))));
  auto group = take(produce::Producers::make(terminal(kFruits, "pear", "pear"), std::move(others)));
  {
    auto view = mutable_view(*store);
    expect_error(group->produce(*view, store->index()), Code::FailedPrecondition, "not learner?");
    // The updater read both earlier members' staged items through the view, then refused the
    // terminal it picked as its learner; both members' cells stay staged.
    EXPECT_EQ(items(*view), 2u);
    // Two terminals of 256 id postings each give 512; the view is dropped without commit.
    EXPECT_EQ(id_postings(*view), 512u);
  }
  auto read = read_view(*store);
  // Nothing was committed, so the store holds no items.
  EXPECT_EQ(items(*read), 0u);
  read.reset();

  // With no other members the group reports the first producer's domain and pod and returns its
  // chunk.
  auto alone = take(produce::Producers::make(terminal(kFruits, "pear", "pear"), {}));
  EXPECT_EQ(alone->domain_pod(), std::make_pair(kFruits, hv::Pod::from_word("pear")));
  auto view = mutable_view(*store);
  EXPECT_EQ(take(alone->produce(*view, store->index())).note, "pear");
}

// ---- Memory --------------------------------------------------------------------------------------

// A pick read from the item cell of its own identity is the stored chunk; a pick read from any
// other cell (here: pear's chunk with another note under plum's key) is read again at its identity.
TEST_P(SelectProduce, MemoryRereadsOnlyPicksReadAwayFromTheirIdentity) {
  auto store = make_store();
  StoreMemory<Substrate> memory(store, "fruit store");
  // set commits pear; the put then places a copy of pear's chunk with another note under plum's
  // item key.
  const proto::Chunk pear = take(memory.set(*terminal(kFruits, "pear", "pear")));
  proto::Chunk copy = pear;
  copy.note = "copy";
  put(*store, {Cell{*ItemMemoryKey(Model::Model64k8bit, kFruits.id, hv::Pod::from_word("plum").seed).marshal(),
                    proto::encode(copy), 0}});
  const std::vector<proto::Chunk> one{pear}, two{pear, pear};
  // Reading plum's cell yields a chunk whose identity is pear's, so it is read again at pear's key
  // and the stored pear comes back; the domain read gives pear twice, once per cell.
  EXPECT_EQ(take(memory.get(ByItemKey(kFruits, hv::Pod::from_word("plum")))), one);
  EXPECT_EQ(take(memory.get(ByItemKey(kFruits, std::nullopt))), two);
  auto view = read_view(*store);
  for (const char* pod : {"pear", "plum"}) {
    const hv::Pod p = hv::Pod::from_word(pod);
    const Chunk read = take(helpers::chunk_if_item_exists(*view, kFruits.id, p.seed));
    const std::string key = *ItemMemoryKey(Model::Model64k8bit, kFruits.id, p.seed).marshal();
    // The pick counts as read at its identity only for the cell under pear's own key;
    // chunk_at_identity gives the stored pear for both cells.
    EXPECT_EQ(helpers::at_identity_key(Model::Model64k8bit, key, read), std::string(pod) == "pear") << pod;
    EXPECT_EQ(take(helpers::chunk_at_identity(*view, read, key)).note, "pear") << pod;
  }
}

TEST_P(SelectProduce, MemoryRereadsEveryPickAndCommitsOnlySuccessfulProductions) {
  auto store = make_store();
  StoreMemory<Substrate> memory(store, "fruit store");
  // The id depends on the name: a different store instance with the same name has the same id, and
  // another name on the same store does not.
  EXPECT_EQ(memory.id(), StoreMemory<Substrate>(make_store(), "fruit store").id());
  EXPECT_NE(memory.id(), StoreMemory<Substrate>(store, "other").id());

  const proto::Chunk pear = take(memory.set(*terminal(kFruits, "pear", "pear")));
  EXPECT_EQ(take(memory.get(ByItemKey(kFruits, hv::Pod::from_word("pear")))), std::vector<proto::Chunk>{pear});
  EXPECT_TRUE(take(memory.get(ByItemKey(kFruits, hv::Pod::from_word("fig")))).empty());
  // The stored chunk, not the picked one.
  auto renamed = take(memory.get(select::Literal({select::testing::named_chunk("fruits", "pear", "other note")})));
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].note, "pear");
  // Every pick is read again at its identity, so a composed fig that was never stored fails the
  // whole get with NotFound.
  expect_error(memory.get(select::WithSparkle(kFruits, hv::Pod::from_word("fig"))), Code::NotFound, "item not found");

  // A failing production commits nothing.
  std::vector<produce::ChunkProducerPtr> others;
  // Both selectors of this updater are empty, so the group fails after its fig terminal has staged
  // cells, and none of them are committed: the whole-model read still finds only pear.
  others.push_back(take(produce::ClusterUpdater::make({}, std::make_unique<select::Literal>(std::vector<Chunk>{}),
                                                      std::make_unique<select::Literal>(std::vector<Chunk>{}))));
  auto failing = take(produce::Producers::make(terminal(kFruits, "fig", "fig"), std::move(others)));
  expect_error(memory.set(*failing), Code::NotFound, "nothing picked");
  EXPECT_EQ(take(memory.get(ByItemKey(std::nullopt, std::nullopt))).size(), 1u);

  // A truncating range fails the whole read.
  ASSERT_TRUE(memory.set(*terminal(kFruits, "fig", "fig")).ok());
  // With two fruits items this range returns both; a third item makes the range stop early, and
  // that fails the whole get instead of returning a truncated list.
  auto two = take(select::RangeSelector::make(std::make_unique<ByItemKey>(kFruits, std::nullopt), 0, 2));
  EXPECT_EQ(take(memory.get(*two)).size(), 2u);
  ASSERT_TRUE(memory.set(*terminal(kFruits, "kiwi", "kiwi")).ok());
  expect_error(memory.get(*two), Code::Aborted, "range done");
}

TEST(EmbeddedMemory, SetThenGetRoundTripsInATemporaryDirectory) {
  morvenal::testing::TempDir a, b;
  auto open = [](const std::string& path) {
    // Each Memory opens its own embedded store in its own temporary directory.
    return std::shared_ptr<embedded::EmbeddedSubstrate>(take(embedded::create_with(path, 1, 3, 4, 0, 0, 0)));
  };
  embedded::EmbeddedMemory memory(open(a.sub("db")), "shared name");
  // Two separate directories with the same name still give equal ids.
  EXPECT_EQ(memory.id(), embedded::EmbeddedMemory(open(b.sub("db")), "shared name").id());
  const proto::Chunk stored = take(memory.set(*terminal(kFruits, "pear", "pear")));
  EXPECT_EQ(stored.note, "pear");
  // get returns exactly the chunk that set returned.
  EXPECT_EQ(take(memory.get(ByItemKey(kFruits, hv::Pod::from_word("pear")))), std::vector<proto::Chunk>{stored});
}

// ---- nesting on a lazy-iteration stack ---------------------------------------------------------

TEST_P(SelectProduce, TheDeepestSelectionsRunOnALazyIterationStackWithHalfToSpare) {
  auto store = make_store();
  store_fruits(*store);
  using Wrap = std::function<ChunkSelectorPtr(ChunkSelectorPtr)>;
  // Each wrapper takes one selector and returns a selector around it, so applying it repeatedly
  // builds a chain of any depth.
  const std::vector<std::pair<std::string, Wrap>> kinds = {
      {"Range", [](ChunkSelectorPtr s) -> ChunkSelectorPtr { return take(select::RangeSelector::make(std::move(s), 0, 0)); }},
      {"OnlyDomain", [](ChunkSelectorPtr s) -> ChunkSelectorPtr { return take(select::OnlyDomain::make(kFruits, std::move(s))); }},
      {"NotFoundLabeler", [](ChunkSelectorPtr s) -> ChunkSelectorPtr { return take(select::NotFoundLabeler::make(std::move(s))); }},
      {"Joiner", [](ChunkSelectorPtr s) -> ChunkSelectorPtr {
         std::vector<ChunkSelectorPtr> one;
         one.push_back(std::move(s));
         return take(select::Joiner::make(std::move(one)));
       }},
  };
  for (const auto& [name, wrap] : kinds) {
    // The ByItemKey at the bottom is depth 1, so wrapping from depth 2 up to the limit gives a
    // chain exactly at kNestingLimit.
    ChunkSelectorPtr chain = std::make_unique<ByItemKey>(kFruits, std::nullopt);
    for (int depth = 2; depth <= select::kNestingLimit; ++depth) chain = wrap(std::move(chain));
    ASSERT_EQ(chain->nesting_depth(), select::kNestingLimit);
    size_t picks = 0;
    // The lambda runs with a 512 KiB stack; the chain is freed inside it so its destruction is
    // also measured, and the test expects under half of that stack to be used.
    const size_t used = morvenal::testing::stack_bytes_used(512 * 1024, [&] {
      auto view = store->new_view(std::nullopt);
      ASSERT_TRUE(view.ok());
      ASSERT_TRUE(select::select_all(**view, *chain).ok());
      // The chain is run twice on the same view, the first time only to check that it succeeds.
      picks = take(select::select_all(**view, *chain)).size();
      EXPECT_FALSE(chain->fmt().empty());
      EXPECT_TRUE(chain->to_proto().ok());
      chain.reset();
    });
    EXPECT_GT(picks, 0u) << name;
    EXPECT_LT(used, 256u * 1024u) << name;
    // Prints the measured bytes for each wrapper kind and store.
    std::printf("[ stack    ] %s chain of %d over %s: %zu bytes of 512 KiB\n", name.c_str(), select::kNestingLimit,
                GetParam().name.c_str(), used);
  }
}

// Both fixtures run once against the in-memory store and once against the embedded store, with
// store_factory_name naming each instance.
INSTANTIATE_TEST_SUITE_P(InMemory, SelectProduce, ::testing::Values(in_memory_store_factory()), store_factory_name);
INSTANTIATE_TEST_SUITE_P(Embedded, SelectProduce, ::testing::Values(embedded_store_factory()), store_factory_name);
INSTANTIATE_TEST_SUITE_P(InMemory, Updaters, ::testing::Values(in_memory_store_factory()), store_factory_name);
INSTANTIATE_TEST_SUITE_P(Embedded, Updaters, ::testing::Values(embedded_store_factory()), store_factory_name);

}  // namespace
}  // namespace morvenal::memory::testing
