/*
 * Lets a chunk producer stand where a selector is expected. `make` checks the combined depth,
 * `select` refuses to run in a read-only view, and `to_proto` nests the producer's own
 * description, so the picker can be stored and rebuilt even though it never picks anything here.
 */
#include "select/producer_picker.h"

namespace morvenal::select {

hv::Result<std::unique_ptr<ProducerPicker>> ProducerPicker::make(produce::ChunkProducerPtr producer) {
  // The depth comes from `nesting_depth_over` on the producer's depth, and that call's error is
  // returned as is.
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({producer->nesting_depth()}));
  return std::make_unique<ProducerPicker>(depth, std::move(producer));
}

std::string ProducerPicker::fmt() const { return "ProducerPicker(" + producer_->fmt() + ")"; }

hv::Status ProducerPicker::select(memory::SubstrateView&, const Visitor&) const {
  return hv::HvError(hv::Code::Unimplemented, "ProducerPicker.select requires mutable view");
}

hv::Result<describe::ChunkSelectorProto> ProducerPicker::to_proto() const {
  // If the producer cannot describe itself, the whole record fails.
  HV_ASSIGN_OR_RETURN(describe::ChunkProducerProto producer, producer_->to_proto());
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kProducerPicker;
  record.producer_picker = describe::chunk_selector_proto::ProducerPicker(describe::ProducerDescription(std::move(producer)));
  return record;
}

}  // namespace morvenal::select
