// The messages of `morvenal.nlp`: a parse batch (`ParseResponse` with sentences, tokens,
// features and entities; decoded) and the four identity messages whose encodings are hashed
// (`FeatsProto`, `EntityProto`, `TokenKey`, `EdgeProto`; see proto/message_hash.h).
// Enum fields hold any int32; the named values are in proto/nlp_enums.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvenal::proto::nlp {

// Every enum field is a plain int32 that defaults to 0, which is Unknown, so an unset field and an
// explicit Unknown are the same value.
struct FeatsProto {
  int32_t upos = 0;
  int32_t deprel = 0;
  std::string text;
  std::string lemma;
  uint64_t entity_signature = 0;  // fixed64
  bool is_head = false;
  int32_t gender = 0;
  int32_t animacy = 0;
  int32_t noun_class = 0;
  int32_t noun_type = 0;
  int32_t number = 0;
  // The trailing underscore is there only because case is a C++ keyword.
  int32_t case_ = 0;  // wire name "case"
  int32_t definite = 0;
  int32_t degree = 0;
  int32_t verb_form = 0;
  int32_t mood = 0;
  int32_t tense = 0;
  int32_t aspect = 0;
  int32_t voice = 0;
  int32_t evident = 0;
  int32_t polarity = 0;
  int32_t person = 0;
  int32_t polite = 0;
  int32_t clusivity = 0;
  int32_t pron_type = 0;
  int32_t num_type = 0;
  int32_t num_form = 0;
  int32_t possessive = 0;
  int32_t reflexive = 0;
  int32_t foreign = 0;
  int32_t abbreviation = 0;
  int32_t typo = 0;
  int32_t punct_type = 0;
  int32_t punct_side = 0;
  int32_t adp_type = 0;
  int32_t conj_type = 0;
  int32_t part_type = 0;
  int32_t num_value = 0;

  // Defaulted equality compares every field, strings included, so two feature sets that differ
  // only in text are unequal.
  bool operator==(const FeatsProto&) const = default;
};

struct EntityProto {
  int32_t ner = 0;
  std::string text;
  std::vector<int32_t> members;  // packed
  int32_t head_idx = 0;

  bool operator==(const EntityProto&) const = default;
};

struct TokenProto {
  int32_t this_idx = 0;
  int32_t start_char = 0;
  int32_t end_char = 0;
  int32_t head_idx = 0;
  std::string lemma;
  std::string text;
  // Optional keeps an absent sub-message apart from an all-default one: std::nullopt never equals
  // FeatsProto{}, so tokens that differ only in this way compare unequal.
  std::optional<FeatsProto> feats;
  bool mwt = false;
  std::optional<EntityProto> entity;
  std::vector<int32_t> children;  // packed

  bool operator==(const TokenProto&) const = default;
};

struct SentenceProto {
  int32_t lang = 0;  // Language
  std::string sentence;
  int32_t start_char = 0;
  int32_t end_char = 0;
  std::vector<TokenProto> tokens;
  std::vector<EntityProto> entities;
  std::vector<std::string> notes;

  bool operator==(const SentenceProto&) const = default;
};

struct ParseResponse {
  std::vector<SentenceProto> sentences;
  int32_t token_count = 0;
  int32_t word_count = 0;

  bool operator==(const ParseResponse&) const = default;
};

// Carries only lemma, text and features, none of a token's offsets, indexes or children, so equal
// tokens at different positions give equal keys.
struct TokenKey {
  std::string lemma;
  std::string text;
  std::optional<FeatsProto> feats;

  bool operator==(const TokenKey&) const = default;
};

// Head, child and entity are each optional on their own, so an edge may lack any of them.
struct EdgeProto {
  std::optional<FeatsProto> head;
  std::optional<FeatsProto> child;
  std::optional<EntityProto> entity;

  bool operator==(const EdgeProto&) const = default;
};

}  // namespace morvenal::proto::nlp
