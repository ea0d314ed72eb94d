// Near-neighbour search, Similar, the attractors, the learner sampler and sequence members, on
// both stores.
#include <gtest/gtest.h>

#include <random>

#include "hv/bit_ops.h"
#include "hv/knot.h"
#include "hv/learner.h"
#include "hv/measures.h"
#include "hv/octopus.h"
#include "hv/sequence.h"
#include "hv/set.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"
#include "memory/in_memory_substrate.h"
#include "memory/item_memory_key.h"
#include "produce/write_chunk.h"
#include "proto/enums.h"
#include "select/attractors.h"
#include "select/by_item_key.h"
#include "select/domain_pod_description.h"
#include "select/learner_sampler.h"
#include "select/literal.h"
#include "select/near_neighbor_search.h"
#include "select/range_selector.h"
#include "select/sequence_members.h"
#include "select/with_sparkle.h"
#include "store_factories.h"

namespace morvenal::select {
namespace {

using hv::Code;
using hv::Domain;
using hv::HyperBinaryKind;
using hv::Model;
using hv::Pod;
using memory::Chunk;
using memory::testing::StoreFactory;

// Builds a sparkle from a domain name and a word; the tests rely on the same pair always giving
// the same vector, so a selector can find a stored item again by name.
hv::Sparkle sparkle(Model model, const std::string& domain, const std::string& word) {
  return hv::Sparkle::make(model, Domain::from_name(domain), Pod::from_word(word));
}

// Casts the proto enum straight into the hv value, so the two enumerations must share their
// numeric values.
hv::Pod prewired(proto::Prewired value) { return Pod::from_prewired(static_cast<hv::PrewiredValue>(value)); }

// A pick with its extra, as a test keeps it.
struct Hit {
  // A copy of the delivered chunk, kept after the visitor returns.
  Chunk chunk;
  // The pick's rank and count; `run` records {-1, 0} when the selector passes no extra.
  SelectorExtra extra;
};

// Each TEST_P opens its own store from the parameter's factory and checks selectors against what
// was written through this fixture.
class NearSearch : public ::testing::TestWithParam<StoreFactory> {
 protected:
  // ASSERT inside a void helper only leaves this helper, so a failed open leaves `store_` unset
  // and the test fails at its next use.
  void open(Model model = Model::Model64k8bit) {
    auto made = GetParam().make(model);
    ASSERT_TRUE(made.ok()) << made.error().to_string();
    store_ = *made;
  }
  // Writes the chunks as producers do (id postings unless disabled, semantic postings when asked)
  // in one mutable view, and commits.
  void write(const std::vector<Chunk>& chunks) {
    auto view = std::move(*store_->new_mutable_view(std::nullopt));
    for (const Chunk& chunk : chunks) {
      // With WhenAsked, each chunk's own enable_semantic_indexing flag decides whether semantic
      // postings are written besides the id postings.
      ASSERT_TRUE(produce::index_and_write(*view, view->index(), chunk, produce::SemanticIndexing::WhenAsked).ok());
    }
    // One commit for the whole batch, so later readers see every chunk or none of them.
    ASSERT_TRUE(view->commit().ok());
  }
  // Stores the chunk without id postings and impresses the pattern's postings under its identity
  // instead, so that its counts are exact.
  void write_with_pattern(const Chunk& chunk, const HyperBinaryKind& pattern) {
    // A copy, so the caller's chunk keeps its own indexing flags.
    Chunk bare = chunk;
    // Without id postings the only postings under this id are the pattern's, written below.
    bare.disable_id_indexing = true;
    auto view = std::move(*store_->new_mutable_view(std::nullopt));
    // Never keeps semantic postings out as well, so nothing else can add to this id's counts.
    ASSERT_TRUE(produce::index_and_write(*view, view->index(), bare, produce::SemanticIndexing::Never).ok());
    // Impressing the pattern under the chunk's id lets an attractor that lists the same pattern
    // count exactly one full match per copy.
    ASSERT_TRUE(memory::associative_index::impress_index(view->index(), *view, memory::IndexKind::Id, pattern,
                                                         bare.id())
                    .ok());
    ASSERT_TRUE(view->commit().ok());
  }
  // A fresh read view on each call, so it sees every commit made before it.
  std::unique_ptr<memory::SubstrateView> reader() { return std::move(*store_->new_view(std::nullopt)); }
  // Every pick of the selection with its extra; the selection's result must be success.
  std::vector<Hit> run(const ChunkSelector& selector) {
    auto view = reader();
    std::vector<Hit> hits;
    // The visitor copies each pick and its extra, and keeps the selection going.
    hv::Status st = selector.select(*view, [&](const Chunk& chunk, const SelectorExtra* extra) {
      // A null extra is recorded as {-1, 0}; the learner sampler test relies on idx -1 to tell
      // that no extra was passed.
      hits.push_back(Hit{chunk, extra ? *extra : SelectorExtra{-1, 0}});
      return hv::Status::Ok();
    });
    // EXPECT rather than ASSERT, so the picks gathered before a failure are still returned.
    EXPECT_TRUE(st.ok()) << st.error().to_string();
    return hits;
  }
  // Runs a selection only for its status; picks are dropped, as used by the refusal checks.
  hv::Status run_status(const ChunkSelector& selector) {
    auto view = reader();
    return selector.select(*view, [](const Chunk&, const SelectorExtra*) { return hv::Status::Ok(); });
  }

  std::shared_ptr<memory::Substrate> store_;
};

// Each TEST_P of the fixture runs once on the in-memory store and once on the embedded one, with
// the test name taken from store_factory_name.
INSTANTIATE_TEST_SUITE_P(Stores, NearSearch,
                         ::testing::Values(memory::testing::in_memory_store_factory(), memory::testing::embedded_store_factory()),
                         memory::testing::store_factory_name);

// A threshold of nullopt asks for the default floor; the threshold test shows it behaves like 8.
ChunkSelectorPtr near(std::optional<uint32_t> threshold, ChunkSelectorPtr attractor) {
  return std::move(*NearNeighborSearch::make(threshold, std::move(attractor)));
}

// Each code becomes one chunk in the given order, duplicates included; the exact-level tests count
// duplicates.
ChunkSelectorPtr literal_of(std::vector<HyperBinaryKind> codes) {
  std::vector<Chunk> chunks;
  for (auto& code : codes) chunks.emplace_back(std::move(code));
  return std::make_unique<Literal>(std::move(chunks));
}

// The vector of the model with offset k in every segment: distinct k give disjoint positions.
HyperBinaryKind uniform(Model model, uint32_t k) {
  // One buffer holding every segment's offset for the model.
  std::vector<uint8_t> packed(hv::offsets_total_byte(model));
  // Each raw_batch_set call writes four segments, hence the step of 4; all segments end up at
  // offset k, so two values of k overlap in no segment and one value of k overlaps itself in all
  // of them.
  for (uint64_t s = 0; s < hv::cardinality(model); s += 4) hv::bit_ops::raw_batch_set(model, packed, s, k, k, k, k);
  // The vector carries an empty domain and pod.
  return hv::SparseSegmented(
      hv::HvCore::make(model, Domain{}, Pod{}, 1, hv::PackedOffsets::copy_of(std::span<const uint8_t>(packed))));
}

// ---- near-neighbour search -------------------------------------------------------------------

TEST_P(NearSearch, ExactHitFirstThenLevelsByCountWithTiesByDomainThenPodAndGlobalRanks) {
  open();
  const Model m = Model::Model64k8bit;
  std::vector<Chunk> items;
  // Forty items in distinct domains, all under the same word.
  for (int i = 0; i < 40; ++i) items.emplace_back(sparkle(m, "d" + std::to_string(i), "w"));
  write(items);
  // WithSparkle of a stored item: that item first, with the full count.
  auto hits = run(*near(std::nullopt, std::make_unique<WithSparkle>(Domain::from_name("d7"), Pod::from_word("w"))));
  ASSERT_FALSE(hits.empty());
  // The stored item the attractor names comes back first.
  EXPECT_EQ(hits[0].chunk.code.domain(), Domain::from_name("d7"));
  // Rank 0 with 256, the full count of one exact match on this model.
  EXPECT_EQ(hits[0].extra, (SelectorExtra{0, 256}));
  // Later picks take the next global ranks, never rise in count and never drop below the default
  // floor of 8.
  for (size_t i = 1; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].extra.idx, static_cast<int32_t>(i));
    EXPECT_LE(hits[i].extra.weight, hits[i - 1].extra.weight);
    EXPECT_GE(hits[i].extra.weight, 8u);
  }

  // Exact levels: items on disjoint patterns; the attractor lists two patterns twice, one once.
  for (int i : {3, 5, 9}) write_with_pattern(Chunk(sparkle(m, "e" + std::to_string(i), "w")), uniform(m, 100 + i));
  // (The floor keeps out the chance overlaps of the other stored items.)
  hits = run(*near(200, literal_of({uniform(m, 105), uniform(m, 103), uniform(m, 105), uniform(m, 103),
                                    uniform(m, 109)})));
  ASSERT_EQ(hits.size(), 3u);
  // e3 and e5 tie at 512, so the smaller domain id comes first.
  const uint64_t e3 = Domain::from_name("e3").id, e5 = Domain::from_name("e5").id;
  EXPECT_EQ(hits[0].chunk.code.domain().id, std::min(e3, e5));
  EXPECT_EQ(hits[1].chunk.code.domain().id, std::max(e3, e5));
  EXPECT_EQ(hits[2].chunk.code.domain(), Domain::from_name("e9"));
  // Ranks run 0, 1, 2 across the levels, not restarting within a level.
  EXPECT_EQ(hits[0].extra, (SelectorExtra{0, 512}));
  EXPECT_EQ(hits[1].extra, (SelectorExtra{1, 512}));
  EXPECT_EQ(hits[2].extra, (SelectorExtra{2, 256}));

  // first_picked takes the best candidate and spares the rest.
  auto view = reader();
  // Even at threshold 0, first_picked returns the top candidate, the exact match at full count.
  auto first = first_picked(*view, *near(0, std::make_unique<WithSparkle>(Domain::from_name("d1"), Pod::from_word("w"))));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->extra, (SelectorExtra{0, 256}));
}

// An attractor that repeats one pattern many times spreads the counts far apart: the levels keep
// their order however sparse the counts are.
TEST_P(NearSearch, WidelySpreadCountsKeepLevelAndTieOrder) {
  open();
  const Model m = Model::Model64k8bit;
  for (int i : {1, 2, 3}) write_with_pattern(Chunk(sparkle(m, "s" + std::to_string(i), "w")), uniform(m, 40 + i));
  // Three hundred copies of offset 42 give s2 a count of 300 × 256 = 76800, far above the 256 of
  // s1 and s3 from their single copies.
  std::vector<HyperBinaryKind> patterns(300, uniform(m, 42));
  patterns.push_back(uniform(m, 41));
  patterns.push_back(uniform(m, 43));
  auto hits = run(*near(200, literal_of(std::move(patterns))));
  ASSERT_EQ(hits.size(), 3u);
  const uint64_t s1 = Domain::from_name("s1").id, s3 = Domain::from_name("s3").id;
  EXPECT_EQ(hits[0].chunk.code.domain(), Domain::from_name("s2"));
  EXPECT_EQ(hits[0].extra, (SelectorExtra{0, 300 * 256}));
  // s1 and s3 tie at 256, so the smaller domain id leads, as in the dense case.
  EXPECT_EQ(hits[1].chunk.code.domain().id, std::min(s1, s3));
  EXPECT_EQ(hits[2].chunk.code.domain().id, std::max(s1, s3));
  EXPECT_EQ(hits[1].extra, (SelectorExtra{1, 256}));
  EXPECT_EQ(hits[2].extra, (SelectorExtra{2, 256}));
}

TEST_P(NearSearch, TiesWithinOneDomainGoByPodSeed) {
  // Four items in the one domain "same", each impressed with its own disjoint pattern at offsets 7
  // to 10.
  open();
  const Model m = Model::Model64k8bit;
  std::vector<HyperBinaryKind> patterns;
  for (uint32_t k = 0; k < 4; ++k) {
    write_with_pattern(Chunk(sparkle(m, "same", "p" + std::to_string(k))), uniform(m, 7 + k));
    patterns.push_back(uniform(m, 7 + k));
  }
  // Each pattern appears once, so every item counts 256 and all four tie.
  auto hits = run(*near(std::nullopt, literal_of(std::move(patterns))));
  ASSERT_EQ(hits.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(hits[i].extra, (SelectorExtra{static_cast<int32_t>(i), 256}));
    // With one domain, the tie falls to the pod seed, ascending.
    if (i > 0) EXPECT_LT(hits[i - 1].chunk.code.pod().seed, hits[i].chunk.code.pod().seed);
  }
}

TEST_P(NearSearch, SetsOfKKnownMembersCountAboutSOverK) {
  open();
  const Model m = Model::Model64k8bit;
  // For k = 4 the expected count is 256 / 4 = 64 and the bounds are 32 to 128; for k = 8 they are
  // 16 to 64.
  for (int k : {2, 4, 8}) {
    SCOPED_TRACE("k = " + std::to_string(k));
    std::vector<Chunk> members;
    std::vector<HyperBinaryKind> ids;
    for (int i = 0; i < k; ++i) {
      members.emplace_back(sparkle(m, "k" + std::to_string(k), "m" + std::to_string(i)));
      ids.push_back(members.back().id());
    }
    write(members);
    // The set is built from the members' ids, so the attractor's codes should overlap those ids.
    auto set = hv::Set::make(hv::Seed128{Domain::from_name("sets"), Pod::from_word("s" + std::to_string(k))}, ids);
    ASSERT_TRUE(set.ok());
    auto hits = run(*near(std::nullopt, std::move(*SetMembersAttractor::make(literal_of({HyperBinaryKind(*set)})))));
    // Members of earlier rounds and chance overlaps can also be picked, so only this round's
    // domain is kept.
    std::vector<Hit> of_set;
    for (const Hit& hit : hits) {
      if (hit.chunk.code.domain() == Domain::from_name("k" + std::to_string(k))) of_set.push_back(hit);
    }
    ASSERT_EQ(of_set.size(), static_cast<size_t>(k));
    for (const Hit& hit : of_set) {
      EXPECT_GE(hit.extra.weight, 256u / k / 2);
      EXPECT_LE(hit.extra.weight, 256u / k * 2);
    }
  }
}

TEST_P(NearSearch, ThresholdsAbsentZeroAndPastSixteenBits) {
  open();
  const Model m = Model::Model64k8bit;
  std::vector<Chunk> items;
  // Three hundred items in one domain; the query is item "0", and the rest overlap it only by
  // chance.
  for (int i = 0; i < 300; ++i) items.emplace_back(sparkle(m, "t", std::to_string(i)));
  write(items);
  auto attractor = [&] { return std::make_unique<WithSparkle>(Domain::from_name("t"), Pod::from_word("0")); };
  auto by_default = run(*near(std::nullopt, attractor()));
  auto at_zero = run(*near(0, attractor()));
  auto at_eight = run(*near(8, attractor()));
  // The default floor returns as many picks as an explicit 8.
  ASSERT_EQ(by_default.size(), at_eight.size());
  // A floor of 0 also lets in the weaker chance overlaps.
  EXPECT_GT(at_zero.size(), by_default.size());
  for (const Hit& hit : by_default) EXPECT_GE(hit.extra.weight, 8u);
  // The weakest pick at floor 0 still counts at least 1, so items with no overlap are never
  // returned.
  EXPECT_LT(at_zero.back().extra.weight, 8u);
  EXPECT_GE(at_zero.back().extra.weight, 1u);
  // 65536, just past the 16-bit range, and 257, one above the full count of 256, both leave
  // nothing to return.
  EXPECT_TRUE(run(*near(65536, attractor())).empty());
  EXPECT_TRUE(run(*near(257, attractor())).empty());
}

TEST_P(NearSearch, SimilarAndNearNeighborSearchEachSeeTheirOwnBand) {
  open();
  const Model m = Model::Model64k8bit;
  // The member is written with its default id postings.
  Chunk member(sparkle(m, "band", "member"));
  auto set = hv::Set::make(hv::Seed128{Domain::from_name("band"), Pod::from_word("set")},
                           {member.id(), sparkle(m, "band", "other")});
  ASSERT_TRUE(set.ok());
  // The set is written with semantic postings only, so a search over id postings cannot reach it.
  Chunk semantic{HyperBinaryKind(*set)};
  semantic.enable_semantic_indexing = true;
  semantic.disable_id_indexing = true;
  write({member, semantic});
  // A fresh literal on each call, since each selector takes ownership of its attractor.
  auto member_code = [&] { return literal_of({member.id()}); };
  // Similar through a SetAttractor reaches the set by its semantic postings; with two members the
  // count stays above 64, well short of full.
  auto similar = run(**Similar::make(std::move(*SetAttractor::make(Domain::from_name("band"), member_code()))));
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_EQ(similar[0].chunk.code.pod(), Pod::from_word("set"));
  EXPECT_EQ(similar[0].extra.idx, 0);
  EXPECT_GT(similar[0].extra.weight, 64u);
  // The plain search sees only id postings: the member itself at full count, and never the set.
  auto nearest = run(*near(std::nullopt, member_code()));
  ASSERT_EQ(nearest.size(), 1u);
  EXPECT_EQ(nearest[0].chunk.code.pod(), Pod::from_word("member"));
  EXPECT_EQ(nearest[0].extra.weight, 256u);
}

// A view of a store with the index hidden.
class NoIndexView final : public memory::SubstrateView {
 public:
  // Reads are forwarded to the inner view, which must outlive this wrapper.
  explicit NoIndexView(memory::SubstrateView& inner) : inner_(inner) {}
  // No session; discard does nothing, since the wrapper owns nothing.
  std::optional<int32_t> session() const override { return std::nullopt; }
  hv::Result<bool> key_exists(std::string_view key) override { return inner_.key_exists(key); }
  hv::Result<std::optional<std::string>> get(std::string_view key) override { return inner_.get(key); }
  hv::Status scan(const memory::RowColumnSelector& s, memory::CellConsumer& c) override { return inner_.scan(s, c); }
  Model model() const override { return inner_.model(); }
  // A null index is what the selectors must refuse with "no index".
  memory::AssociativeIndex* index() const override { return nullptr; }
  void discard() override {}

 private:
  memory::SubstrateView& inner_;
};

TEST_P(NearSearch, Failures) {
  open();
  const Model m = Model::Model64k8bit;
  write({Chunk(sparkle(m, "f", "a"))});
  auto view = reader();
  NoIndexView blind(*view);
  auto ignore = [](const Chunk&, const SelectorExtra*) { return hv::Status::Ok(); };
  // No index comes first, also when the attractor would pick nothing or fail.
  auto st = near(std::nullopt, std::make_unique<ByItemKey>(Domain::from_name("f"), Pod::from_word("none")))
                ->select(blind, ignore);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), hv::HvError(Code::FailedPrecondition, "no index"));
  // Similar and LearnerSampler give the same refusal, even with empty literals.
  st = (*Similar::make(literal_of({})))->select(blind, ignore);
  EXPECT_EQ(st.error(), hv::HvError(Code::FailedPrecondition, "no index"));
  st = (*LearnerSampler::make(literal_of({})))->select(blind, ignore);
  EXPECT_EQ(st.error(), hv::HvError(Code::FailedPrecondition, "no index"));

  // An attractor error fails the search before anything is delivered: a truncating range too.
  std::vector<HyperBinaryKind> three{sparkle(m, "f", "a"), sparkle(m, "f", "a"), sparkle(m, "f", "a")};
  int delivered = 0;
  // The search gathers the whole attractor before delivering anything, so the range's Aborted is
  // returned as an error and no pick reaches the visitor.
  st = near(0, std::move(*RangeSelector::make(literal_of(std::move(three)), 0, 1)))
           ->select(*view, [&](const Chunk&, const SelectorExtra*) {
             ++delivered;
             return hv::Status::Ok();
           });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), hv::HvError(Code::Aborted, "range done"));
  EXPECT_EQ(delivered, 0);

  // An attractor code of a larger model: the index refuses its first wide position.
  st = near(0, literal_of({sparkle(Model::Model1m10bit, "f", "a")}))->select(*view, ignore);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, Code::FailedPrecondition);
  EXPECT_NE(st.error().message.find("exceeds 16-bit max for Model64k8bit"), std::string::npos);

  // A visitor's Aborted ends the search with success; another error is returned.
  int seen = 0;
  // Aborted from the visitor stops the search after the first pick and counts as success.
  st = near(0, std::make_unique<WithSparkle>(Domain::from_name("f"), Pod::from_word("a")))
           ->select(*view, [&](const Chunk&, const SelectorExtra*) -> hv::Status {
             ++seen;
             return aborted("enough");
           });
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(seen, 1);
  // Any other visitor error is returned unchanged.
  st = near(0, std::make_unique<WithSparkle>(Domain::from_name("f"), Pod::from_word("a")))
           ->select(*view, [](const Chunk&, const SelectorExtra*) -> hv::Status {
             return hv::HvError(Code::Internal, "visitor");
           });
  EXPECT_EQ(st.error(), hv::HvError(Code::Internal, "visitor"));
  // An attractor that picks nothing: nothing delivered, success.
  EXPECT_TRUE(run(*near(0, std::make_unique<ByItemKey>(Domain::from_name("f"), Pod::from_word("no")))).empty());
}

TEST_P(NearSearch, SixteenCopiesOfOneModel3ChunkStillFindIt) {
  // The store uses the larger model, so its offsets fit the index.
  open(Model::Model16m12bit);
  const Model m = Model::Model16m12bit;
  write({Chunk(sparkle(m, "big", "one"))});
  std::vector<HyperBinaryKind> copies(16, HyperBinaryKind(sparkle(m, "big", "one")));
  auto hits = run(*near(std::nullopt, literal_of(std::move(copies))));
  ASSERT_EQ(hits.size(), 1u);
  // Sixteen exact copies give 65536, so each copy counts 4096 on this model; the total lies one
  // past the 16-bit maximum of 65535 and is still reported exactly.
  EXPECT_EQ(hits[0].extra, (SelectorExtra{0, 65536}));
}

TEST_P(NearSearch, ChanceHitsAtTheDefaultFloorAreRare) {
  open();
  const Model m = Model::Model64k8bit;
  constexpr int kItems = 2000, kQueries = 500;
  // A fixed seed makes the random items and queries the same on every run.
  std::mt19937_64 rng(20261214);
  std::vector<Chunk> items;
  for (int i = 0; i < kItems; ++i) items.emplace_back(hv::Sparkle::make(m, Domain::from_id(rng()), Pod::from_seed(rng())));
  write(items);
  size_t chance = 0;
  for (int q = 0; q < kQueries; ++q) {
    // The query sparkles are drawn at random and never stored, so every pick here is a chance
    // overlap at the default floor.
    chance += run(*near(std::nullopt, std::make_unique<WithSparkle>(Domain::from_id(rng()), Pod::from_seed(rng())))).size();
  }
  // About N·1e-5 per query: 10 expected here.
  EXPECT_GE(chance, 2u);
  EXPECT_LE(chance, 30u);
}

TEST(NearSearchForms, TextsAndDescriptions) {
  // Empty domain and pod print as sixteen zero hex digits each.
  auto nns = near(7, std::make_unique<WithSparkle>(Domain{}, Pod{}));
  EXPECT_EQ(nns->fmt(), "NearNeighborSearch(WithSparkle(0x0000000000000000, 0x0000000000000000))");
  auto record = nns->to_proto();
  ASSERT_TRUE(record.ok());
  // The record carries the search's own hint, its threshold and the attractor's record nested
  // inside.
  EXPECT_EQ(record->hint, 24);
  ASSERT_TRUE(record->near);
  EXPECT_EQ(record->near->threshold, std::optional<uint32_t>(7));
  EXPECT_EQ(record->near->attractor->hint, 17);
  auto similar = std::move(*Similar::make(std::make_unique<Literal>(std::vector<Chunk>{})));
  EXPECT_EQ(similar->fmt(), "SimilarComposite(Literal(0 chunks))");
  record = similar->to_proto();
  // Similar's record fills only the similar_composite branch, with no threshold, and leaves `near`
  // unset.
  EXPECT_EQ(record->hint, 45);
  ASSERT_TRUE(record->similar_composite);
  EXPECT_EQ(record->similar_composite->threshold, std::nullopt);
  EXPECT_FALSE(record->near);
  auto sampler = std::move(*LearnerSampler::make(std::make_unique<Literal>(std::vector<Chunk>{})));
  EXPECT_EQ(sampler->fmt(), "LearnerSampler(Literal(0 chunks))");
  EXPECT_EQ(sampler->to_proto()->hint, 25);
  auto members = std::move(*SequenceMembers::make(std::make_unique<Literal>(std::vector<Chunk>{})));
  EXPECT_EQ(members->fmt(), "SequenceMembers(Literal(0 chunks))");
  EXPECT_EQ(members->to_proto()->hint, 26);
}

// ---- attractors --------------------------------------------------------------------------------

struct AttractorCase {
  // Label for SCOPED_TRACE.
  std::string name;
  // The code fed to the attractor through with_chunk.
  HyperBinaryKind picked;
  // Wraps the given selector in the attractor under test.
  std::function<ChunkSelectorPtr(ChunkSelectorPtr)> build;
  // Expected fmt() text.
  std::string text;
  // Expected to_proto hint.
  int32_t hint;
  // The members after the base, built directly.
  std::function<std::vector<HyperBinaryKind>()> modifiers;
  // When set, the knot's first part is the picked chunk's id rather than its code.
  bool id_base;
};

// Each attractor must turn its one picked chunk into a Knot whose stable hash equals a knot built
// here from the same parts, while keeping the chunk's note, extra and semantic flag.
TEST(Attractors, EachRewritesToTheKnotBuiltDirectlyAndKeepsTheRest) {
  const Model m = Model::Model64k8bit;
  const Domain cand = Domain::from_name("cand");
  const hv::Sparkle step = hv::Sparkle::make(m, Domain{}, prewired(proto::Prewired::Step));
  const hv::Sparkle a = sparkle(m, "x", "a"), b = sparkle(m, "x", "b");
  const HyperBinaryKind set = *hv::Set::make(hv::Seed128{Domain::from_name("sd"), Pod::from_word("s")}, {a, b});
  const HyperBinaryKind seq = *hv::Sequence::make(hv::Seed128{Domain::from_name("qd"), Pod::from_word("q")}, 2, {a, b});
  const HyperBinaryKind modifier = sparkle(m, "mod", "ifier");
  // Knots with an empty seed, matching the empty domain and pod checked on each result's id.
  auto knot1 = [&](std::vector<HyperBinaryKind> parts) { return HyperBinaryKind(*hv::Knot::make(hv::Seed128{}, parts)); };
  // Each case's expected parts mirror the attractor's rewrite: a modifier, the inverse of a keyed
  // or marker sparkle, or a power of the step sparkle.
  const std::vector<AttractorCase> cases = {
      {"code modifier", a, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*WithCodeModifier::make(modifier, std::move(in))); },
       "WithCodeModifier(Literal(1 chunks), ✨:🔗mod,🌱ifier)", 42, [&] { return std::vector<HyperBinaryKind>{modifier}; }, false},
      {"id modifier", set, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*WithIDModifier::make(modifier, std::move(in))); },
       "WithIDModifier(Literal(1 chunks), ✨:🔗mod,🌱ifier)", 43, [&] { return std::vector<HyperBinaryKind>{modifier}; }, true},
      {"tentacle", a, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*TentacleAttractor::make(std::move(in), "k\"y")); },
       "TentacleAttractor(Literal(1 chunks), \"k\\\"y\")", 34,
       [&] { return std::vector<HyperBinaryKind>{hv::Sparkle::make(m, Domain{}, Pod::from_word("k\"y")).power(-1)}; }, false},
      {"shift", seq, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*SequenceShiftAttractor::make(std::move(in), -3)); },
       "SequenceShiftAttractor(-3, Literal(1 chunks))", 38, [&] { return std::vector<HyperBinaryKind>{step.power(-3)}; }, false},
      {"analogy", a, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*AnalogicalReasoner::make(b, modifier, std::move(in))); },
       "AnalogicalReasoner(Literal(1 chunks), ✨:🔗x,🌱b, ✨:🔗mod,🌱ifier)", 39,
       [&] { return std::vector<HyperBinaryKind>{knot1({modifier, b.power(-1)})}; }, false},
      {"set", a, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*SetAttractor::make(cand, std::move(in))); },
       "SetAttractor(Literal(1 chunks), " + hex64(cand.id) + ")", 35,
       [&] { return std::vector<HyperBinaryKind>{hv::Sparkle::make(m, cand, prewired(proto::Prewired::SetMarker))}; }, true},
      {"sequence", a, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*SequenceAttractor::make(cand, std::move(in), 4)); },
       "SequenceAttractor(Literal(1 chunks), 4, " + hex64(cand.id) + ")", 36,
       [&] {
         // The sequence attractor binds its domain's sequence marker with the step sparkle raised
         // to the given position.
         return std::vector<HyperBinaryKind>{
             knot1({hv::Sparkle::make(m, cand, prewired(proto::Prewired::SequenceMarker)), step.power(4)})};
       }, true},
      {"octopus", a, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*OctopusAttractor::make("key", std::move(in))); },
       "OctopusAttractor(\"key\", Literal(1 chunks))", 37,
       [&] { return std::vector<HyperBinaryKind>{hv::Sparkle::make(m, Domain{}, Pod::from_word("key"))}; }, true},
      {"set members", set, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*SetMembersAttractor::make(std::move(in))); },
       "SetMembersAttractor(Literal(1 chunks))", 32,
       [&] {
         // The inverse of the set marker of the set's own domain "sd".
         return std::vector<HyperBinaryKind>{
             hv::Sparkle::make(m, Domain::from_name("sd"), prewired(proto::Prewired::SetMarker)).power(-1)};
       }, false},
      {"sequence member 0", seq, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*SequenceMemberAttractor::make(std::move(in), 0)); },
       "SequenceMemberAttractor(Literal(1 chunks), 0)", 33,
       [&] {
         // Position 0 needs only the inverse of the sequence marker of "qd", with no step factor.
         return std::vector<HyperBinaryKind>{
             hv::Sparkle::make(m, Domain::from_name("qd"), prewired(proto::Prewired::SequenceMarker)).power(-1)};
       }, false},
      {"sequence member 3", seq, [&](ChunkSelectorPtr in) -> ChunkSelectorPtr { return std::move(*SequenceMemberAttractor::make(std::move(in), 3)); },
       "SequenceMemberAttractor(Literal(1 chunks), 3)", 33,
       [&] {
         // Position 3 adds the step sparkle to the power -3 to member 0's parts.
         return std::vector<HyperBinaryKind>{
             hv::Sparkle::make(m, Domain::from_name("qd"), prewired(proto::Prewired::SequenceMarker)).power(-1),
             step.power(-3)};
       }, false},
  };
  // These attractors read only their input, so an empty in-memory store is enough.
  auto store = std::move(*memory::InMemorySubstrate::create(m, 1, 2));
  auto view = std::move(*store->new_view(std::nullopt));
  for (const AttractorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy of the code, since the shared cases are const.
    Chunk picked(c.picked.clone_hb());
    // Note, extra and semantic flag are set here so the checks below can see that they pass
    // through the rewrite.
    picked.note = "note";
    picked.enable_semantic_indexing = true;
    picked.extra = proto::Any{"/x.Y", "z"};
    auto selector = c.build(with_chunk(picked));
    EXPECT_EQ(selector->fmt(), c.text);
    EXPECT_EQ(selector->to_proto()->hint, c.hint);
    std::vector<Hit> hits;
    ASSERT_TRUE(selector->select(*view, [&](const Chunk& chunk, const SelectorExtra* extra) {
      hits.push_back(Hit{chunk, *extra});
      return hv::Status::Ok();
    }).ok());
    ASSERT_EQ(hits.size(), 1u);
    // The base is the id for id-based attractors and the code otherwise, followed by the case's
    // modifiers.
    std::vector<HyperBinaryKind> parts{c.id_base ? HyperBinaryKind(picked.id()) : picked.code.clone_hb()};
    for (auto& extra_part : c.modifiers()) parts.push_back(std::move(extra_part));
    // The rewritten code must be a Knot, with the expected number of parts.
    const hv::Knot* knot = hits[0].chunk.code.get_if<hv::Knot>();
    ASSERT_NE(knot, nullptr);
    EXPECT_EQ(knot->parts().size(), parts.size());
    // Stable hashes compare the whole knot, seed and parts alike.
    EXPECT_EQ(hits[0].chunk.code.stable_hash(), knot1(parts).stable_hash());
    EXPECT_EQ(hits[0].chunk.id().domain(), Domain{});
    EXPECT_EQ(hits[0].chunk.id().pod(), Pod{});
    EXPECT_EQ(hits[0].chunk.note, "note");
    EXPECT_EQ(hits[0].chunk.extra, picked.extra);
    EXPECT_TRUE(hits[0].chunk.enable_semantic_indexing);
    // Each rewrite is delivered with rank 0 and count 0.
    EXPECT_EQ(hits[0].extra, (SelectorExtra{0, 0}));
  }
}

// Exponents at the edges: a shift whose low 32 bits are 0 binds the identity (the code is
// unchanged), and -pos of the most negative position is taken in 64 bits.
TEST(Attractors, EdgeExponentsComposeWithoutStopping) {
  const Model m = Model::Model64k8bit;
  auto store = std::move(*memory::InMemorySubstrate::create(m, 1, 2));
  auto view = std::move(*store->new_view(std::nullopt));
  const hv::Sparkle a = sparkle(m, "x", "a");
  const HyperBinaryKind seq = *hv::Sequence::make(hv::Seed128{Domain::from_name("qd"), Pod::from_word("q")}, 0, {a});
  // A shift of 2^32 has low 32 bits of 0, so the step is raised to the power 0 and the code keeps
  // its full 256 overlap with the sequence.
  auto shifted = select_all(*view, **SequenceShiftAttractor::make(literal_of({seq}), int64_t{1} << 32));
  ASSERT_TRUE(shifted.ok());
  ASSERT_EQ(shifted->size(), 1u);
  EXPECT_EQ(hv::hyper_binary::overlap((*shifted)[0].code, seq).value(), 256u);
  // For INT32_MIN, -pos is taken in 64 bits as 2^31, which the direct knot below uses as the
  // step's power.
  auto far = select_all(*view, **SequenceMemberAttractor::make(literal_of({seq}), INT32_MIN));
  ASSERT_TRUE(far.ok());
  const hv::Sparkle step = hv::Sparkle::make(m, Domain{}, prewired(proto::Prewired::Step));
  const auto direct = hv::Knot::make(
      hv::Seed128{}, {seq, hv::Sparkle::make(m, Domain::from_name("qd"), prewired(proto::Prewired::SequenceMarker)).power(-1),
                      step.power(int64_t{1} << 31)});
  EXPECT_EQ((*far)[0].code.stable_hash(), HyperBinaryKind(*direct).stable_hash());
}

TEST(Attractors, Refusals) {
  const Model m = Model::Model64k8bit;
  auto store = std::move(*memory::InMemorySubstrate::create(m, 1, 2));
  auto view = std::move(*store->new_view(std::nullopt));
  auto ignore = [](const Chunk&, const SelectorExtra*) { return hv::Status::Ok(); };
  auto a = [&] { return literal_of({sparkle(m, "x", "a")}); };
  // The attractor needs a Set among its picks and refuses a plain sparkle at select time.
  EXPECT_EQ((*SetMembersAttractor::make(a()))->select(*view, ignore).error(),
            hv::HvError(Code::FailedPrecondition, "not Set instance?"));
  // Likewise for a Sequence.
  EXPECT_EQ((*SequenceMemberAttractor::make(a(), 1))->select(*view, ignore).error(),
            hv::HvError(Code::FailedPrecondition, "not Sequence instance?"));
  // The empty key is refused already by make, before any select.
  auto empty_key = TentacleAttractor::make(a(), "");
  ASSERT_FALSE(empty_key.ok());
  EXPECT_EQ(empty_key.error(), hv::HvError(Code::InvalidArgument, "tentacle key must not be empty"));
  // Vectors of another model than the view: a modifier, a picked code, an analogy's src.
  const hv::HvError mismatch(Code::InvalidArgument, "model mismatch");
  const HyperBinaryKind wide = sparkle(Model::Model1m10bit, "x", "a");
  // The model check runs at select time, against the view's model, for the modifier, the picked
  // code, the analogy's source and the octopus input.
  EXPECT_EQ((*WithCodeModifier::make(wide, a()))->select(*view, ignore).error(), mismatch);
  EXPECT_EQ((*WithIDModifier::make(sparkle(m, "x", "b"), literal_of({wide})))->select(*view, ignore).error(), mismatch);
  EXPECT_EQ((*AnalogicalReasoner::make(wide, sparkle(m, "x", "b"), a()))->select(*view, ignore).error(), mismatch);
  EXPECT_EQ((*OctopusAttractor::make("k", literal_of({wide})))->select(*view, ignore).error(), mismatch);
}

// ---- learner sampler ---------------------------------------------------------------------------

TEST(LearnerSamplerWindows, FollowTheStateStep) {
  // Worked out by hand from the state step: one step per four samples, windows from the top.
  const struct {
    // Bit width passed to segment_of_sample.
    uint32_t b;
    // The expected segment for samples 0 to 7, each below 2 to the b: under 256 for b = 8 and
    // under 4096 for b = 12.
    std::vector<uint32_t> segments;
  } cases[] = {{8, {227, 35, 223, 82, 24, 90, 196, 185}}, {12, {3299, 3363, 1503, 1362, 2584, 3418, 964, 3769}}};
  for (const auto& c : cases) {
    // The same fixed starting state for both widths.
    uint64_t state = 0x0123456789ABCDEFull;
    std::vector<uint32_t> got;
    // Sample i is passed by index, so the results follow from the state and b alone.
    for (int i = 0; i < 8; ++i) got.push_back(learner_sampler::segment_of_sample(state, i, c.b));
    EXPECT_EQ(got, c.segments) << "b = " << c.b;
  }
}

// A learner seeded in the "learners" domain that has bundled each observed code once with weight
// 1.
Chunk learner_chunk(Model m, const std::string& word, const std::vector<HyperBinaryKind>& observed) {
  auto learner = hv::Learner::make(m, hv::Seed128{Domain::from_name("learners"), Pod::from_word(word)});
  for (const auto& o : observed) learner->bundle_inner(o, 1);
  return Chunk(HyperBinaryKind(std::move(*learner)));
}

TEST_P(NearSearch, LearnerSamplerHandsOverAnOverlappingItemDeterministically) {
  open();
  const Model m = Model::Model64k8bit;
  std::vector<Chunk> items;
  for (int i = 0; i < 30; ++i) items.emplace_back(sparkle(m, "s", std::to_string(i)));
  write(items);
  // A learner of item 4's code overlaps it fully; one of an unstored vector overlaps nothing.
  const Chunk trained = learner_chunk(m, "trained", {items[4].code});
  const Chunk lonely = learner_chunk(m, "lonely", {sparkle(m, "nowhere", "x")});
  auto sampler = [&](std::vector<Chunk> picks) {
    return std::move(*LearnerSampler::make(std::make_unique<Literal>(std::move(picks))));
  };
  // The sampler delivers one stored item that the learner overlaps: item 4.
  auto hits = run(*sampler({trained}));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].chunk.code.pod(), Pod::from_word("4"));
  // The sampler passes no extra, so `run` records idx -1.
  EXPECT_EQ(hits[0].extra.idx, -1);  // no extra
  // A second run must sample the same item, by stable hash.
  auto again = run(*sampler({trained}));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].chunk.code.stable_hash(), hits[0].chunk.code.stable_hash());
  // A learner with no stored overlap yields nothing, and still succeeds.
  EXPECT_TRUE(run(*sampler({lonely})).empty());

  // first_picked stops only the first learner's sampling: the second learner's pick wins.
  const Chunk other = learner_chunk(m, "other", {items[9].code});
  auto view = reader();
  auto first = first_picked(*view, *sampler({trained, other}));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->chunk.code.pod(), Pod::from_word("9"));
  // As the attractor of a search, the sampled item comes first with its full count.
  auto searched = run(*near(std::nullopt, sampler({trained})));
  ASSERT_FALSE(searched.empty());
  EXPECT_EQ(searched[0].chunk.code.pod(), Pod::from_word("4"));
  EXPECT_EQ(searched[0].extra.weight, 256u);
  // A picked code of a larger model than the view's is refused.
  auto st = sampler({learner_chunk(Model::Model1m10bit, "wide", {sparkle(Model::Model1m10bit, "s", "1")})})
                ->select(*view, [](const Chunk&, const SelectorExtra*) { return hv::Status::Ok(); });
  EXPECT_EQ(st.error(), hv::HvError(Code::InvalidArgument, "model mismatch"));
}

// ---- sequence members --------------------------------------------------------------------------

TEST_P(NearSearch, SequenceMembersFindsTheMemberAtEachPosition) {
  open();
  const Model m = Model::Model64k8bit;
  std::vector<Chunk> members;
  std::vector<HyperBinaryKind> ids;
  for (const char* word : {"zero", "one", "two"}) {
    members.emplace_back(sparkle(m, "words", word));
    ids.push_back(members.back().id());
  }
  // The sequence starts at position 5, so its three members sit at positions 5, 6 and 7.
  auto seq = hv::Sequence::make(hv::Seed128{Domain::from_name("seqs"), Pod::from_word("s")}, 5, ids);
  auto set = hv::Set::make(hv::Seed128{Domain::from_name("seqs"), Pod::from_word("set")}, ids);
  ASSERT_TRUE(seq.ok() && set.ok());
  // The sequence and the set over the same ids are stored next to the members, so ByItemKey can
  // pick either.
  members.emplace_back(HyperBinaryKind(*seq));
  members.emplace_back(HyperBinaryKind(*set));
  write(members);
  auto of = [&](const char* word) {
    return std::move(*SequenceMembers::make(std::make_unique<ByItemKey>(Domain::from_name("seqs"), Pod::from_word(word))));
  };
  // One hit per position, in sequence order.
  auto hits = run(*of("s"));
  ASSERT_EQ(hits.size(), 3u);
  const char* words[] = {"zero", "one", "two"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hits[i].chunk.code.pod(), Pod::from_word(words[i]));
    // The extra's idx is the absolute position, start plus offset.
    EXPECT_EQ(hits[i].extra.idx, 5 + i);
    // The member's count at its position stays at least 40, well short of the 256 of an exact
    // match.
    EXPECT_GE(hits[i].extra.weight, 40u);
  }
  // Picking the set instead of the sequence is refused.
  EXPECT_EQ(run_status(*of("set")).error(), hv::HvError(Code::FailedPrecondition, "not a Sequence"));
  // An attractor that picks nothing is an error here, not an empty success.
  EXPECT_EQ(run_status(*of("absent")).error(), hv::HvError(Code::NotFound, "nothing picked"));
}

// A stored id that shares a member's short id (the high words of domain id and pod seed) shares
// every posting of the member and, with the lower pod seed, is delivered first at the same count:
// the member still stands at its position, its identity overlapping the position's attractor code.
TEST_P(NearSearch, SequenceMembersTakeTheMemberOverALowerSeededIdOfItsShortId) {
  open();
  const Model m = Model::Model64k8bit;
  const Domain words = Domain::from_name("words");
  // A fixed seed for the member.
  const uint64_t seed = 0x2a97b998a0685edaULL;
  const hv::Sparkle member = hv::Sparkle::from_seed(m, words, seed);
  // The neighbour's seed differs from the member's only below the high word, so both share one
  // short id and every posting.
  const hv::Sparkle neighbour = hv::Sparkle::from_seed(m, words, seed - 0x1000);
  auto seq = hv::Sequence::make(hv::Seed128{Domain::from_name("seqs"), Pod::from_word("s")}, 0,
                                {HyperBinaryKind(member)});
  ASSERT_TRUE(seq.ok());
  // The neighbour is written first, and its lower seed would rank it ahead at an equal count.
  write({Chunk(neighbour), Chunk(member), Chunk(HyperBinaryKind(*seq))});
  auto hits = run(*std::move(*SequenceMembers::make(std::make_unique<ByItemKey>(Domain::from_name("seqs"), Pod::from_word("s")))));
  ASSERT_EQ(hits.size(), 1u);
  // The member itself is delivered at position 0, not the neighbour.
  EXPECT_EQ(hits[0].chunk.code.pod().seed, seed);
  EXPECT_EQ(hits[0].extra.idx, 0);
}

}  // namespace
}  // namespace morvenal::select
