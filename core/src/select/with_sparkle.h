// `WithSparkle`: hands over one chunk whose code is the Sparkle of a domain and a pod, composed at
// the view's model. Storage is never read, so the chunk is handed over whether or not such an item
// is stored.
#pragma once

#include "hv/domain.h"
#include "hv/pod.h"
#include "select/chunk_selector.h"

namespace morvenal::select {

class WithSparkle final : public ChunkSelector {
 public:
  WithSparkle(hv::Domain domain, hv::Pod pod) : domain_(std::move(domain)), pod_(std::move(pod)) {}

  // "WithSparkle(0x{domain id}, 0x{pod seed})", each 16 lower-case hexadecimal digits.
  std::string fmt() const override;
  // One chunk of the Sparkle (view's model, domain, pod, exponent 1), with an empty note, no extra
  // or payload and both flags off, and the extra {0, 0}; the visitor's result.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 17: the domain's and the pod's descriptions. Cannot fail.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

 private:
  hv::Domain domain_;
  hv::Pod pod_;
};

}  // namespace morvenal::select
