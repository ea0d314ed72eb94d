// Node training and the training driver, on both stores: the chunks and observations of a small
// sentence, reuse of what is stored, the known-entity stop, refusals, and whole batches.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"
#include "memory/helpers.h"
#include "nlp/corpus.h"
#include "nlp/notes.h"
#include "nlp/parse_tree.h"
#include "nlp/train_driver.h"
#include "nlp/trainer.h"
#include "nlp_test_util.h"
#include "produce/learner_pool_loading.h"
#include "proto/any.h"
#include "proto/message_hash.h"
#include "select/by_item_key.h"
#include "store_factories.h"

namespace morvenal::nlp {
namespace {

using namespace nlp_test;
using memory::Substrate;
using memory::testing::StoreFactory;
using proto::nlp::EdgeProto;
using proto::nlp::ParseResponse;
using proto::nlp::TokenKey;

constexpr hv::Model kModel = hv::Model::Model64k8bit;

#define ASSERT_OK(expr)                                            \
  do {                                                             \
    auto&& status_ = (expr);                                       \
    ASSERT_TRUE(status_.ok()) << status_.error().to_string();      \
  } while (0)

template <typename Message>
hv::Pod pod_of(const Message& message) {
  return hv::Pod::from_seed(proto::hash::hash64_from_message(message));
}

EdgeProto edge(std::optional<FeatsProto> head, std::optional<FeatsProto> child,
               std::optional<EntityProto> entity = std::nullopt) {
  EdgeProto e;
  e.head = std::move(head);
  e.child = std::move(child);
  e.entity = std::move(entity);
  return e;
}

class NlpTraining : public ::testing::TestWithParam<StoreFactory> {
 protected:
  void SetUp() override {
    auto made = GetParam().make(kModel);
    ASSERT_TRUE(made.ok()) << made.error().to_string();
    store_ = *made;
  }

  Trainer trainer(int32_t lang = kEnglish, uint32_t capacity = 4096) {
    auto made = Trainer::make(kModel, lang, TrainConfig{.langs = {{lang, capacity}}, .prefix = 3});
    EXPECT_TRUE(made.ok());
    Trainer t = std::move(made).value();
    EXPECT_TRUE(in_view([&](auto& view) { return t.before_train(view, store_->index()); }).ok());
    return t;
  }

  template <typename Step>
  hv::Status in_view(Step&& step) {
    auto view = store_->new_mutable_view(std::nullopt);
    if (!view.ok()) return view.error();
    HV_TRY(step(**view));
    return (*view)->commit();
  }

  hv::Status train(Trainer& t, const SentenceProto& s) {
    auto tree = ParseTree::from_parsed_sentence(s);
    if (!tree.ok()) return tree.error();
    return in_view([&](auto& view) { return t.train(view, store_->index(), *tree); });
  }

  // The stored chunk at (domain, pod), or nothing.
  std::optional<memory::Chunk> stored(const hv::Domain& domain, const hv::Pod& pod) {
    auto view = store_->new_view(std::nullopt);
    auto chunk = memory::helpers::chunk_if_item_exists(**view, domain.id, pod.seed);
    if (!chunk.ok()) return std::nullopt;
    return std::move(chunk).value();
  }

  // The chunks stored in a domain.
  std::vector<memory::Chunk> in_domain(const hv::Domain& domain) {
    auto view = store_->new_view(std::nullopt);
    auto all = select::select_all(**view, select::ByItemKey(domain, std::nullopt));
    EXPECT_TRUE(all.ok());
    std::vector<memory::Chunk> out;
    for (auto& c : *all) {
      if (c.code.domain().id == domain.id) out.push_back(std::move(c));
    }
    return out;
  }

  size_t item_count() {
    auto view = store_->new_view(std::nullopt);
    auto all = select::select_all(**view, select::ByItemKey(std::nullopt, std::nullopt));
    return all.ok() ? all->size() : 0;
  }

  std::shared_ptr<Substrate> store_;
};

hv::SparseSegmented vector_over(const hv::Domain& d, const hv::Pod& p) {
  return hv::SparseSegmented(hv::compose_sparkle(kModel, d, p, 1).core());
}

// Whether the pool released `data` under the address (domain, pod).
bool observed(const Trainer& t, const hv::Domain& address_domain, const hv::Pod& address_pod, const hv::Pod& data_pod) {
  const auto address = vector_over(address_domain, address_pod);
  const auto data = vector_over(t.corpus().edge, data_pod);
  auto read = t.pool()->read(address);
  if (!read.ok()) return false;
  auto members = read->member_iter();
  while (true) {
    auto next = members.next();
    if (!next.ok() || !next->has_value()) return false;
    if ((*next)->second.stable_hash() == data.stable_hash()) return true;
  }
}

uint64_t observations(const Trainer& t) { return *t.pool()->load(); }

// The octopus keys of a word, as their words.
std::vector<std::string> octopus_keys(const memory::Chunk& chunk) {
  std::vector<std::string> out;
  const auto* octopus = chunk.code.get_if<hv::Octopus>();
  if (!octopus) return out;
  for (const auto& k : octopus->keys()) out.push_back(k.word);
  return out;
}

TEST_P(NlpTraining, BeginAndEndTerminals) {
  Trainer t = trainer();
  for (const auto prewired : {proto::Prewired::Begin, proto::Prewired::End}) {
    auto chunk = stored(t.corpus().edge, hv::Pod::from_prewired(static_cast<int32_t>(prewired)));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->note, "/ (0x..e999) -> / (0x..e999)");
    ASSERT_TRUE(chunk->extra);
    EXPECT_EQ(chunk->extra->type_url, "/morvenal.nlp.EdgeProto");
    EXPECT_EQ(chunk->extra->value, std::string("\x0A\x00\x12\x00", 4));
    EXPECT_TRUE(chunk->code.holds<hv::Sparkle>());
  }
  EXPECT_TRUE(t.pool()->initialized());
  EXPECT_EQ(observations(t), 0u);
}

TEST_P(NlpTraining, ThreeWordSentence) {
  Trainer t = trainer();
  const auto s =
      sentence(kEnglish, {word(1, 2, "A", kNoun, "a"), root(2, "B", "b"), word(3, 2, "C", kNoun, "c", kObj)});
  const size_t before = item_count();
  ASSERT_OK(train(t, s));
  const Corpus& c = t.corpus();

  // The feats as the tree leaves them: B is marked as head, its phrase keeps the plain copy.
  FeatsProto fa = *s.tokens[0].feats, fb = *s.tokens[1].feats, fc = *s.tokens[2].feats;
  FeatsProto fb_head = fb;
  fb_head.is_head = true;
  for (const FeatsProto& f : {fa, fb, fc, fb_head}) {
    auto chunk = stored(c.feats, pod_of(f));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->note, feats_note(f));
  }
  EXPECT_NE(stored(c.feats, pod_of(fb_head))->note.find("(H)"), std::string::npos);
  EXPECT_EQ(stored(c.feats, pod_of(fb))->note.find("(H)"), std::string::npos);
  EXPECT_EQ(in_domain(c.feats).size(), 4u);

  const hv::Pod ea = pod_of(edge(fb, fa)), eb = pod_of(edge(fb, fb_head)), ec = pod_of(edge(fb, fc));
  const hv::Pod phrase = pod_of(edge(std::nullopt, fb));
  for (const hv::Pod& p : {ea, eb, ec, phrase}) ASSERT_TRUE(stored(c.edge, p));
  EXPECT_EQ(stored(c.edge, phrase)->note, "<NIL> -> " + feats_note(fb));
  EXPECT_EQ(in_domain(c.edge).size(), 6u);  // with BEGIN and END

  // Marks: in marks of every child edge, one down mark for the phrase's first child; no postings.
  std::set<uint64_t> in_marks;
  for (const auto& chunk : in_domain(c.in)) {
    in_marks.insert(chunk.code.pod().seed);
    EXPECT_TRUE(chunk.disable_id_indexing);
  }
  EXPECT_EQ(in_marks, (std::set<uint64_t>{ea.seed, eb.seed, ec.seed, phrase.seed}));
  ASSERT_EQ(in_domain(c.down_mark).size(), 1u);
  EXPECT_EQ(in_domain(c.down_mark)[0].code.pod().seed, ea.seed);

  // Word octopuses with their keys, the token key as extra and semantic indexing. The first word
  // of an English sentence trains lower-cased.
  for (const auto& [text, lemma, f] : {std::tuple{"a", "a", fa}, std::tuple{"B", "b", fb_head}, std::tuple{"C", "c", fc}}) {
    TokenKey key;
    key.lemma = lemma;
    key.text = text;
    key.feats = f;
    auto chunk = stored(c.token, pod_of(key));
    ASSERT_TRUE(chunk) << text;
    EXPECT_EQ(octopus_keys(*chunk), (std::vector<std::string>{"feats", "lemma", "text"}));
    EXPECT_EQ(chunk->note, token_note(key));
    EXPECT_EQ(chunk->note.substr(0, 4), std::string(lemma) + "/" + text + " ");
    EXPECT_TRUE(chunk->enable_semantic_indexing);
    EXPECT_EQ(*proto::unpack_any<TokenKey>(*chunk->extra), key);
    EXPECT_TRUE(stored(hv::Domain{}, hv::Pod::from_word(text)));
    EXPECT_TRUE(stored(hv::Domain{}, hv::Pod::from_word(lemma)));
  }
  EXPECT_TRUE(in_domain(c.entity).empty());

  // Observations: three texts, the phrase's down, two outs and an end, the sentence's end.
  EXPECT_EQ(observations(t), 8u);
  EXPECT_TRUE(observed(t, c.down, observation_pod("a"), ea));
  EXPECT_FALSE(observed(t, c.down, observation_pod("A"), ea));
  EXPECT_TRUE(observed(t, c.down, observation_pod("B"), eb));
  EXPECT_TRUE(observed(t, c.down, observation_pod("C"), ec));
  EXPECT_TRUE(observed(t, c.down, ea, phrase));
  EXPECT_TRUE(observed(t, c.out, ea, eb));
  EXPECT_TRUE(observed(t, c.out, eb, ec));
  EXPECT_TRUE(observed(t, c.out, ec, hv::Pod::from_prewired(5)));
  EXPECT_TRUE(observed(t, c.out, phrase, hv::Pod::from_prewired(5)));
  EXPECT_FALSE(observed(t, c.out, ec, eb));

  // Training it again writes nothing new and observes everything again.
  const size_t after = item_count();
  EXPECT_GT(after, before);
  ASSERT_OK(train(t, s));
  EXPECT_EQ(item_count(), after);
  EXPECT_EQ(observations(t), 16u);
}

TEST_P(NlpTraining, EmptyLemmaAndEmptyText) {
  Trainer t = trainer();
  const auto s = sentence(kNoLang, {word(1, 2, "", kNoun, "x"), root(2, "B"), word(3, 2, "C")});
  ASSERT_OK(train(t, s));
  const FeatsProto fb = *s.tokens[1].feats;
  auto key_of = [&](int i, FeatsProto f) {
    TokenKey key;
    key.lemma = s.tokens[i].lemma;
    key.text = s.tokens[i].text;
    key.feats = f;
    return key;
  };
  FeatsProto fb_head = fb;
  fb_head.is_head = true;
  EXPECT_EQ(octopus_keys(*stored(t.corpus().token, pod_of(key_of(0, *s.tokens[0].feats)))),
            (std::vector<std::string>{"feats", "lemma"}));
  EXPECT_EQ(octopus_keys(*stored(t.corpus().token, pod_of(key_of(1, fb_head)))),
            (std::vector<std::string>{"feats", "text"}));
  // Only B and C have texts: two text observations, one down, two outs, two ends.
  EXPECT_EQ(observations(t), 7u);
}

TEST_P(NlpTraining, KnownEntityStopsAfterItsTextObservation) {
  // "lives in New York": New and York form a GPE entity whose head is York.
  auto s = sentence(kNoLang, {root(1, "lives"), word(2, 4, "in"), word(3, 4, "New", kPropn, "new"),
                              word(4, 1, "York", kPropn, "york")},
                    {entity(kGpe, "New York", {3, 4})});
  Trainer t = trainer();
  ASSERT_OK(train(t, s));
  const Corpus& c = t.corpus();
  const EntityProto stored_entity = entity(kGpe, "New York", {-1, 0});
  auto entity_chunk = stored(c.entity, pod_of(stored_entity));
  ASSERT_TRUE(entity_chunk);
  EXPECT_EQ(*proto::unpack_any<EntityProto>(*entity_chunk->extra), stored_entity);
  EXPECT_EQ(in_domain(c.entity).size(), 1u);
  const size_t tokens_first = in_domain(c.token).size();
  EXPECT_EQ(tokens_first, 4u);
  const uint64_t first = observations(t);

  // In a new sentence around the stored entity, New and York stop after their text observations;
  // York's phrase has a child ("in") outside the entity and is trained in full.
  auto again = sentence(kNoLang, {root(1, "visits"), word(2, 4, "in"), word(3, 4, "New", kPropn, "new"),
                                  word(4, 1, "York", kPropn, "york")},
                        {entity(kGpe, "New York", {3, 4})});
  Trainer fresh = trainer();
  ASSERT_OK(train(fresh, again));
  // Only "visits" is a new word; New and York get no octopus beyond the ones already there.
  EXPECT_EQ(in_domain(c.token).size(), tokens_first + 1);
  EXPECT_EQ(in_domain(c.entity).size(), 1u);
  // Texts: visits, in, New, York (4); York's phrase: down, 2 outs, end; root phrase: down, out, end;
  // sentence: end. New and York make no more than their texts.
  EXPECT_EQ(observations(fresh), 4u + 4u + 3u + 1u);
  (void)first;
}

TEST_P(NlpTraining, PhraseOfAnEntityIsSkippedWhenAllItsChildrenBelongToIt) {
  // "New York" with York the root word: York's phrase holds only entity members.
  auto s = sentence(kNoLang, {word(1, 2, "New", kPropn, "new"), root(2, "York", "york")},
                    {entity(kGpe, "New York", {1, 2})});
  Trainer t = trainer();
  ASSERT_OK(train(t, s));
  const uint64_t first = observations(t);  // 2 texts, phrase: down, out, end; sentence: end
  EXPECT_EQ(first, 6u);
  const size_t items = item_count();
  Trainer again = trainer();
  ASSERT_OK(train(again, s));
  // Now the entity is known: the words and the phrase stop after their text observations (the
  // phrase has none); the sentence node still ends.
  EXPECT_EQ(observations(again), 2u + 1u);
  EXPECT_EQ(item_count(), items);
}

TEST_P(NlpTraining, MissingFeats) {
  Trainer t = trainer();
  auto s = sentence(kNoLang, {word(1, 2, "a"), root(2, "b"), word(3, 2, "c")});
  s.tokens[2].feats.reset();
  auto status = train(t, s);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), hv::HvError(hv::Code::FailedPrecondition, "non-root token 3 missing feats"));
}

TEST_P(NlpTraining, LanguagesTrainIntoDisjointDomains) {
  Trainer en = trainer(kEnglish);
  Trainer zh = trainer(kChinese);
  const auto s = sentence(kNoLang, {word(1, 2, "a"), root(2, "b")});
  ASSERT_OK(train(en, s));
  ASSERT_OK(train(zh, s));
  EXPECT_EQ(en.corpus().feats.name, "en/feats");
  EXPECT_EQ(zh.corpus().feats.name, "zh/feats");
  EXPECT_EQ(in_domain(en.corpus().feats).size(), in_domain(zh.corpus().feats).size());
  EXPECT_EQ(observations(en), observations(zh));
  EXPECT_NE(en.pool().get(), zh.pool().get());
}

TEST_P(NlpTraining, TrainerRefusesAnUnconfiguredLanguage) {
  auto made = Trainer::make(kModel, 3, TrainConfig::standard());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), hv::HvError(hv::Code::FailedPrecondition,
                                      "TrainConfig.langs has no entry for language French"));
}

// ---- the driver ----------------------------------------------------------------------------

ParseResponse batch(std::vector<SentenceProto> sentences) {
  ParseResponse r;
  r.sentences = std::move(sentences);
  return r;
}

SentenceProto good(int32_t lang, std::string word_text) {
  return sentence(lang, {word(1, 2, word_text, kNoun, word_text), root(2, "runs", "run")});
}
SentenceProto two_roots(int32_t lang) {
  return sentence(lang, {word(1, 2, "a"), root(2, "b"), word(3, 4, "c"), root(4, "d")});
}

const Corpus& english() {
  static const Corpus c = Corpus::make(kModel, 3, kEnglish);
  return c;
}
const Corpus& chinese() {
  static const Corpus c = Corpus::make(kModel, 3, kChinese);
  return c;
}

TEST_P(NlpTraining, DriverEmptyBatchOpensNoView) {
  // A read view held open would refuse any mutable view of the in-memory store.
  auto reader = store_->new_view(std::nullopt);
  ASSERT_TRUE(reader.ok());
  auto counts = train_parse_response(*store_, ParseResponse{});
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(*counts, (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST_P(NlpTraining, DriverCountsFailedTrees) {
  auto counts = train_parse_response(*store_, batch({good(kEnglish, "dog"), two_roots(kEnglish), good(kEnglish, "cat")}));
  ASSERT_TRUE(counts.ok()) << counts.error().to_string();
  EXPECT_EQ(*counts, (std::pair<uint64_t, uint64_t>{2, 1}));
  EXPECT_TRUE(stored(english().edge, hv::Pod::from_prewired(4)));
  EXPECT_TRUE(stored(english().edge, hv::Pod::from_prewired(5)));
  EXPECT_TRUE(stored(english().pool, hv::Pod{}));
  EXPECT_EQ(in_domain(english().token).size(), 3u);  // dog, cat, runs
  EXPECT_TRUE(in_domain(chinese().edge).empty());
}

TEST_P(NlpTraining, DriverCountsSentencesWithBadPositionsAsFailed) {
  // A pre-filled child whose own position is negative and names no node; a head outside the
  // sentence.
  auto negative_position = sentence(kEnglish, {with_index(word(1, 0, "a"), -9), with_children(root(2, "b"), {1}),
                                               word(3, 2, "c")});
  auto far_head = sentence(kEnglish, {word(1, 7, "a"), root(2, "b"), word(3, 2, "c")});
  auto counts = train_parse_response(*store_, batch({negative_position, good(kEnglish, "dog"), far_head}));
  ASSERT_TRUE(counts.ok()) << counts.error().to_string();
  EXPECT_EQ(*counts, (std::pair<uint64_t, uint64_t>{1, 2}));
}

TEST_P(NlpTraining, DriverWritesTerminalsAndPoolOfAFailedOnlySentence) {
  auto counts = train_parse_response(*store_, batch({two_roots(kEnglish)}));
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(*counts, (std::pair<uint64_t, uint64_t>{0, 1}));
  EXPECT_EQ(in_domain(english().edge).size(), 2u);
  EXPECT_TRUE(in_domain(english().token).empty());
  auto view = store_->new_view(std::nullopt);
  auto pool = produce::learner_pool::load_learner_pool(**view, english().pool);
  ASSERT_TRUE(pool.ok()) << pool.error().to_string();
  EXPECT_EQ(pool->total(), 65536u);
  EXPECT_EQ(*pool->load(), 0u);
}

TEST_P(NlpTraining, DriverRefusesAnUnconfiguredLanguageBeforeWriting) {
  struct Case {
    int32_t lang;
    const char* name;
  };
  for (const Case& c : {Case{3, "French"}, Case{0, "Unknown"}, Case{7, "Unknown"}, Case{-2, "Unknown"}}) {
    auto counts = train_parse_response(*store_, batch({good(kEnglish, "dog"), good(c.lang, "chien")}));
    ASSERT_FALSE(counts.ok()) << c.lang;
    EXPECT_EQ(counts.error(), hv::HvError(hv::Code::FailedPrecondition,
                                          std::string("TrainConfig.langs has no entry for language ") + c.name));
    EXPECT_EQ(item_count(), 0u) << c.lang;
  }
}

TEST_P(NlpTraining, DriverKeepsOnePoolPerLanguage) {
  auto counts = train_parse_response(*store_, batch({good(kEnglish, "dog"), good(kChinese, "狗")}));
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(*counts, (std::pair<uint64_t, uint64_t>{2, 0}));
  auto view = store_->new_view(std::nullopt);
  for (const Corpus* c : {&english(), &chinese()}) {
    auto pool = produce::learner_pool::load_learner_pool(**view, c->pool);
    ASSERT_TRUE(pool.ok()) << c->pool.name;
    EXPECT_EQ(pool->member_domain(), c->pool);
    EXPECT_EQ(*pool->load(), 6u);  // 2 texts; the phrase: down, out, end; the sentence: end
  }
}

// The (pod seed, stable hash) of every trained member of a stored pool.
std::set<std::pair<uint64_t, uint64_t>> trained_members(Substrate& store, const hv::Domain& member_domain) {
  auto view = store.new_view(std::nullopt);
  auto pool = produce::learner_pool::load_learner_pool(**view, member_domain);
  EXPECT_TRUE(pool.ok());
  std::set<std::pair<uint64_t, uint64_t>> out;
  if (!pool.ok()) return out;
  for (const auto& m : pool->members()) {
    if (m && m->age() != 0) out.emplace(m->pod().seed, m->stable_hash());
  }
  return out;
}

TEST_P(NlpTraining, DriverSecondCallRewritesOnlyTerminalsAndPool) {
  const auto first_batch = batch({good(kEnglish, "dog"), good(kEnglish, "cat"), two_roots(kEnglish)});
  auto first = train_parse_response(*store_, first_batch);
  ASSERT_TRUE(first.ok());
  const size_t items = item_count();
  auto second = train_parse_response(*store_, first_batch);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(item_count(), items);

  // A different batch afterwards leaves exactly that batch's pool.
  const auto other = batch({good(kEnglish, "bird")});
  ASSERT_OK(train_parse_response(*store_, other));
  auto fresh = GetParam().make(kModel);
  ASSERT_TRUE(fresh.ok());
  ASSERT_OK(train_parse_response(**fresh, other));
  const auto stored_members = trained_members(*store_, english().pool);
  EXPECT_FALSE(stored_members.empty());
  EXPECT_EQ(stored_members, trained_members(**fresh, english().pool));
}

INSTANTIATE_TEST_SUITE_P(Stores, NlpTraining,
                         ::testing::Values(memory::testing::in_memory_store_factory(), memory::testing::embedded_store_factory()),
                         memory::testing::store_factory_name);

}  // namespace
}  // namespace morvenal::nlp
