// The learner producer: writes a fresh, untrained learner seeded by its target, so that updaters
// can later bundle observations into it. Its chunk never asks for semantic indexing.
#pragma once

#include "produce/args_producer.h"

namespace morvenal::produce {

class LearnerProducer final : public ArgsProducer {
 public:
  using ArgsProducer::ArgsProducer;

  // "LearnerProducer({domain}, {pod})" (see `target_text`).
  std::string fmt() const override;
  // A learner of the view's model seeded by (domain, pod) with no observation (age 0); the chunk as
  // the record describes it but with `enable_semantic_indexing` false; id postings unless
  // disabled; the item.
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 20 with a full copy of the record. Cannot fail.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;
};

// The learner producer writing at the domain and pod (the record's own target is replaced).
std::unique_ptr<LearnerProducer> new_learner(const hv::Domain& domain, const hv::Pod& pod, Args args);

}  // namespace morvenal::produce
