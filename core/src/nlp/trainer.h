// The trainer of one language: turns parse trees into chunks and learner-pool observations.
//
// Every node of a tree becomes a feats terminal, an edge terminal (from its head to it), marks of
// the edges to its children, an octopus per word and a terminal per entity, all written with the
// find-or-create helpers, so a feature set, edge, word or entity seen before costs one lookup and
// writes nothing. Every occurrence adds its observations to the language's pool: which edge
// follows which among siblings (out), which edge lies below which (down), in which edges a surface
// text occurs (text), and which edge ends a phrase (end).
//
// Nothing here commits: the caller hands in a mutable view, commits it after success and drops it
// after a failure. Reads go through the same view and see what it has staged.
#pragma once

#include <memory>
#include <string>

#include "base/hv_error.h"
#include "hv/learner_pool.h"
#include "hv/model.h"
#include "memory/associative_index.h"
#include "memory/substrate_view.h"
#include "nlp/corpus.h"
#include "nlp/parse_tree.h"
#include "nlp/train_config.h"
#include "produce/args_producer.h"
#include "proto/nlp_messages.h"

namespace morvenal::nlp {

// The argument record of a trainer chunk: the note and the extra packed with the library's type
// URL; no target, no payload, both indexing flags off.
template <typename Message>
produce::Args args(std::string note, const Message& extra);

class Trainer {
 public:
  // The corpus of (model, the configuration's prefix, language) and a pool of the configured
  // size over its pool domain, seeded (pool domain id, language), with every member empty.
  // Failures: a language without an entry (FailedPrecondition "TrainConfig.langs has no entry for
  // language {}"); a pool that cannot be allocated.
  static hv::Result<Trainer> make(hv::Model model, int32_t lang, const TrainConfig& config);

  // Writes the BEGIN and END terminals of the edge domain (whether or not they exist) and
  // initialises the pool. Must run before the first `train`.
  hv::Status before_train(memory::SubstrateMutableView& view, memory::AssociativeIndex* index);
  // Trains every node of the tree, children before their phrase, the sentence node last. The
  // first error ends the sentence; what was staged before it stays in the view.
  hv::Status train(memory::SubstrateMutableView& view, memory::AssociativeIndex* index, const ParseTree& tree);
  // Trains one node of the tree.
  hv::Status on_node(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                     const proto::nlp::TokenProto& node, const ParseTree& tree);

  const Corpus& corpus() const { return corpus_; }
  // The pool, shared with the flush that writes it.
  const std::shared_ptr<hv::LearnerPool>& pool() const { return pool_; }
  bool flushed() const { return flushed_; }
  void mark_flushed() { flushed_ = true; }

 private:
  Trainer(Corpus corpus, std::shared_ptr<hv::LearnerPool> pool) : corpus_(std::move(corpus)), pool_(std::move(pool)) {}

  // One observation with weight 1: data over the edge domain under the address over its domain.
  hv::Status observe(const hv::Domain& address_domain, const hv::Pod& address_pod, const hv::Pod& data_pod);
  // Steps of `on_node`: the node's own terminals (a word or phrase), its children, its word
  // octopus, its entity terminal.
  hv::Status train_children(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                            const proto::nlp::TokenProto& node, const ParseTree& tree, const hv::Pod* own_edge);
  hv::Status train_word(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                        const proto::nlp::TokenProto& node);
  hv::Status train_entity(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                          const proto::nlp::TokenProto& node, const ParseTree& tree);

  Corpus corpus_;
  std::shared_ptr<hv::LearnerPool> pool_;
  bool flushed_ = false;
};

}  // namespace morvenal::nlp
