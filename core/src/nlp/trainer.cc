/*
 * Implements the per-language trainer. `make` builds the corpus and pool; `before_train` writes
 * the BEGIN and END edge terminals and initialises the pool; `train` walks a tree in the order
 * `traverse_into` gives and hands each node to `on_node`. `on_node` writes the node's feats and
 * edge terminals and observes its text. It then goes to `train_children` for a phrase or
 * `train_word` for a leaf, and ends with `train_entity`. Chunks are placed at pods seeded from a
 * message hash, so equal messages land in one cell, and observations go through `observe` into the
 * shared pool.
 */
#include "nlp/trainer.h"

#include <optional>
#include <utility>
#include <vector>

#include "hv/env.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"
#include "memory/helpers.h"
#include "nlp/notes.h"
#include "produce/or_create.h"
#include "produce/terminal_producer.h"
#include "proto/any.h"
#include "proto/enums.h"
#include "proto/message_hash.h"
#include "select/by_item_key.h"
#include "select/literal.h"

namespace morvenal::nlp {

using hv::Code;
using hv::HvError;
using hv::Result;
using hv::Status;
using memory::AssociativeIndex;
using memory::SubstrateMutableView;
using produce::or_create::terminal_or_create;
using proto::nlp::EdgeProto;
using proto::nlp::FeatsProto;
using proto::nlp::TokenKey;
using proto::nlp::TokenProto;

template <typename Message>
produce::Args args(std::string note, const Message& extra) {
  produce::Args record;
  record.note = std::move(note);
  record.extra = proto::pack_any(extra);
  return record;
}

// The template body lives only here, so these four message types are the ones other files can link
// against.
template produce::Args args(std::string, const FeatsProto&);
template produce::Args args(std::string, const EdgeProto&);
template produce::Args args(std::string, const proto::nlp::EntityProto&);
template produce::Args args(std::string, const TokenKey&);

namespace {

// The pod whose seed is the message's hash.
template <typename Message>
hv::Pod hash_pod(const Message& message) {
  // Equal messages give equal seeds and so the same pod, which is what lets the find-or-create
  // helpers reuse a stored cell.
  return hv::Pod::from_seed(proto::hash::hash64_from_message(message));
}

// The edge from a head side to a node: the head's feats, the node's feats and entity, each absent
// when missing.
EdgeProto edge_of(const TokenProto* head, const TokenProto* node) {
  EdgeProto edge;
  if (head) edge.head = head->feats;
  // A null side stays absent, unlike `blank_edge`, whose sides are present but empty; only the
  // child side carries an entity.
  if (node) {
    edge.child = node->feats;
    edge.entity = node->entity;
  }
  return edge;
}

// The record of an edge mark: no note, no extra, written without id postings.
produce::Args mark_args() {
  produce::Args record;
  record.disable_id_indexing = true;
  return record;
}

// The edge of the BEGIN and END terminals: two empty sides, no entity.
EdgeProto blank_edge() {
  EdgeProto edge;
  edge.head.emplace();
  edge.child.emplace();
  return edge;
}

const hv::Pod& end_pod() {
  // Built once on first use. `train_children` uses it as the data of every phrase's last
  // observation.
  static const hv::Pod pod = hv::Pod::from_prewired(static_cast<int32_t>(proto::Prewired::End));
  return pod;
}

HvError fault(std::string message) { return HvError(Code::FailedPrecondition, std::move(message)); }

}  // namespace

Result<Trainer> Trainer::make(hv::Model model, int32_t lang, const TrainConfig& config) {
  // The corpus comes first because the pool takes its pool domain both as the member place and as
  // the first seed.
  Corpus corpus = Corpus::make(model, config.prefix_value(), lang);
  HV_ASSIGN_OR_RETURN(const uint32_t capacity, config.capacity_for(lang));
  HV_ASSIGN_OR_RETURN(hv::LearnerPool pool, hv::LearnerPool::make(model, corpus.pool, capacity, hv::env::flag_rng(),
                                                                  corpus.pool.id, static_cast<uint64_t>(lang)));
  return Trainer(std::move(corpus), std::make_shared<hv::LearnerPool>(std::move(pool)));
}

Status Trainer::before_train(SubstrateMutableView& view, AssociativeIndex* index) {
  const EdgeProto blank = blank_edge();
  // Both terminals get the same blank-edge note and extra; only the prewired pod differs.
  for (const auto prewired : {proto::Prewired::Begin, proto::Prewired::End}) {
    const auto producer =
        produce::new_terminal(corpus_.edge, hv::Pod::from_prewired(static_cast<int32_t>(prewired)),
                              args(edge_note(blank), blank));
    HV_TRY(producer->produce(view, index));
  }
  // A failed terminal write returns before this, leaving the pool uninitialised, and
  // `LearnerPoolProducer` refuses to flush such a pool.
  return pool_->init();
}

Status Trainer::train(SubstrateMutableView& view, AssociativeIndex* index, const ParseTree& tree) {
  // A tree with no aux entries, or whose first aux entry tests false, trains nothing and returns
  // Ok.
  if (tree.aux().empty() || !tree.aux()[0]) return Status::Ok();
  std::vector<int32_t> order;
  // The whole order is filled before any node is handled, so a traversal error stops before
  // anything is written.
  HV_TRY(tree.traverse_into(0, order));
  for (const int32_t reference : order) {
    // An error mapping a reference back to its token ends the sentence, with the nodes before it
    // still staged.
    HV_ASSIGN_OR_RETURN(const TokenProto* node, tree.traversed(reference));
    HV_TRY(on_node(view, index, *node, tree));
  }
  return Status::Ok();
}

Status Trainer::observe(const hv::Domain& address_domain, const hv::Pod& address_pod, const hv::Pod& data_pod) {
  // Only the sparse cores of the two sparkles reach the pool, not their domains or pods.
  const hv::SparseSegmented address(hv::compose_sparkle(corpus_.model, address_domain, address_pod, 1).core());
  const hv::SparseSegmented data(hv::compose_sparkle(corpus_.model, corpus_.edge, data_pod, 1).core());
  return pool_->bundle(&address, data, 1);
}

namespace {

// A node of a known entity: it and all its children are entity members of one signature, and the
// entity is already stored.
Result<bool> known_entity(SubstrateMutableView& view, const Corpus& corpus, const TokenProto& node,
                          const ParseTree& tree) {
  // `feats` is read without a check; `on_node` calls this only for non-root nodes, after
  // confirming `feats` is present.
  const uint64_t signature = node.feats->entity_signature;
  // Signature 0 means no entity. A leaf with a nonzero signature skips the child loop and depends
  // only on the stored entity item.
  if (signature == 0) return false;
  for (const int32_t c : node.children) {
    HV_ASSIGN_OR_RETURN(const TokenProto* child, tree.lookup(c));
    // A child that is missing, lacks feats or carries another signature makes the node unknown, so
    // it trains normally.
    if (!child || !child->feats || child->feats->entity_signature != signature) return false;
  }
  // The lookup is in the entity domain, at the pod seeded with the signature itself.
  return memory::helpers::item_exists(view, corpus.entity, hv::Pod::from_seed(signature));
}

}  // namespace

Status Trainer::on_node(SubstrateMutableView& view, AssociativeIndex* index, const TokenProto& node,
                        const ParseTree& tree) {
  std::optional<hv::Pod> own_edge;
  // Node 0 is the sentence node: it writes no feats or edge, so `own_edge` stays empty and its
  // first child gets no down observation.
  if (node.this_idx != 0) {
    if (!node.feats) return fault("non-root token " + std::to_string(node.this_idx) + " missing feats");
    const FeatsProto& feats = *node.feats;
    // Feats and then the head edge are found or created before any observation, so the edge pod
    // used below always has a staged terminal.
    HV_TRY(terminal_or_create(view, index, corpus_.feats, hash_pod(feats), args(feats_note(feats), feats)));
    HV_ASSIGN_OR_RETURN(const TokenProto* head, tree.lookup(node.head_idx));
    const EdgeProto edge = edge_of(head, &node);
    own_edge = hash_pod(edge);
    HV_TRY(terminal_or_create(view, index, corpus_.edge, *own_edge, args(edge_note(edge), edge)));
    // A nonempty text is observed under its observation pod in the down domain, with the node's
    // own edge as data.
    if (!node.text.empty()) HV_TRY(observe(corpus_.down, observation_pod(node.text), *own_edge));
    HV_ASSIGN_OR_RETURN(const bool known, known_entity(view, corpus_, node, tree));
    // A known entity stops here: its children, word octopus and entity terminal are not written
    // again.
    if (known) return Status::Ok();
  }
  // A node with children is handled as a phrase and a leaf as a word; both paths end in
  // `train_entity`.
  if (!node.children.empty()) {
    HV_TRY(train_children(view, index, node, tree, own_edge ? &*own_edge : nullptr));
  } else {
    HV_TRY(train_word(view, index, node));
  }
  return train_entity(view, index, node, tree);
}

Status Trainer::train_children(SubstrateMutableView& view, AssociativeIndex* index, const TokenProto& node,
                               const ParseTree& tree, const hv::Pod* own_edge) {
  std::optional<hv::Pod> previous;
  for (const int32_t c : node.children) {
    HV_ASSIGN_OR_RETURN(const TokenProto* child, tree.lookup(c));
    // The child's own edge: its head side is this node.
    const hv::Pod edge = hash_pod(edge_of(&node, child));
    // Only the first child is observed below the node's own edge and marked in `down_mark`; under
    // the sentence node, no child is.
    if (!previous && own_edge) {
      HV_TRY(observe(corpus_.down, edge, *own_edge));
      HV_TRY(terminal_or_create(view, index, corpus_.down_mark, edge, mark_args()));
    }
    // Every child edge gets an `in` mark, and each later child is observed after the one before
    // it: children a, b, c give out observations a→b and b→c, then c→END below.
    HV_TRY(terminal_or_create(view, index, corpus_.in, edge, mark_args()));
    if (previous) HV_TRY(observe(corpus_.out, *previous, edge));
    previous = edge;
  }
  // `previous` is always set here because `on_node` calls this only for a nonempty child list.
  return observe(corpus_.out, *previous, end_pod());
}

Status Trainer::train_word(SubstrateMutableView& view, AssociativeIndex* index, const TokenProto& node) {
  // A leaf without feats fails here, including a childless sentence node, whose feats `on_node`
  // never checks.
  if (!node.feats) return fault("TokenProto.feats is None");
  TokenKey key;
  key.lemma = node.lemma;
  key.text = node.text;
  key.feats = node.feats;
  HV_ASSIGN_OR_RETURN(select::Picked feats_chunk,
                      select::first_picked(view, select::ByItemKey(corpus_.feats, hash_pod(*node.feats))));
  // `keys` and `values` stay parallel: "feats" first, then "lemma" and "text" only when nonempty,
  // each with a label found or created with an empty first argument.
  std::vector<hv::Pod> keys = {hv::Pod::from_word("feats")};
  std::vector<memory::Chunk> values = {std::move(feats_chunk.chunk)};
  for (const auto& [name, word] : {std::pair<const char*, const std::string*>{"lemma", &node.lemma},
                                   std::pair<const char*, const std::string*>{"text", &node.text}}) {
    if (word->empty()) continue;
    HV_ASSIGN_OR_RETURN(memory::Chunk label, produce::or_create::label(view, index, "", *word));
    keys.push_back(hv::Pod::from_word(name));
    values.push_back(std::move(label));
  }
  // The token key hashes lemma, text and feats together, so the same word with other feats is a
  // separate octopus; this is the only trainer chunk with semantic indexing on.
  produce::Args record = args(token_note(key), key);
  record.enable_semantic_indexing = true;
  const hv::Pod pod = hash_pod(key);
  HV_TRY(produce::or_create::octopus_or_create(view, index, corpus_.token, pod, std::move(keys),
                                               std::make_unique<select::Literal>(std::move(values)),
                                               std::move(record)));
  return Status::Ok();
}

Status Trainer::train_entity(SubstrateMutableView& view, AssociativeIndex* index, const TokenProto& node,
                             const ParseTree& tree) {
  const TokenProto* owner = &node;
  // A negative index is a phrase, and phrase -n takes the entity of token n: phrase -3 reads token
  // 3.
  if (node.this_idx < 0) {
    // A phrase carries the entity of its head word.
    HV_ASSIGN_OR_RETURN(owner, tree.lookup(-static_cast<int64_t>(node.this_idx)));
  } else if (node.this_idx == 0 || static_cast<int64_t>(node.this_idx) + node.head_idx == 0) {
    // The sentence node has none; a head word's entity is written at its phrase.
    return Status::Ok();
  }
  // A missing owner, or an owner without an entity, writes nothing.
  if (!owner || !owner->entity) return Status::Ok();
  const proto::nlp::EntityProto& entity = *owner->entity;
  // Entities are placed by their own hash with an empty note, so an entity met in several
  // sentences stays one terminal.
  HV_TRY(terminal_or_create(view, index, corpus_.entity, hash_pod(entity), args("", entity)));
  return Status::Ok();
}

}  // namespace morvenal::nlp
