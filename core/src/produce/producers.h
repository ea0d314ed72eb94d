// `Producers`: runs a primary producer and any number of further producers in one production, in
// the same view, and answers with the primary's chunk. Later members read through the view and so
// see what the earlier ones staged.
#pragma once

#include <vector>

#include "produce/chunk_producer.h"
#include "select/nesting.h"

namespace morvenal::produce {

class Producers final : public ChunkProducer {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<Producers>> make(ChunkProducerPtr primary, std::vector<ChunkProducerPtr> others);
  Producers(select::Depth depth, ChunkProducerPtr primary, std::vector<ChunkProducerPtr> others)
      : depth_(depth), primary_(std::move(primary)), others_(std::move(others)) {}

  // "Producers({primary}, {n} others)".
  std::string fmt() const override;
  // The primary's target.
  std::pair<hv::Domain, hv::Pod> domain_pod() const override { return primary_->domain_pod(); }
  // The primary, then each other in order; the first error is returned and nothing is rolled back
  // (what the earlier members and the failing one staged stays staged). The others' chunks are
  // dropped.
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 15 without an argument record: the primary's description and the others', in order.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;
  int nesting_depth() const override { return depth_.value(); }

 private:
  select::Depth depth_;
  ChunkProducerPtr primary_;
  std::vector<ChunkProducerPtr> others_;
};

}  // namespace morvenal::produce
