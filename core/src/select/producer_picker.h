// `ProducerPicker`: holds a producer and refuses to run in a read-only selection.
#pragma once

#include "produce/chunk_producer.h"
#include "select/nested_selector.h"

namespace morvenal::select {

class ProducerPicker final : public NestedSelector {
 public:
  // Refuses a composition past the nesting limit (InvalidArgument).
  static hv::Result<std::unique_ptr<ProducerPicker>> make(produce::ChunkProducerPtr producer);
  // Over parts whose depths gave `depth`.
  ProducerPicker(Depth depth, produce::ChunkProducerPtr producer) : NestedSelector(depth), producer_(std::move(producer)) {}

  // "ProducerPicker({producer})".
  std::string fmt() const override;
  // Always Unimplemented "ProducerPicker.select requires mutable view"; the producer is not run
  // and the visitor not called.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 22: the producer's description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  const produce::ChunkProducer& producer() const { return *producer_; }

 private:
  produce::ChunkProducerPtr producer_;
};

}  // namespace morvenal::select
