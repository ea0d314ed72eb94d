/*
 * Builds an untrained learner in the view's model, seeded by the record's domain and pod, and
 * wraps it as a chunk of the record. It clears the semantic-indexing flag and writes the chunk
 * through the shared indexing helper. `new_learner` swaps in the requested target before
 * construction.
 */
#include "produce/learner_producer.h"

#include "hv/learner.h"
#include "hv/seed128.h"
#include "produce/write_chunk.h"

namespace morvenal::produce {

std::string LearnerProducer::fmt() const { return "LearnerProducer(" + target_text(args_) + ")"; }

hv::Result<memory::Chunk> LearnerProducer::produce(memory::SubstrateMutableView& view,
                                                   memory::AssociativeIndex* index) const {
  auto [domain, pod] = target_of(args_);
  memory::Chunk chunk =
      chunk_from(hv::Learner::untrained(view.model(), hv::Seed128{std::move(domain), std::move(pod)}), args_);
  // Cleared on the chunk as well as passing Never below, so the stored flag agrees with the
  // indexing that is actually done.
  chunk.enable_semantic_indexing = false;
  HV_TRY(index_and_write(view, index, chunk, SemanticIndexing::Never));
  return chunk;
}

hv::Result<describe::ChunkProducerProto> LearnerProducer::to_proto() const {
  return describe_args(describe::producer_hint::kLearner);
}

std::unique_ptr<LearnerProducer> new_learner(const hv::Domain& domain, const hv::Pod& pod, Args args) {
  return std::make_unique<LearnerProducer>(with_target(domain, pod, std::move(args)));
}

}  // namespace morvenal::produce
