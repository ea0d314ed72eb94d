#include "train/train_carriage.h"

#include "memory/helpers.h"
#include "select/domain_pod_description.h"
#include "train/train_layout.h"

namespace morvenal::train {

std::string TrainCarriage::fmt() const {
  return "TrainCarriage(" + select::hex64(domain_.id) + ", " + select::hex64(pod_.seed) + ")";
}

hv::Status TrainCarriage::select(memory::SubstrateView& view, const select::Visitor& visitor) const {
  auto chunk = memory::helpers::chunk_if_item_exists(view, domain_.id, pod_.seed);
  if (!chunk.ok()) {
    if (chunk.error().code == hv::Code::NotFound) return hv::Status::Ok();
    return std::move(chunk).error();
  }
  const select::SelectorExtra extra{0, 0};
  return visitor(*chunk, &extra);
}

hv::Result<describe::ChunkSelectorProto> TrainCarriage::to_proto() const {
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kTrainCarriage;
  auto& carriage = record.train_carriage.emplace();
  carriage.domain = select::describe_domain(domain_);
  carriage.pod = select::describe_pod(pod_);
  return record;
}

bool train_is_empty(memory::SubstrateView& view, const hv::Domain& domain) {
  auto sentinel = memory::helpers::chunk_if_item_exists(view, domain.id, 0);
  // A failed read and a sentinel of another kind answer false. The library has no event sink, so
  // the two error-level reports ("train_is_empty: sentinel read failed", "train_is_empty: sentinel
  // is not an Octopus") have nowhere to go.
  if (!sentinel.ok()) return sentinel.error().code == hv::Code::NotFound;
  const auto* octopus = sentinel->code.get_if<hv::Octopus>();
  if (octopus == nullptr) return false;
  for (Slot slot : {Slot::Left, Slot::Right}) {
    const hv::HyperBinaryKind* value = slot_value(*octopus, slot);
    if (value != nullptr && as_link(*value) != nullptr) return false;
  }
  return true;
}

}  // namespace morvenal::train
