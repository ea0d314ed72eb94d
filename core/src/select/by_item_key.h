// `ByItemKey`: reads stored chunks by their item keys.
//   - no domain: every item of the view's model (a pod, if given, is ignored);
//   - domain and pod: the one item of that key;
//   - domain, no pod: a pattern over the 10-byte item key of (domain, pod 0) in which every 0x00
//     byte matches anything. It yields every item whose domain id has the same high 32-bit word (up
//     to its zero bytes) as the domain, whatever its pod and the low word of its domain id; the
//     default domain's pattern matches every item of the model.
// Items come in key order, each with the extra {0, 0}. A decoded chunk is not compared with the
// selector's domain or pod.
#pragma once

#include <optional>

#include "hv/domain.h"
#include "hv/pod.h"
#include "select/chunk_selector.h"

namespace morvenal::select {

class ByItemKey final : public ChunkSelector {
 public:
  ByItemKey(std::optional<hv::Domain> domain, std::optional<hv::Pod> pod)
      : domain_(std::move(domain)), pod_(std::move(pod)) {}

  // "ByItemKey({domain}, {pod})": each "None" or "Some(" + the value's record form + ")".
  std::string fmt() const override;
  // Failures: a view model without item keys, FailedPrecondition "ItemMemoryKey: unsupported model
  // {}" before anything is read; a stored value that is no chunk message, FailedPrecondition
  // "proto decode: {}"; the errors of `Chunk::from_proto`; the visitor's first error. A missing
  // exact item picks nothing and succeeds.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 23: the domain's description (absent when the domain is absent or default) and the pod's
  // (likewise). Cannot fail.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

 private:
  std::optional<hv::Domain> domain_;
  std::optional<hv::Pod> pod_;
};

}  // namespace morvenal::select
