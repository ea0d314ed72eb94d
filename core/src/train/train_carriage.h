// `TrainCarriage`: picks the chunk stored at a train's (domain, pod); with the default pod, the
// train's sentinel. And `train_is_empty`, which tells whether a train has carriages.
#pragma once

#include "hv/domain.h"
#include "hv/pod.h"
#include "select/chunk_selector.h"

namespace morvenal::train {

class TrainCarriage final : public select::ChunkSelector {
 public:
  TrainCarriage(hv::Domain domain, hv::Pod pod) : domain_(std::move(domain)), pod_(std::move(pod)) {}

  // "TrainCarriage(0x{domain id}, 0x{pod seed})", each 16 lower-case hexadecimal digits.
  std::string fmt() const override;
  // The chunk at (domain id, pod seed) with the extra {0, 0}, whatever its kind; nothing when no
  // chunk is stored there. Other read failures and the visitor's result are returned.
  hv::Status select(memory::SubstrateView& view, const select::Visitor& visitor) const override;
  // Hint 29: the domain's description (absent for id 0) and the pod's (absent for seed 0, so the
  // record of a sentinel's carriage has no pod). Cannot fail.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  const hv::Domain& domain() const { return domain_; }
  const hv::Pod& pod() const { return pod_; }

 private:
  hv::Domain domain_;
  hv::Pod pod_;
};

// Whether the domain's train has no carriage: true when there is no sentinel, or when neither its
// LEFT nor its RIGHT slot holds a link. Never fails: a sentinel that cannot be read, or whose code
// is not an Octopus, answers false.
bool train_is_empty(memory::SubstrateView& view, const hv::Domain& domain);

}  // namespace morvenal::train
