#include "nlp/parse_tree.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/unicode_case.h"
#include "proto/message_hash.h"
#include "proto/nlp_enums.h"

namespace morvenal::nlp {

namespace {

using hv::Code;
using hv::HvError;
using hv::Result;
using hv::Status;
using proto::nlp::Language;

constexpr int32_t kGpe = 6;
constexpr int32_t kPropn = 2;
constexpr int32_t kRootRelation = 36;

HvError fault(std::string message) { return HvError(Code::FailedPrecondition, std::move(message)); }

// Whether `position` names an input token of a tree of `n` nodes (1..n-1).
bool in_sentence(int64_t position, size_t n) { return position >= 1 && position < static_cast<int64_t>(n); }

HvError outside(const char* what, int64_t value, size_t n) {
  return fault(std::string(what) + " " + std::to_string(value) + " lies outside the sentence of " +
               std::to_string(n - 1) + " tokens");
}

// Smallest and largest member position; 0 and 0 without members.
int64_t smallest_member(const EntityProto& e) {
  return e.members.empty() ? 0 : *std::min_element(e.members.begin(), e.members.end());
}
int64_t largest_member(const EntityProto& e) {
  return e.members.empty() ? 0 : *std::max_element(e.members.begin(), e.members.end());
}

// Chinese: entities sorted by their first position; an entity directly after one of the same
// label (other than GPE) is folded into it. The largest position of the entity being grown is
// kept as it grows, so a long run of merges costs time in proportion to its members.
void merge_adjacent_entities(std::vector<EntityProto>& entities) {
  std::vector<std::pair<int64_t, size_t>> order;  // (smallest member, input position)
  order.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) order.emplace_back(smallest_member(entities[i]), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<EntityProto> merged;
  merged.reserve(entities.size());
  int64_t last_largest = 0;
  for (const auto& [smallest, i] : order) {
    EntityProto& e = entities[i];
    if (!merged.empty()) {
      EntityProto& last = merged.back();
      if (last.ner != kGpe && last.ner == e.ner && last_largest + 1 == smallest) {
        if (!e.members.empty()) {
          const int64_t largest = largest_member(e);
          last_largest = last.members.empty() ? largest : std::max(last_largest, largest);
        }
        last.text += e.text;
        last.members.insert(last.members.end(), e.members.begin(), e.members.end());
        continue;
      }
    }
    last_largest = largest_member(e);
    merged.push_back(std::move(e));
  }
  entities = std::move(merged);
}

// English: the first token's text is lower-cased unless it is tagged as a proper noun.
void lower_first_token(std::vector<TokenProto>& nodes) {
  if (nodes.size() < 2) return;
  TokenProto& first = nodes[1];
  if (first.feats && first.feats->upos == kPropn) return;
  first.text = hv::lower_case(first.text);
}

// Finds each entity's head (the first member whose own head lies outside the entity) and makes
// the members relative to it.
Status resolve_entity_heads(const std::vector<TokenProto>& nodes, std::vector<EntityProto>& entities) {
  for (EntityProto& e : entities) {
    if (e.head_idx != 0) return fault("EntityProto.head_idx already set (expected raw parser output): " + e.text);
    if (e.members.empty()) return fault("no entity head for: " + e.text);
    for (int32_t m : e.members) {
      if (!in_sentence(m, nodes.size())) return outside("entity member", m, nodes.size());
    }
    const std::unordered_set<int32_t> inside(e.members.begin(), e.members.end());
    auto head = std::find_if(e.members.begin(), e.members.end(),
                             [&](int32_t m) { return !inside.contains(nodes[m].head_idx); });
    if (head == e.members.end()) return fault("no entity head for: " + e.text);
    const int32_t position = *head;
    e.head_idx = position;
    for (int32_t& m : e.members) m -= position;
  }
  return Status::Ok();
}

// Every token with a head is listed among its head's children, after the ones it came with.
Status link_children(std::vector<TokenProto>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int32_t h = nodes[i].head_idx;
    if (h == 0) continue;
    if (h < 0 || h >= static_cast<int64_t>(nodes.size())) return outside("head_idx", h, nodes.size());
    nodes[h].children.push_back(nodes[i].this_idx);
  }
  return Status::Ok();
}

// Attaches each entity to its head token and marks the feats of its members.
Status attach_entities(std::vector<TokenProto>& nodes, std::vector<EntityProto>& entities) {
  for (EntityProto& e : entities) {
    if (e.ner == 0) return fault("unknown entity: " + e.text);
    if (e.head_idx == 0) return fault("no entity head for: " + e.text);
    const int32_t head = e.head_idx;
    e.head_idx = 0;
    const uint64_t signature = proto::hash::hash64_from_message(e);
    nodes[head].entity = e;
    for (int32_t m : e.members) {
      TokenProto& member = nodes[head + m];
      if (!member.feats) continue;
      member.feats->text = member.text;
      member.feats->lemma = member.lemma;
      member.feats->entity_signature = signature;
    }
  }
  return Status::Ok();
}

// The phrase node of a token with dependents: the token's feats as they came, its dependents with
// the token itself in position order.
TokenProto phrase_node(const TokenProto& token) {
  TokenProto aux;
  aux.this_idx = -token.this_idx;
  aux.head_idx = -token.head_idx;
  aux.feats = token.feats ? *token.feats : FeatsProto{};
  aux.children = token.children;
  auto at = std::lower_bound(aux.children.begin(), aux.children.end(), token.this_idx);
  aux.children.insert(at, token.this_idx);
  return aux;
}

// Gives every token with dependents its phrase node and points every token at a phrase.
Status build_phrases(std::vector<TokenProto>& nodes, std::vector<std::optional<TokenProto>>& aux) {
  aux.assign(nodes.size(), std::nullopt);
  for (TokenProto& token : nodes) {
    if (token.children.empty()) {
      token.head_idx = -token.head_idx;
      continue;
    }
    const int32_t f = token.this_idx;
    if (!in_sentence(f, nodes.size())) return outside("this_idx", f, nodes.size());
    aux[f] = phrase_node(token);
    token.head_idx = -f;
    token.children.clear();
    if (token.feats) token.feats->is_head = true;
  }
  return Status::Ok();
}

// A dependent that heads a phrase of its own is listed as that phrase.
Status rewrite_children(std::vector<std::optional<TokenProto>>& aux) {
  const int64_t n = static_cast<int64_t>(aux.size());
  for (auto& node : aux) {
    if (!node) continue;
    const int32_t f = -node->this_idx;
    for (int32_t& c : node->children) {
      const int64_t wide = c;
      if (wide >= n || -wide >= n) return outside("child reference", c, aux.size());
      if (c > 0 && c != f && aux[c]) c = -c;
    }
  }
  return Status::Ok();
}

// Auxiliary entry 0 becomes the sentence node over the one phrase of the root relation.
Status find_root_phrase(std::vector<std::optional<TokenProto>>& aux) {
  int count = 0;
  int32_t root = 0;
  for (size_t k = 0; k < aux.size(); ++k) {
    if (!aux[k] || !aux[k]->feats || aux[k]->feats->deprel != kRootRelation) continue;
    ++count;
    root = static_cast<int32_t>(k);
  }
  if (count == 0) return fault("no ROOT?");
  if (count > 1) return fault("more than one ROOT?");
  TokenProto sentence;
  sentence.children.push_back(-root);
  aux[0] = std::move(sentence);
  return Status::Ok();
}

// Training reads the entity of a node whose own position is negative through node -position (as
// for a phrase, whose head word that is), so a traversed word with a negative position must name
// a node there.
Status check_word_positions(const std::vector<TokenProto>& nodes, const std::vector<int32_t>& order) {
  for (const int32_t r : order) {
    if (r <= 0) continue;
    const int64_t position = nodes[static_cast<size_t>(r)].this_idx;
    if (position < 0 && -position >= static_cast<int64_t>(nodes.size())) return outside("this_idx", position, nodes.size());
  }
  return Status::Ok();
}

}  // namespace

Result<ParseTree> ParseTree::from_parsed_sentence(const SentenceProto& sentence) {
  ParseTree tree;
  tree.nodes_.reserve(sentence.tokens.size() + 1);
  tree.nodes_.emplace_back();
  tree.nodes_.insert(tree.nodes_.end(), sentence.tokens.begin(), sentence.tokens.end());
  std::vector<EntityProto> entities = sentence.entities;

  if (sentence.lang == static_cast<int32_t>(Language::Chinese)) merge_adjacent_entities(entities);
  if (sentence.lang == static_cast<int32_t>(Language::English)) lower_first_token(tree.nodes_);
  HV_TRY(resolve_entity_heads(tree.nodes_, entities));
  HV_TRY(link_children(tree.nodes_));
  HV_TRY(attach_entities(tree.nodes_, entities));
  HV_TRY(build_phrases(tree.nodes_, tree.aux_));
  HV_TRY(rewrite_children(tree.aux_));
  HV_TRY(find_root_phrase(tree.aux_));
  // A cycle, a dangling phrase reference or a word position that training cannot follow fails
  // the sentence here rather than in training.
  std::vector<int32_t> order;
  HV_TRY(tree.traverse_into(0, order));
  HV_TRY(check_word_positions(tree.nodes_, order));
  return tree;
}

Result<const TokenProto*> ParseTree::lookup(int64_t reference) const {
  if (reference <= -static_cast<int64_t>(aux_.size()) || reference >= static_cast<int64_t>(nodes_.size())) {
    return fault("Token index out of bounds");
  }
  if (reference < 0) {
    const auto& entry = aux_[static_cast<size_t>(-reference)];
    return entry ? &*entry : nullptr;
  }
  return &nodes_[static_cast<size_t>(reference)];
}

Result<const TokenProto*> ParseTree::traversed(int32_t reference) const {
  if (reference > 0) return lookup(reference);
  const int64_t k = -static_cast<int64_t>(reference);
  if (k >= static_cast<int64_t>(aux_.size())) return fault("Token index out of bounds");
  if (!aux_[static_cast<size_t>(k)]) return fault("nil aux in traverse");
  return &*aux_[static_cast<size_t>(k)];
}

Status ParseTree::traverse_into(int32_t reference, std::vector<int32_t>& out) const {
  if (reference > 0) {
    HV_TRY(lookup(reference));
    out.push_back(reference);
    return Status::Ok();
  }
  // Iterative post-order: one frame per phrase being expanded, so that deep phrase structures
  // cannot exhaust the stack. A phrase is expanded at most once per traversal.
  enum : uint8_t { kUnseen, kExpanding, kDone };
  std::vector<uint8_t> state(aux_.size(), kUnseen);
  struct Frame {
    const TokenProto* phrase;
    int32_t reference;
    size_t next_child;
  };
  std::vector<Frame> stack;

  auto enter = [&](int32_t r) -> Status {
    HV_ASSIGN_OR_RETURN(const TokenProto* phrase, traversed(r));
    const size_t k = static_cast<size_t>(-static_cast<int64_t>(r));
    if (state[k] == kExpanding) return fault("cycle in parse tree: phrase " + std::to_string(k) + " contains itself");
    if (state[k] == kDone) return fault("phrase " + std::to_string(k) + " is reached twice in traverse");
    state[k] = kExpanding;
    stack.push_back(Frame{phrase, r, 0});
    return Status::Ok();
  };

  HV_TRY(enter(reference));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child == top.phrase->children.size()) {
      state[static_cast<size_t>(-static_cast<int64_t>(top.reference))] = kDone;
      out.push_back(top.reference);
      stack.pop_back();
      continue;
    }
    const int32_t c = top.phrase->children[top.next_child++];
    if (c > 0) {
      HV_TRY(lookup(c));
      out.push_back(c);
    } else {
      HV_TRY(enter(c));
    }
  }
  return Status::Ok();
}

}  // namespace morvenal::nlp
