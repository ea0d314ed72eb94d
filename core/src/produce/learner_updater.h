// The updaters: producers that bundle an observation into a stored learner instead of writing a
// new chunk. `ClusterUpdater` bundles the identity of the observed chunk (the learner becomes a
// prototype of the things it has seen); `SemanticUpdater` bundles the observed chunk's code (a
// prototype of their content). Both read the two chunks through selectors, change only the
// learner's code and write the learner chunk back under its own item key, without any posting.
#pragma once

#include "produce/args_producer.h"
#include "select/chunk_selector.h"
#include "select/nesting.h"

namespace morvenal::produce {

// What an updater bundles of the observed chunk.
enum class Observation { Identity, Code };

template <Observation O>
class LearnerUpdater final : public ArgsProducer {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument). Of the record only `multiple`
  // is read by `produce`; its domain and pod serve `domain_pod` alone.
  static hv::Result<std::unique_ptr<LearnerUpdater>> make(Args args, select::ChunkSelectorPtr learner,
                                                          select::ChunkSelectorPtr observed);
  LearnerUpdater(select::Depth depth, Args args, select::ChunkSelectorPtr learner, select::ChunkSelectorPtr observed)
      : ArgsProducer(std::move(args)), depth_(depth), learner_(std::move(learner)), observed_(std::move(observed)) {}

  // "ClusterUpdater({learner}, {observed}, multiple={weight})" / "SemanticUpdater(...)", with the
  // weight actually used.
  std::string fmt() const override;
  // Picks the observed chunk, then the learner chunk (`first_picked`; their errors are returned
  // unchanged, and a failing observed selection never runs the learner selection). Refusals, before
  // anything is staged: a learner chunk whose code is no learner, FailedPrecondition "not
  // learner?"; an observation of another model than the learner, FailedPrecondition "mismatched
  // model". Bundles the observation once with the weight, stages the learner chunk with its code
  // replaced (note, extra, payload and flags as read) and returns it. The index is not used.
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 21 (`cluster_update`) or 22 (`semantic_update`): the learner's, then the observed
  // selector's description, and a full copy of the record.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;
  int nesting_depth() const override { return depth_.value(); }

  // `multiple` when present and not 0, else 1.
  uint32_t weight() const;

 private:
  select::Depth depth_;
  select::ChunkSelectorPtr learner_;
  select::ChunkSelectorPtr observed_;
};

using ClusterUpdater = LearnerUpdater<Observation::Identity>;
using SemanticUpdater = LearnerUpdater<Observation::Code>;

extern template class LearnerUpdater<Observation::Identity>;
extern template class LearnerUpdater<Observation::Code>;

}  // namespace morvenal::produce
