// Saving learner pools into both stores and loading them back: the sentinel and member chunks,
// the refusals of loading and hydrating, and successive flushes of one pool.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "hv/learner_pool.h"
#include "hv/sparkle.h"
#include "memory/helpers.h"
#include "memory/item_memory_key.h"
#include "memory/row_column_selector.h"
#include "produce/learner_pool_loading.h"
#include "produce/learner_pool_producer.h"
#include "produce/learner_producer.h"
#include "produce/terminal_producer.h"
#include "produce/write_chunk.h"
#include "proto/any.h"
#include "proto/codec.h"
#include "proto/nlp_messages.h"

#include "counting_view.h"
#include "store_conformance.h"
#include "store_factories.h"

namespace morvenal::produce {
namespace {

using hv::Code;
using hv::HvError;
using hv::LearnerPool;
using hv::Model;
using memory::testing::StoreConformance;

constexpr Model kM1 = Model::Model64k8bit;

// With the defaults, every pool gets the same roster and metadata. Tests change one argument to
// get a different roster, a different domain or a metadata mismatch.
std::shared_ptr<LearnerPool> new_pool(uint32_t total, uint64_t seed_lo = 5, const char* domain = "pool",
                                      hv::RngHint rng_hint = hv::RngHint::Philox4x64) {
  auto pool = LearnerPool::make(kM1, hv::Domain::from_name(domain), total, rng_hint, 0, seed_lo);
  EXPECT_TRUE(pool.ok());
  return std::make_shared<LearnerPool>(std::move(pool).value());
}

// Writes `count` words (each under itself) into an initialised pool; `first` picks the words.
void train(LearnerPool& pool, int first, int count) {
  // init is asserted first, so train also initialises the pool. An ASSERT inside a void helper
  // returns only from the helper.
  ASSERT_TRUE(pool.init().ok());
  for (int i = first; i < first + count; ++i) {
    hv::Sparkle data = hv::Sparkle::from_word(pool.model(), hv::Domain::from_name("data"), "w" + std::to_string(i));
    // The pool decides from each word which member takes it. Tests therefore compute the trained
    // set afterwards and use disjoint word ranges, such as 0 and 1000, to train different members.
    auto st = pool.bundle(nullptr, hv::HyperBinaryKind(data), 1);
    ASSERT_TRUE(st.ok()) << st.error().to_string();
  }
}

// The roster positions whose member has taken an observation.
std::set<size_t> trained(const LearnerPool& pool) {
  std::set<size_t> out;
  for (size_t i = 0; i < pool.members().size(); ++i) {
    // A position counts as trained only if a member exists there with age above zero.
    if (pool.members()[i] && pool.members()[i]->age() != 0) out.insert(i);
  }
  return out;
}

bool same_learner(const hv::Learner& a, const hv::Learner& b) {
  // Learners match when their ages and their hyper-binary contents are both equal.
  return a.age() == b.age() && hv::HyperBinaryKind::equal(hv::HyperBinaryKind(a), hv::HyperBinaryKind(b));
}

// Expects `loaded` to be the flushed pool: the same metadata, its trained members, fresh others.
void expect_loaded_as_flushed(const hv::Result<LearnerPool>& loaded, const LearnerPool& flushed) {
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_EQ(loaded->to_proto(), flushed.to_proto());
  EXPECT_TRUE(loaded->initialized());
  // Untrained positions are compared with a fresh pool rebuilt from the same metadata and
  // initialised, since a load fills unstored positions with fresh members.
  auto fresh = LearnerPool::from_proto(flushed.to_proto());
  ASSERT_TRUE(fresh.ok() && fresh->init().ok());
  const std::set<size_t> was_trained = trained(flushed);
  ASSERT_EQ(loaded->members().size(), flushed.total());
  for (size_t i = 0; i < flushed.total(); ++i) {
    const hv::Learner& expected = was_trained.contains(i) ? *flushed.members()[i] : *fresh->members()[i];
    ASSERT_TRUE(loaded->members()[i].has_value());
    EXPECT_TRUE(same_learner(*loaded->members()[i], expected)) << "member " << i;
  }
}

// An unindexed chunk of a learner at the place of the pool's roster position, with one observation:
// what a flush of a pool with that roster stores for a member trained at that position.
memory::Chunk member_chunk_at(const LearnerPool& pool, size_t position) {
  // The chunk takes the slot's domain and pod, so it lands at that roster place, but its content
  // is trained on a word the pool never saw.
  const hv::Learner& slot = *pool.members()[position];
  hv::Learner learner = hv::Learner::untrained(kM1, {slot.domain(), slot.pod()});
  learner.bundle_inner(hv::HyperBinaryKind(hv::Sparkle::from_word(kM1, hv::Domain::from_name("data"), "old")), 1);
  memory::Chunk chunk{hv::HyperBinaryKind(std::move(learner))};
  // Written without id indexing, as the flush writes members.
  chunk.disable_id_indexing = true;
  return chunk;
}

// A view over another that refuses the reads it is told to refuse (a scan, or a get of one key)
// and counts what is staged through it.
class RefusingReads final : public memory::testing::CountingView {
 public:
  RefusingReads(memory::SubstrateMutableView& inner, bool refuse_scan, std::optional<std::string> refused_key)
      : CountingView(inner), refuse_scan_(refuse_scan), refused_key_(std::move(refused_key)) {}
  int refused = 0;

  hv::Result<std::optional<std::string>> get(std::string_view key) override {
    // Only a get of exactly the refused key fails; other keys pass through. This lets a test prove
    // whether a flush read one particular place.
    if (refused_key_ && key == *refused_key_) return refusal();
    return CountingView::get(key);
  }
  hv::Status scan(const memory::RowColumnSelector& s, memory::CellConsumer& c) override {
    if (refuse_scan_) return refusal();
    return CountingView::scan(s, c);
  }

 private:
  HvError refusal() {
    // The count lets a test show that a refused read was never attempted.
    ++refused;
    return HvError(Code::Unavailable, "read refused");
  }

  bool refuse_scan_;
  std::optional<std::string> refused_key_;
};

class LearnerPoolStore : public StoreConformance {
 protected:
  // Each test starts from a fresh store made by the parameterised factory. Table tests replace it
  // once per case.
  void SetUp() override { store_ = make_store(); }

  // Flushes the pool in a fresh view and commits.
  void flush(std::shared_ptr<const LearnerPool> pool) {
    auto view = mutable_view(*store_);
    // Only success matters here; the returned sentinel is not examined.
    auto sentinel = LearnerPoolProducer(std::move(pool)).produce(*view, store_->index());
    ASSERT_TRUE(sentinel.ok()) << sentinel.error().to_string();
    ASSERT_TRUE(view->commit().ok());
  }
  // Writes one chunk at its own place and commits.
  void store_chunk(const memory::Chunk& chunk) {
    auto view = mutable_view(*store_);
    ASSERT_TRUE(write_chunk(*view, chunk).ok());
    ASSERT_TRUE(view->commit().ok());
  }
  hv::Result<LearnerPool> load(const char* domain = "pool") {
    auto view = read_view(*store_);
    // Reads through a read view, so only what was committed is visible.
    return learner_pool::load_learner_pool(*view, hv::Domain::from_name(domain));
  }
  // The stored sentinel of the default pool domain.
  memory::Chunk sentinel_with(std::optional<proto::Any> extra) {
    // The sentinel place is pod 0 in the pool's domain, with an empty sparkle code of exponent 1.
    // Tests attach different extras to build broken sentinels.
    memory::Chunk chunk(hv::compose_sparkle(kM1, hv::Domain::from_name("pool"), hv::Pod(), 1));
    chunk.extra = std::move(extra);
    return chunk;
  }
  size_t item_count() {
    auto view = read_view(*store_);
    // Counts keys under the 8m prefix, one per stored item, sentinel included.
    return scan_keys(*view, memory::PrefixSelector("8m")).size();
  }
  // Runs the producer in a fresh view and commits.
  void produce_and_commit(const ChunkProducer& producer) {
    auto view = mutable_view(*store_);
    auto chunk = producer.produce(*view, store_->index());
    ASSERT_TRUE(chunk.ok()) << chunk.error().to_string();
    ASSERT_TRUE(view->commit().ok());
  }
  // Whether an item is stored at (domain, pod seed).
  bool stored_at(const hv::Domain& domain, uint64_t pod_seed) {
    auto view = read_view(*store_);
    // NotFound means nothing is stored there and yields false; any other error also fails the
    // test.
    auto chunk = memory::helpers::chunk_if_item_exists(*view, domain.id, pod_seed);
    EXPECT_TRUE(chunk.ok() || chunk.error().code == Code::NotFound) << chunk.error().to_string();
    return chunk.ok();
  }

  std::shared_ptr<memory::Substrate> store_;
};

TEST_P(LearnerPoolStore, FlushCommitLoadGivesTheTrainedMembersAndFreshOthers) {
  auto pool = new_pool(64);
  train(*pool, 0, 40);
  const std::set<size_t> was_trained = trained(*pool);
  ASSERT_FALSE(was_trained.empty());
  ASSERT_LT(was_trained.size(), 64u);
  flush(pool);
  // One item for the sentinel plus one per trained member; untrained members are not stored.
  EXPECT_EQ(item_count(), 1 + was_trained.size());

  auto loaded = load();
  expect_loaded_as_flushed(loaded, *pool);
  ASSERT_TRUE(loaded.ok());
  // The loaded pool answers reads like the flushed one.
  hv::HyperBinaryKind probe(hv::Sparkle::from_word(kM1, hv::Domain::from_name("data"), "w3"));
  // The probe word is one the pool was trained on, so support is compared on a real observation.
  EXPECT_EQ(loaded->read(probe)->support(probe).value(), pool->read(probe)->support(probe).value());
}

TEST_P(LearnerPoolStore, SentinelCarriesThePackedMetadataAndNothingIsIndexed) {
  // The default member domain: the sentinel sits at (domain 0, pod 0).
  auto made = LearnerPool::make(kM1, hv::Domain(), 16, hv::RngHint::Philox4x64, 0, 5);
  ASSERT_TRUE(made.ok());
  auto pool = std::make_shared<LearnerPool>(std::move(made).value());
  train(*pool, 0, 5);
  flush(pool);

  auto view = read_view(*store_);
  auto sentinel = memory::helpers::chunk_if_item_exists(*view, 0, 0);
  ASSERT_TRUE(sentinel.ok()) << sentinel.error().to_string();
  ASSERT_TRUE(sentinel->extra.has_value());
  EXPECT_EQ(sentinel->extra->type_url, "/morvenal.api.v1.LearnerPoolProto");
  // The packed bytes are fixed, pinning the stored encoding of this pool's metadata exactly.
  EXPECT_EQ(sentinel->extra->value, std::string("\x08\x01\x10\x03\x21\x05\x00\x00\x00\x00\x00\x00\x00\x38\x10", 15));
  EXPECT_TRUE(hv::HyperBinaryKind::equal(sentinel->code, hv::HyperBinaryKind(hv::Sparkle::make(kM1, {}, {}))));
  EXPECT_EQ(sentinel->note, "");
  EXPECT_FALSE(sentinel->payload.has_value());
  EXPECT_FALSE(sentinel->enable_semantic_indexing);
  EXPECT_TRUE(sentinel->disable_id_indexing);

  for (size_t i : trained(*pool)) {
    const hv::Learner& member = *pool->members()[i];
    auto stored = memory::helpers::chunk_if_item_exists(*view, member.domain().id, member.pod().seed);
    ASSERT_TRUE(stored.ok());
    memory::Chunk expected{hv::HyperBinaryKind(member)};
    expected.disable_id_indexing = true;
    EXPECT_EQ(stored->to_proto(), expected.to_proto());
  }
  // Neither band holds any key, so nothing the flush wrote was indexed.
  for (const char* band : {"8i", "8I"}) EXPECT_TRUE(scan_keys(*view, memory::PrefixSelector(band)).empty()) << band;
}

TEST_P(LearnerPoolStore, FlushOfAnUntrainedPoolWritesTheSentinelAloneAndLoadsFresh) {
  auto pool = new_pool(32);
  ASSERT_TRUE(pool->init().ok());
  flush(pool);
  // An untrained pool stores only its sentinel. Loading fills every position fresh, matching the
  // initialised pool member by member.
  EXPECT_EQ(item_count(), 1u);
  auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  for (size_t i = 0; i < 32; ++i) EXPECT_TRUE(same_learner(*loaded->members()[i], *pool->members()[i]));
}

TEST_P(LearnerPoolStore, UninitialisedFlushIsRefusedBeforeAnythingIsStaged) {
  auto view = mutable_view(*store_);
  auto result = LearnerPoolProducer(new_pool(8)).produce(*view, store_->index());
  ASSERT_FALSE(result.ok());
  // The refusal comes before staging: committing this view afterwards stores nothing.
  EXPECT_EQ(result.error(), HvError(Code::FailedPrecondition, "flush of uninitialized pool"));
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  EXPECT_EQ(item_count(), 0u);
}

TEST_P(LearnerPoolStore, LoadRefusals) {
  proto::nlp::FeatsProto feats;
  struct Case {
    const char* name;
    std::optional<memory::Chunk> sentinel;
    HvError expected;
  } cases[] = {
      {"no sentinel", std::nullopt, HvError(Code::NotFound, "item not found")},
      {"no extra", sentinel_with(std::nullopt), HvError(Code::FailedPrecondition, "pool sentinel has no metadata")},
      {"another message", sentinel_with(proto::pack_any(feats)),
       HvError(Code::FailedPrecondition,
               "unmarshal pool metadata: failed to decode Protobuf message: unexpected type URL.type_url: expected "
               "type URL: \"/morvenal.api.v1.LearnerPoolProto\" (got: \"/morvenal.nlp.FeatsProto\")")},
  };
  for (const Case& c : cases) {
    // A fresh store per case keeps one case's sentinel out of the next.
    store_ = make_store();
    if (c.sentinel) store_chunk(*c.sentinel);
    auto loaded = load();
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded.error(), c.expected) << c.name;
  }
}

TEST_P(LearnerPoolStore, AMemberPlaceHoldingAnotherKindFailsTheLoad) {
  auto pool = new_pool(16);
  ASSERT_TRUE(pool->init().ok());
  flush(pool);
  const hv::Learner& member = *pool->members()[3];
  // The pool is untrained, so its flush wrote only the sentinel. This sparkle at member 3's place
  // is the only chunk at a member place, and the load must reject it by kind.
  store_chunk(memory::Chunk(hv::HyperBinaryKind(hv::Sparkle::make(kM1, member.domain(), member.pod()))));
  auto loaded = load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), HvError(Code::FailedPrecondition, "pool member chunk is not a Learner"));
}

TEST_P(LearnerPoolStore, HydrateChecksTheSentinelAgainstTheResidentPool) {
  auto pool = new_pool(16);
  ASSERT_TRUE(pool->init().ok());

  // No sentinel: the read's code with the hydration's message.
  {
    auto view = read_view(*store_);
    LearnerPool resident = *new_pool(16);
    // The failed read's NotFound code is kept, with the hydration's words prefixed to the read's
    // message.
    EXPECT_EQ(learner_pool::hydrate_learner_pool(*view, resident).error(),
              HvError(Code::NotFound, "pool sentinel not found: item not found"));
  }
  flush(pool);
  auto view = read_view(*store_);
  // Only seed_lo differs, and that alone is a mismatch; the message prints both metadata records
  // in full.
  LearnerPool other = *new_pool(16, /*seed_lo=*/6);
  EXPECT_EQ(learner_pool::hydrate_learner_pool(*view, other).error(),
            HvError(Code::FailedPrecondition,
                    "pool metadata mismatch: stored LearnerPoolProto { model: Model64k8bit, rng_hint: Philox4x64, "
                    "seed_hi: 0, seed_lo: 5, member_domain: Some(Domain { prefix: Unknown, name: \"pool\", id: 0 }), "
                    "total: 16 } vs resident LearnerPoolProto { model: Model64k8bit, rng_hint: Philox4x64, "
                    "seed_hi: 0, seed_lo: 6, member_domain: Some(Domain { prefix: Unknown, name: \"pool\", id: 0 }), "
                    "total: 16 }"));
  // A failed hydration leaves the pool uninitialised.
  EXPECT_FALSE(other.initialized());

  // A pool already initialised is checked, then left as it is.
  LearnerPool resident = *new_pool(16);
  train(resident, 100, 3);
  const std::set<size_t> before = trained(resident);
  // The store holds the untrained flushed pool, yet the resident keeps its own trained members,
  // since hydration only compares metadata.
  EXPECT_TRUE(learner_pool::hydrate_learner_pool(*view, resident).ok());
  EXPECT_EQ(trained(resident), before);
}

TEST_P(LearnerPoolStore, ALaterFlushReplacesTheWholeStoredPool) {
  auto first = new_pool(64);
  train(*first, 0, 30);
  auto second = new_pool(64);
  train(*second, 1000, 30);
  // Positions trained only by the first pool are the members the second flush must remove.
  const std::set<size_t> first_only = [&] {
    std::set<size_t> out;
    for (size_t i : trained(*first)) {
      if (!trained(*second).contains(i)) out.insert(i);
    }
    return out;
  }();
  ASSERT_FALSE(first_only.empty());

  // A chunk of another kind, and a learner written with its postings, in the member domain are not
  // members and stay.
  memory::Chunk bystander(hv::HyperBinaryKind(hv::Sparkle::from_word(kM1, hv::Domain::from_name("pool"), "x")));
  // A sparkle in the member domain: stored there, but not a member.
  store_chunk(bystander);
  const hv::Learner& stale = *first->members()[*first_only.begin()];
  // A learner in the stale member's domain at another pod, written with its postings, so it is no
  // member either.
  memory::Chunk indexed_learner{hv::HyperBinaryKind(hv::Learner::untrained(kM1, {stale.domain(), hv::Pod::from_word("y")}))};
  store_chunk(indexed_learner);
  flush(first);
  flush(second);

  auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_EQ(trained(*loaded), trained(*second));
  for (size_t i : trained(*second)) EXPECT_TRUE(same_learner(*loaded->members()[i], *second->members()[i]));
  // Three items beyond the trained members: the sentinel, bystander and indexed_learner.
  EXPECT_EQ(item_count(), 3 + trained(*second).size());
  auto view = read_view(*store_);
  EXPECT_TRUE(memory::helpers::chunk_if_exists(*view, bystander.id()).ok());
  EXPECT_TRUE(memory::helpers::chunk_if_exists(*view, indexed_learner.id()).ok());
}

TEST_P(LearnerPoolStore, AnUnchangedPoolFlushedTwiceStaysAsItWas) {
  auto pool = new_pool(64);
  train(*pool, 0, 30);
  flush(pool);
  // Flushing the same pool again leaves the same items: the sentinel plus one per trained member.
  flush(pool);
  EXPECT_EQ(item_count(), 1 + trained(*pool).size());
  auto loaded = load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(trained(*loaded), trained(*pool));
}

TEST_P(LearnerPoolStore, AFlushLeavesAnUnindexedLearnerItNeverWrote) {
  const hv::Domain domain = hv::Domain::from_name("pool");
  auto pool = new_pool(16);
  train(*pool, 0, 5);
  Args unindexed;
  unindexed.disable_id_indexing = true;
  // A learner stored without postings, as members are, at a pod the pool never wrote; the flush
  // must leave it.
  produce_and_commit(*new_learner(domain, hv::Pod::from_word("users-own"), unindexed));
  flush(pool);
  EXPECT_TRUE(stored_at(domain, hv::Pod::from_word("users-own").seed));
}

TEST_P(LearnerPoolStore, AFlushReplacesOnlyWhatTheEarlierFlushOfThePoolWrote) {
  const hv::Domain domain = hv::Domain::from_name("pool");
  // A learner and a terminal of other writers in the member domain, stored without postings as
  // members are.
  Args unindexed;
  unindexed.disable_id_indexing = true;
  produce_and_commit(*new_learner(domain, hv::Pod::from_word("foreign-learner"), unindexed));
  produce_and_commit(*new_terminal(domain, hv::Pod::from_word("foreign-terminal"), unindexed));
  auto foreign_stay = [&] {
    EXPECT_TRUE(stored_at(domain, hv::Pod::from_word("foreign-learner").seed));
    EXPECT_TRUE(stored_at(domain, hv::Pod::from_word("foreign-terminal").seed));
  };

  auto first = new_pool(64);
  train(*first, 0, 30);
  auto second = new_pool(64);
  train(*second, 1000, 30);
  std::set<size_t> first_only;
  for (size_t i : trained(*first)) {
    if (!trained(*second).contains(i)) first_only.insert(i);
  }
  ASSERT_FALSE(first_only.empty());

  flush(first);
  expect_loaded_as_flushed(load(), *first);
  foreign_stay();
  // Three extra items: the sentinel and the two foreign chunks.
  EXPECT_EQ(item_count(), 3 + trained(*first).size());

  flush(second);
  expect_loaded_as_flushed(load(), *second);
  foreign_stay();
  // Members only the first pool trained are gone after the second flush.
  for (size_t i : first_only) EXPECT_FALSE(stored_at(domain, first->members()[i]->pod().seed)) << "member " << i;
  EXPECT_EQ(item_count(), 3 + trained(*second).size());
}

TEST_P(LearnerPoolStore, AFlushClearsTheMembersOfAnEarlierRosterThePoolNoLongerHas) {
  // The roster comes from the generator kind and the total: an earlier pool of another kind has
  // other places, and a larger earlier pool of the same kind places members past the later total.
  struct Case {
    const char* name;
    hv::RngHint rng_hint;
    uint32_t total;
  } cases[] = {{"another generator kind", hv::RngHint::Xoshiro256pp, 64}, {"a larger total", hv::RngHint::Philox4x64, 256}};
  for (const Case& c : cases) {
    store_ = make_store();
    auto earlier = new_pool(c.total, 5, "pool", c.rng_hint);
    // 200 words spread the earlier pool's observations over many places; the assertion below
    // checks that at least one lies off the later roster.
    train(*earlier, 0, 200);
    auto later = new_pool(32);
    train(*later, 1000, 10);
    std::set<uint64_t> later_places;
    for (const auto& member : later->members()) later_places.insert(member->pod().seed);
    size_t off_the_later_roster = 0;
    // Counts earlier trained members whose pod seed is not a place on the later roster.
    for (size_t i : trained(*earlier)) off_the_later_roster += !later_places.contains(earlier->members()[i]->pod().seed);
    ASSERT_GT(off_the_later_roster, 0u) << c.name;
    flush(earlier);
    flush(later);
    expect_loaded_as_flushed(load(), *later);
    // Only the later sentinel and its trained members remain. Every earlier place was cleared,
    // including places the later roster lacks.
    EXPECT_EQ(item_count(), 1 + trained(*later).size()) << c.name;
  }
}

TEST_P(LearnerPoolStore, AFlushInADomainOfShortKeysReplacesOnlyTheEarlierPool) {
  // A member domain whose id has a zero low word keeps only the high word of every pod seed in its
  // keys: the earlier roster's places are still told apart from other writers' chunks.
  const hv::Domain domain = hv::Domain::from_id(0x5EED'0F00'0000'0000ull);
  auto make = [&] {
    auto pool = LearnerPool::make(kM1, domain, 64, hv::RngHint::Philox4x64, 0, 5);
    EXPECT_TRUE(pool.ok());
    return std::make_shared<LearnerPool>(std::move(pool).value());
  };
  auto first = make();
  train(*first, 0, 30);
  auto second = make();
  train(*second, 1000, 30);
  size_t first_only = 0;
  // Counts positions trained by the first pool but not by the second.
  for (size_t i : trained(*first)) first_only += !trained(*second).contains(i);
  ASSERT_GT(first_only, 0u);
  Args unindexed;
  unindexed.disable_id_indexing = true;
  produce_and_commit(*new_learner(domain, hv::Pod::from_word("foreign-learner"), unindexed));
  flush(first);
  flush(second);
  auto view = read_view(*store_);
  expect_loaded_as_flushed(learner_pool::load_learner_pool(*view, domain), *second);
  EXPECT_TRUE(stored_at(domain, hv::Pod::from_word("foreign-learner").seed));
  // Two items beyond the trained members: the sentinel and the foreign learner.
  EXPECT_EQ(item_count(), 2 + trained(*second).size());
}

TEST_P(LearnerPoolStore, AnEarlierSentinelThatDescribesNoPoolOfTheDomainClearsNothing) {
  // A member chunk at a place of the pool's roster that the flush does not write, beside what the
  // sentinel place held before the flush. Only a sentinel that describes a pool of the member
  // domain tells which places are the pool's; anything else there leaves every chunk in place.
  proto::LearnerPoolProto unknown_model = new_pool(64)->to_proto();
  // The model field is set to a value the test treats as an unknown model.
  unknown_model.model = 9;
  struct Case {
    const char* name;
    std::optional<std::string> sentinel_value;
    bool clears;
  } cases[] = {
      {"the pool's own earlier sentinel", proto::encode(sentinel_with(proto::pack_any(new_pool(64)->to_proto())).to_proto()), true},
      {"no sentinel", std::nullopt, false},
      {"a value that is no chunk", std::string("\x0a\x05\x01", 3), false},
      {"a chunk without metadata", proto::encode(sentinel_with(std::nullopt).to_proto()), false},
      {"another message", proto::encode(sentinel_with(proto::pack_any(proto::nlp::FeatsProto())).to_proto()), false},
      {"an unknown model", proto::encode(sentinel_with(proto::pack_any(unknown_model)).to_proto()), false},
      {"another member domain",
       proto::encode(sentinel_with(proto::pack_any(new_pool(64, 5, "other")->to_proto())).to_proto()), false},
  };
  for (const Case& c : cases) {
    store_ = make_store();
    auto pool = new_pool(64);
    train(*pool, 0, 10);
    size_t untrained = 0;
    while (trained(*pool).contains(untrained)) ++untrained;
    store_chunk(member_chunk_at(*pool, untrained));
    if (c.sentinel_value) {
      // The earlier sentinel value is put raw at the sentinel key, bypassing chunk encoding, so
      // malformed values can be stored.
      auto key = memory::ItemMemoryKey(kM1, hv::Domain::from_name("pool").id, 0).marshal();
      ASSERT_TRUE(key.ok());
      put(*store_, {memory::Cell{*key, *c.sentinel_value}});
    }
    flush(pool);
    // The stray member chunk survives exactly when the earlier sentinel did not describe this
    // domain's pool.
    EXPECT_EQ(stored_at(pool->member_domain(), pool->members()[untrained]->pod().seed), !c.clears) << c.name;
    // For example, when nothing is cleared the count is the sentinel, plus the trained members,
    // plus the surviving stray chunk.
    EXPECT_EQ(item_count(), 1 + trained(*pool).size() + (c.clears ? 0 : 1)) << c.name;
    auto loaded = load();
    // Every flush overwrote the sentinel, so the load succeeds whatever the place held before.
    ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error().to_string();
    EXPECT_EQ(loaded->to_proto(), pool->to_proto()) << c.name;
  }
}

TEST_P(LearnerPoolStore, AFlushReadsOnlyTheEarlierPoolsPlacesAndFailsBeforeStagingWhereAReadFails) {
  // Stored: another writer's unindexed learner in the member domain, and a first flush whose member
  // at one place the second flush no longer writes.
  const hv::Domain domain = hv::Domain::from_name("pool");
  Args unindexed;
  unindexed.disable_id_indexing = true;
  produce_and_commit(*new_learner(domain, hv::Pod::from_word("foreign-learner"), unindexed));
  auto first = new_pool(64);
  train(*first, 0, 30);
  auto second = new_pool(64);
  train(*second, 1000, 30);
  // stale starts out of range. Any position trained by first but not by second replaces it, and
  // the assertion checks that one was found.
  size_t stale = first->total();
  for (size_t i : trained(*first)) {
    if (!trained(*second).contains(i)) stale = i;
  }
  ASSERT_LT(stale, first->total());
  flush(first);
  // Builds the item key for a pod seed in the member domain; the dereference assumes marshal
  // succeeds.
  auto key_at = [&](uint64_t pod_seed) { return *memory::ItemMemoryKey(kM1, domain.id, pod_seed).marshal(); };
  struct Case {
    const char* name;
    bool refuse_scan;
    std::optional<std::string> refused_key;
    bool fails;
  } cases[] = {
      {"the listing of the domain", true, std::nullopt, true},
      {"the earlier sentinel", false, key_at(0), true},
      {"an earlier member the flush does not write", false, key_at(first->members()[stale]->pod().seed), true},
      {"another writer's learner, off the roster", false, key_at(hv::Pod::from_word("foreign-learner").seed), false},
  };
  // Each case refuses one read in a fresh, uncommitted view: the listing scan, the earlier
  // sentinel, the stale member's place, or the foreign learner's place. The first three must fail
  // with the refusal and stage nothing. The last shows the flush never reads a place off the
  // earlier roster.
  for (const Case& c : cases) {
    auto inner = mutable_view(*store_);
    RefusingReads view(*inner, c.refuse_scan, c.refused_key);
    auto sentinel = LearnerPoolProducer(second).produce(view, store_->index());
    EXPECT_EQ(sentinel.ok(), !c.fails) << c.name;
    if (c.fails) {
      EXPECT_EQ(sentinel.error().to_string(), "Unavailable: read refused") << c.name;
      EXPECT_EQ(view.staged, 0) << c.name;
    } else {
      EXPECT_EQ(view.refused, 0) << c.name << ": the place was read";
    }
    // Discarding drops whatever the case staged, so each case starts from the state left by the
    // first flush.
    view.discard();
  }
  EXPECT_TRUE(stored_at(domain, first->members()[stale]->pod().seed));  // nothing was committed
}

// Runs every test against both the in-memory and the embedded store, naming each instance after
// its factory.
INSTANTIATE_TEST_SUITE_P(Stores, LearnerPoolStore,
                         ::testing::Values(memory::testing::in_memory_store_factory(), memory::testing::embedded_store_factory()),
                         memory::testing::store_factory_name);

}  // namespace
}  // namespace morvenal::produce
