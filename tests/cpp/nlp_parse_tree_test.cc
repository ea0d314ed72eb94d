// Parse trees: phrase nodes, traversal order, the language rules, entity heads and every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nlp/parse_tree.h"
#include "nlp_test_util.h"
#include "proto/message_hash.h"

namespace morvenal::nlp {
namespace {

using namespace nlp_test;

// Traverses from the sentence node 0 and returns the order collected; a failing traversal is
// recorded as a test failure.
std::vector<int32_t> order_of(const ParseTree& tree) {
  std::vector<int32_t> order;
  EXPECT_TRUE(tree.traverse_into(0, order).ok());
  return order;
}

// Words keep positions 1..n and node 0 is an empty sentence node; a word that has dependents gets
// a phrase node in aux at its own position, referred to by the negated position, here -2 for B.
TEST(ParseTree, ThreeWordsAroundTheirRoot) {
  // "A B C": B is the root word, A and C depend on it.
  auto tree = ParseTree::from_parsed_sentence(sentence(kNoLang, {word(1, 2, "A"), root(2, "B"), word(3, 2, "C")}));
  ASSERT_TRUE(tree.ok()) << tree.error().to_string();
  const auto& nodes = tree->nodes();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0], TokenProto{});
  // Every word of B's phrase, B included, now points to the phrase -2 instead of a word position.
  EXPECT_EQ(nodes[2].head_idx, -2);
  EXPECT_TRUE(nodes[2].feats->is_head);
  // The head word keeps no children; they belong to its phrase node.
  EXPECT_TRUE(nodes[2].children.empty());
  EXPECT_EQ(nodes[1].head_idx, -2);
  EXPECT_EQ(nodes[3].head_idx, -2);
  EXPECT_FALSE(nodes[1].feats->is_head);

  const auto& aux = tree->aux();
  ASSERT_EQ(aux.size(), 4u);
  ASSERT_TRUE(aux[2]);
  EXPECT_EQ(aux[2]->this_idx, -2);
  EXPECT_EQ(aux[2]->head_idx, 0);
  // The phrase lists its members in position order with the head among them, and its own head_idx
  // 0 points at the sentence node.
  EXPECT_EQ(aux[2]->children, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(aux[2]->text.empty());
  EXPECT_FALSE(aux[2]->feats->is_head);  // copied before the head mark
  EXPECT_EQ(aux[2]->feats->deprel, kRoot);
  // Words without dependents get no phrase node, so their aux slots stay empty.
  EXPECT_FALSE(aux[1]);
  EXPECT_FALSE(aux[3]);
  // The sentence node in aux holds only the reference to the root's phrase.
  TokenProto sentence_node;
  sentence_node.children = {-2};
  EXPECT_EQ(aux[0], sentence_node);

  // Post-order: a phrase's words in order, then the phrase reference, and the sentence node 0
  // last.
  EXPECT_EQ(order_of(*tree), (std::vector<int32_t>{1, 2, 3, -2, 0}));
}

// C has its own dependent D, so C's place in B's phrase becomes -3; C's phrase holds 3 and 4 and
// points up to -2, and traversal expands -3 where it stands, giving 1, 2, 3, 4, -3, -2, 0.
TEST(ParseTree, NestedPhraseIsTraversedInPlace) {
  // A <- B(root) -> C -> D: C heads a phrase of its own, listed in B's phrase as -3.
  auto tree = ParseTree::from_parsed_sentence(
      sentence(kNoLang, {word(1, 2, "A"), root(2, "B"), word(3, 2, "C"), word(4, 3, "D")}));
  ASSERT_TRUE(tree.ok()) << tree.error().to_string();
  EXPECT_EQ(tree->aux()[2]->children, (std::vector<int32_t>{1, 2, -3}));
  EXPECT_EQ(tree->aux()[3]->children, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(tree->aux()[3]->head_idx, -2);
  EXPECT_EQ(tree->nodes()[4].head_idx, -3);
  EXPECT_EQ(order_of(*tree), (std::vector<int32_t>{1, 2, 3, 4, -3, -2, 0}));
}

TEST(ParseTree, HeadIsInsertedAmongItsDependentsInPositionOrder) {
  // Dependents before and after the head.
  std::vector<TokenProto> tokens = {word(1, 3, "a"), word(2, 3, "b"), root(3, "c"), word(4, 3, "d")};
  auto tree = ParseTree::from_parsed_sentence(sentence(kNoLang, tokens));
  ASSERT_TRUE(tree.ok());
  // The head c at position 3 lands between b at 2 and d at 4, neither first nor last.
  EXPECT_EQ(tree->aux()[3]->children, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(ParseTree, RootWithoutDependentsKeepsHeadZero) {
  // Two roots, one of them with dependents: the lone one keeps head 0 and is not traversed.
  auto tree = ParseTree::from_parsed_sentence(sentence(kNoLang, {word(1, 2, "a"), root(2, "b"), root(3, "c")}));
  ASSERT_TRUE(tree.ok()) << tree.error().to_string();
  // This second root is not refused because only one root heads a phrase; two roots that both head
  // phrases fail with "more than one ROOT?" below.
  EXPECT_EQ(tree->nodes()[3].head_idx, 0);
  EXPECT_EQ(order_of(*tree), (std::vector<int32_t>{1, 2, -2, 0}));
}

// Only in English sentences the first word's text is lower-cased, except for a proper noun, and a
// first word without feats is lowered too; later words keep their case.
TEST(ParseTree, EnglishLowerCasesOnlyTheFirstTokenText) {
  struct Case {
    const char* name;
    std::string first;
    int32_t upos;
    bool with_feats;
    int32_t lang;
    std::string expected;
  };
  const Case cases[] = {
      {"determiner", "The", kNoun, true, kEnglish, "the"},
      {"proper noun keeps its case", "Paris", kPropn, true, kEnglish, "Paris"},
      {"no feats", "The", 0, false, kEnglish, "the"},
      {"Chinese untouched", "The", kNoun, true, kChinese, "The"},
      {"no language untouched", "The", kNoun, true, kNoLang, "The"},
      // Root-locale full lower-casing: final sigma by context, dotted capital I to i + U+0307.
      {"Greek final sigma", "ΟΔΟΣ", kNoun, true, kEnglish, "οδος"},
      {"dotted I", "İstanbul", kNoun, true, kEnglish, "i̇stanbul"},
      {"sharp s stays", "STRAßE", kNoun, true, kEnglish, "straße"},
  };
  for (const Case& c : cases) {
    TokenProto first = word(1, 2, c.first, c.upos);
    // Dropping the feats shows that lowering still applies to a word without them.
    if (!c.with_feats) first.feats.reset();
    auto tree = ParseTree::from_parsed_sentence(sentence(c.lang, {first, root(2, "Dogs"), word(3, 2, "Bark")}));
    ASSERT_TRUE(tree.ok()) << c.name;
    EXPECT_EQ(tree->nodes()[1].text, c.expected) << c.name;
    EXPECT_EQ(tree->nodes()[2].text, "Dogs") << c.name;
    if (c.with_feats) {
      // Words outside any entity keep an empty feats text; entity members get a copy of their
      // text, as EntityHeadMembersAndSignature shows.
      EXPECT_EQ(tree->nodes()[1].feats->text, "") << c.name;
    }
  }
  // The Greek final sigma is U+03C2, not U+03C3.
  EXPECT_EQ(std::string("οδος").substr(6), "\xcf\x82");
}

// The entities a Chinese sentence keeps after merging, as (text, members).
std::vector<std::pair<std::string, std::vector<int32_t>>> merged_entities(std::vector<EntityProto> entities) {
  // Every token heads itself within a flat sentence: 1..4 depend on 5, the root.
  std::vector<TokenProto> tokens;
  // Positions 1 to 4 all depend on the root at 5, so no word but the root heads a phrase and each
  // single-position entity sits on its own word.
  for (int32_t i = 1; i <= 4; ++i) tokens.push_back(word(i, 5, "w" + std::to_string(i)));
  tokens.push_back(root(5, "r"));
  auto tree = ParseTree::from_parsed_sentence(sentence(kChinese, tokens, entities));
  EXPECT_TRUE(tree.ok()) << tree.error().to_string();
  std::vector<std::pair<std::string, std::vector<int32_t>>> out;
  if (!tree.ok()) return out;
  // Only the node that heads an entity carries it, so each surviving entity is listed once.
  for (const auto& node : tree->nodes()) {
    if (!node.entity) continue;
    std::vector<int32_t> absolute;
    // Members are stored relative to the node holding the entity; adding this_idx turns them back
    // into positions, so offsets {-1, 0} on node 2 give {1, 2}.
    for (int32_t m : node.entity->members) absolute.push_back(m + node.this_idx);
    out.emplace_back(node.entity->text, absolute);
  }
  return out;
}

TEST(ParseTree, ChineseMergesAdjacentEntitiesOfOneLabel) {
  using Out = std::vector<std::pair<std::string, std::vector<int32_t>>>;
  // Adjacent ORG entities merge with their texts joined in position order; the cases below show
  // adjacent GPE entities staying apart, as do ORG entities with a gap between them and an ORG
  // next to a PERSON.
  EXPECT_EQ(merged_entities({entity(kOrg, "北京", {1}), entity(kOrg, "大学", {2})}), (Out{{"北京大学", {1, 2}}}));
  EXPECT_EQ(merged_entities({entity(kGpe, "a", {1}), entity(kGpe, "b", {2})}), (Out{{"a", {1}}, {"b", {2}}}));
  EXPECT_EQ(merged_entities({entity(kOrg, "a", {1}), entity(kOrg, "b", {3})}), (Out{{"a", {1}}, {"b", {3}}}));
  EXPECT_EQ(merged_entities({entity(kOrg, "a", {1}), entity(kPerson, "b", {2})}), (Out{{"a", {1}}, {"b", {2}}}));
  // Sorted by first position before merging, and a merged entity's larger span keeps merging.
  EXPECT_EQ(merged_entities({entity(kOrg, "c", {3}), entity(kOrg, "a", {1}), entity(kOrg, "b", {2})}),
            (Out{{"abc", {1, 2, 3}}}));
  // An entity without members counts as spanning position 0: the entity at position 1 joins it,
  // and the one at 2 joins the result.
  EXPECT_EQ(merged_entities({entity(kOrg, "b", {1}), entity(kOrg, "a", {}), entity(kOrg, "c", {2})}),
            (Out{{"abc", {1, 2}}}));
  // A long run of single-position entities merges into one.
  std::vector<EntityProto> run;
  // Built from 4 down to 1, so the single result depends on sorting by first position before
  // merging.
  for (int32_t i = 4; i >= 1; --i) run.push_back(entity(kOrg, std::to_string(i), {i}));
  EXPECT_EQ(merged_entities(run), (Out{{"1234", {1, 2, 3, 4}}}));
  // English sentences never merge.
  std::vector<TokenProto> tokens = {word(1, 3, "a"), word(2, 3, "b"), root(3, "c")};
  auto tree = ParseTree::from_parsed_sentence(
      sentence(kEnglish, tokens, {entity(kOrg, "a", {1}), entity(kOrg, "b", {2})}));
  ASSERT_TRUE(tree.ok());
  // Each word keeps its own entity because the sentence is English.
  EXPECT_TRUE(tree->nodes()[1].entity && tree->nodes()[2].entity);
}

// The entity head is the member whose own head lies outside the entity, York at 4; only it stores
// the entity, with members rewritten relative to it, so {3, 4} becomes {-1, 0}; each member's
// feats get its text, its lemma and the hash of the stored entity as signature, and other words
// keep signature 0.
TEST(ParseTree, EntityHeadMembersAndSignature) {
  // Token 3 depends on token 4, token 4 on token 2 outside the entity.
  std::vector<TokenProto> tokens = {word(1, 2, "in"), root(2, "lives"), word(3, 4, "New", kPropn, "new"),
                                    word(4, 2, "York", kPropn, "york")};
  auto tree = ParseTree::from_parsed_sentence(sentence(kNoLang, tokens, {entity(kGpe, "New York", {3, 4})}));
  ASSERT_TRUE(tree.ok()) << tree.error().to_string();
  EntityProto expected = entity(kGpe, "New York", {-1, 0});
  const uint64_t signature = proto::hash::hash64_from_message(expected);
  const auto& nodes = tree->nodes();
  EXPECT_EQ(nodes[4].entity, expected);
  EXPECT_FALSE(nodes[3].entity);
  for (int i : {3, 4}) {
    EXPECT_EQ(nodes[i].feats->text, nodes[i].text);
    EXPECT_EQ(nodes[i].feats->lemma, nodes[i].lemma);
    EXPECT_EQ(nodes[i].feats->entity_signature, signature);
  }
  EXPECT_EQ(nodes[1].feats->entity_signature, 0u);
  // The phrase node of York copies its feats, signature included.
  EXPECT_EQ(tree->aux()[4]->feats->entity_signature, signature);
}

// Each case must fail with FailedPrecondition and exactly its message; where a sentence has more
// than one fault, the expected message shows which check runs first.
TEST(ParseTree, RefusalsAndTheirPrecedence) {
  const std::vector<TokenProto> three = {word(1, 2, "a"), root(2, "b"), word(3, 2, "c")};
  EntityProto preset = entity(kOrg, "X", {1});
  preset.head_idx = 1;
  // Listed after an entity with the unknown label 0, this preset head is still the one reported,
  // so preset heads are checked across all entities before labels are.
  EntityProto unlabelled_preset = entity(0, "Y", {1});
  unlabelled_preset.head_idx = 2;
  struct Case {
    const char* name;
    std::vector<TokenProto> tokens;
    std::vector<EntityProto> entities;
    std::string message;
  };
  // A single word is refused as "no ROOT?" like the empty sentence, because a root without
  // dependents heads no phrase.
  const std::vector<Case> cases = {
      {"one word", {root(1, "a")}, {}, "no ROOT?"},
      {"empty sentence", {}, {}, "no ROOT?"},
      {"two rooted phrases",
       {word(1, 2, "a"), root(2, "b"), word(3, 4, "c"), root(4, "d")},
       {},
       "more than one ROOT?"},
      {"preset head", three, {preset}, "EntityProto.head_idx already set (expected raw parser output): X"},
      {"preset head before unknown label", three, {entity(0, "Z", {1}), unlabelled_preset},
       "EntityProto.head_idx already set (expected raw parser output): Y"},
      {"no members", three, {entity(kOrg, "E", {})}, "no entity head for: E"},
      {"members depend on one another",
       {word(1, 2, "a"), word(2, 1, "b"), root(3, "c"), word(4, 3, "d")},
       {entity(kOrg, "ab", {1, 2})},
       "no entity head for: ab"},
      {"unknown entity", three, {entity(0, "U", {1})}, "unknown entity: U"},
      {"member 0", three, {entity(kOrg, "m", {0})}, "entity member 0 lies outside the sentence of 3 tokens"},
      {"member past the end", three, {entity(kOrg, "m", {1, 4})},
       "entity member 4 lies outside the sentence of 3 tokens"},
      {"negative member", three, {entity(kOrg, "m", {-1})}, "entity member -1 lies outside the sentence of 3 tokens"},
      {"negative head", {word(1, -1, "a"), root(2, "b"), word(3, 2, "c")}, {},
       "head_idx -1 lies outside the sentence of 3 tokens"},
      {"head past the end", {word(1, 4, "a"), root(2, "b"), word(3, 2, "c")}, {},
       "head_idx 4 lies outside the sentence of 3 tokens"},
      {"phrase position past the end", {word(1, 2, "a"), with_index(root(2, "b"), 9), word(3, 2, "c")}, {},
       "this_idx 9 lies outside the sentence of 3 tokens"},
      {"pre-filled child past the end", {word(1, 2, "a"), with_children(root(2, "b"), {5}), word(3, 2, "c")}, {},
       "child reference 5 lies outside the sentence of 3 tokens"},
      {"pre-filled phrase reference past the end",
       {word(1, 2, "a"), with_children(root(2, "b"), {-4}), word(3, 2, "c")},
       {},
       "child reference -4 lies outside the sentence of 3 tokens"},
      {"pre-filled word with a negative position past the end",
       {with_index(word(1, 0, "a"), -9), with_children(root(2, "b"), {1}), word(3, 2, "c")},
       {},
       "this_idx -9 lies outside the sentence of 3 tokens"},
      {"pre-filled reference to an empty phrase",
       {word(1, 2, "a"), with_children(root(2, "b"), {-3}), word(3, 2, "c")},
       {},
       "nil aux in traverse"},
      {"pre-filled reference to the sentence",
       {word(1, 2, "a"), with_children(root(2, "b"), {0}), word(3, 2, "c")},
       {},
       "cycle in parse tree: phrase 0 contains itself"},
      {"dependent with position 0",
       {with_index(word(1, 2, "a"), 0), root(2, "b")},
       {},
       "cycle in parse tree: phrase 0 contains itself"},
      {"heads in a cycle below the root",
       {word(1, 2, "a"), with_head_relation(word(2, 3, "b"), kRoot), word(3, 2, "c")},
       {},
       "cycle in parse tree: phrase 2 contains itself"},
      {"phrase listed twice", {word(1, 2, "a"), with_children(root(2, "b"), {-3}), word(3, 2, "c"), word(4, 3, "d")},
       {},
       "phrase 3 is reached twice in traverse"},
  };
  // Sentences are built without a language.
  for (const Case& c : cases) {
    auto tree = ParseTree::from_parsed_sentence(sentence(kNoLang, c.tokens, c.entities));
    ASSERT_FALSE(tree.ok()) << c.name;
    EXPECT_EQ(tree.error().code, hv::Code::FailedPrecondition) << c.name;
    EXPECT_EQ(tree.error().message, c.message) << c.name;
  }
}

// lookup takes positive indexes for words, negative ones for phrase nodes and 0 for the sentence;
// an in-range phrase slot that is empty, such as -1 for a, yields a null pointer, and anything
// past the token count yields "Token index out of bounds".
TEST(ParseTree, LookupAndTraversalBounds) {
  auto tree = ParseTree::from_parsed_sentence(sentence(kNoLang, {word(1, 2, "a"), root(2, "b")}));
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(*tree->lookup(0), &tree->nodes()[0]);
  EXPECT_EQ(*tree->lookup(2), &tree->nodes()[2]);
  EXPECT_EQ(*tree->lookup(-2), &*tree->aux()[2]);
  EXPECT_EQ(*tree->lookup(-1), nullptr);
  for (int64_t r : {3, -3, 1000, -1000}) {
    auto found = tree->lookup(r);
    ASSERT_FALSE(found.ok()) << r;
    EXPECT_EQ(found.error().message, "Token index out of bounds");
  }
  std::vector<int32_t> out;
  EXPECT_EQ(tree->traverse_into(-1, out).error().message, "nil aux in traverse");
  EXPECT_EQ(tree->traverse_into(3, out).error().code, hv::Code::FailedPrecondition);
  EXPECT_EQ(tree->traverse_into(-3, out).error().code, hv::Code::FailedPrecondition);
  // Cleared so that the check sees only this traversal's output, whatever the failed calls left
  // behind.
  out.clear();
  ASSERT_TRUE(tree->traverse_into(1, out).ok());
  // Starting at a word position yields just that position.
  EXPECT_EQ(out, (std::vector<int32_t>{1}));
}

TEST(ParseTree, DeepChainIsTraversedWithoutRecursion) {
  // Each word depends on the next; the last is the root: a phrase structure 100,000 levels deep.
  constexpr int32_t kWords = 100000;
  std::vector<TokenProto> tokens;
  for (int32_t i = 1; i < kWords; ++i) tokens.push_back(word(i, i + 1, "w"));
  tokens.push_back(root(kWords, "r"));
  auto tree = ParseTree::from_parsed_sentence(sentence(kNoLang, tokens));
  ASSERT_TRUE(tree.ok()) << tree.error().to_string();
  std::vector<int32_t> order;
  ASSERT_TRUE(tree->traverse_into(0, order).ok());
  // The order holds kWords words, kWords - 1 phrases (every word but the first heads one) and the
  // sentence node: 200,000 entries, the deepest word first and the sentence last.
  EXPECT_EQ(order.size(), static_cast<size_t>(2 * kWords - 1 + 1));
  EXPECT_EQ(order.front(), 1);
  EXPECT_EQ(order.back(), 0);
}

}  // namespace
}  // namespace morvenal::nlp
