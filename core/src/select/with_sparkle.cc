/*
 * Hands over a chunk built from the domain and pod alone, and describes itself by those same two
 * values.
 */
#include "select/with_sparkle.h"

#include "hv/sparkle.h"
#include "select/domain_pod_description.h"

namespace morvenal::select {

std::string WithSparkle::fmt() const { return "WithSparkle(" + hex64(domain_.id) + ", " + hex64(pod_.seed) + ")"; }

hv::Status WithSparkle::select(memory::SubstrateView& view, const Visitor& visitor) const {
  // The view supplies only the model. Exponent 1 is the same exponent `train_insert` uses when it
  // composes the link to a new carriage.
  const memory::Chunk chunk(hv::compose_sparkle(view.model(), domain_, pod_, 1));
  const SelectorExtra extra{0, 0};
  return visitor(chunk, &extra);
}

hv::Result<describe::ChunkSelectorProto> WithSparkle::to_proto() const {
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kWithSparkle;
  record.with_sparkle = describe::chunk_selector_proto::WithSparkle{describe_domain(domain_), describe_pod(pod_)};
  return record;
}

}  // namespace morvenal::select
