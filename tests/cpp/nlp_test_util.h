// Small builders of parsed sentences for the NLP trainer tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "proto/nlp_messages.h"

namespace morvenal::nlp_test {

using proto::nlp::EntityProto;
using proto::nlp::FeatsProto;
using proto::nlp::SentenceProto;
using proto::nlp::TokenProto;

// Language numbers as the tests use them; the corpus tests label 1 as "en" and 2 as "zh", and 0
// gets no label.
inline constexpr int32_t kNoLang = 0;
inline constexpr int32_t kEnglish = 1;
inline constexpr int32_t kChinese = 2;
inline constexpr int32_t kNoun = 1;
inline constexpr int32_t kPropn = 2;
inline constexpr int32_t kVerb = 3;
inline constexpr int32_t kNsubj = 1;
inline constexpr int32_t kObj = 2;
// The relation that root gives, and that the tree keeps on a root's phrase node.
inline constexpr int32_t kRoot = 36;
inline constexpr int32_t kPerson = 1;
inline constexpr int32_t kOrg = 5;
inline constexpr int32_t kGpe = 6;

// A word at `idx` depending on `head`, with feats of its part of speech and relation.
inline TokenProto word(int32_t idx, int32_t head, std::string text, int32_t upos = kNoun, std::string lemma = "",
                       int32_t deprel = kNsubj) {
  TokenProto t;
  t.this_idx = idx;
  t.head_idx = head;
  t.text = std::move(text);
  t.lemma = std::move(lemma);
  // Feats are always created here; tests that need a word without them reset them afterwards.
  t.feats.emplace();
  t.feats->upos = upos;
  t.feats->deprel = deprel;
  return t;
}

// The root word of a sentence.
inline TokenProto root(int32_t idx, std::string text, std::string lemma = "") {
  // Head 0 marks the root; it gets the verb part of speech and the root relation.
  return word(idx, 0, std::move(text), kVerb, std::move(lemma), kRoot);
}

// These helpers copy a token and override one field, to build malformed sentences that the tree
// must refuse.
inline TokenProto with_index(TokenProto t, int32_t idx) {
  t.this_idx = idx;
  return t;
}
inline TokenProto with_children(TokenProto t, std::vector<int32_t> children) {
  t.children = std::move(children);
  return t;
}
inline TokenProto with_head_relation(TokenProto t, int32_t deprel) {
  // Relies on feats being present, which word and root ensure.
  t.feats->deprel = deprel;
  return t;
}

// Leaves head_idx unset, as raw parser output; the tree refuses entities that arrive with it
// already set.
inline EntityProto entity(int32_t ner, std::string text, std::vector<int32_t> members) {
  EntityProto e;
  e.ner = ner;
  e.text = std::move(text);
  e.members = std::move(members);
  return e;
}

inline SentenceProto sentence(int32_t lang, std::vector<TokenProto> tokens, std::vector<EntityProto> entities = {}) {
  SentenceProto s;
  s.lang = lang;
  s.tokens = std::move(tokens);
  s.entities = std::move(entities);
  return s;
}

}  // namespace morvenal::nlp_test
