// The phrase tree of one dependency-parsed sentence, as the trainer walks it.
//
// `from_parsed_sentence` copies the sentence's tokens behind a synthetic root token (node 0),
// applies the language rules (Chinese: adjacent entities of one label other than GPE merge;
// English: the first token's text is lower-cased unless it is a proper noun), resolves every
// entity to the one member whose head lies outside it, and gives every token that has dependents
// an auxiliary node standing for the phrase it heads. Auxiliary entry 0 stands for the whole
// sentence and has the root phrase as its only child.
//
// References: in a `children` list and in traversal, r > 0 names node r and r <= 0 auxiliary
// entry -r. `lookup` differs at 0: r >= 0 names node r, so a `head_idx` of 0 names the root token.
//
// Every index that comes from the input is checked before it is used, and a tree is only built
// when its traversal from the sentence node succeeds (no phrase contains itself or is reached
// twice, no reference dangles), so a malformed sentence fails with FailedPrecondition at
// construction and never reads outside the tree or loops.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/hv_error.h"
#include "proto/nlp_messages.h"

namespace morvenal::nlp {

using proto::nlp::EntityProto;
using proto::nlp::FeatsProto;
using proto::nlp::SentenceProto;
using proto::nlp::TokenProto;

class ParseTree {
 public:
  // Builds the tree of one sentence; every failure is FailedPrecondition and builds nothing.
  static hv::Result<ParseTree> from_parsed_sentence(const SentenceProto& sentence);

  // Appends the references of the nodes below and including `reference`, in post-order: a
  // phrase's words and sub-phrases in list order, then the phrase itself. Fails on an empty
  // auxiliary entry ("nil aux in traverse"), a reference outside the tree, and a phrase that is
  // reached again while it is being expanded or after it was expanded once.
  hv::Status traverse_into(int32_t reference, std::vector<int32_t>& out) const;

  // r < 0: auxiliary entry -r (null when empty); r >= 0: node r. Outside both lists:
  // FailedPrecondition "Token index out of bounds".
  hv::Result<const TokenProto*> lookup(int64_t reference) const;
  // The node a traversal reference names: r > 0 node r, r <= 0 auxiliary entry -r (so 0 is the
  // sentence node). Outside both lists, "Token index out of bounds"; an empty entry, "nil aux in
  // traverse".
  hv::Result<const TokenProto*> traversed(int32_t reference) const;

  // Node 0 is the synthetic root token, node i the i-th input token.
  const std::vector<TokenProto>& nodes() const { return nodes_; }
  // Entry k: the phrase of the token whose `this_idx` is k; entry 0: the whole sentence.
  const std::vector<std::optional<TokenProto>>& aux() const { return aux_; }

 private:
  ParseTree() = default;

  std::vector<TokenProto> nodes_;
  std::vector<std::optional<TokenProto>> aux_;
};

}  // namespace morvenal::nlp
