#include "memory/embedded/embedded_index.h"

#include "memory/clock.h"

namespace morvenal::memory::embedded {

hv::Status EmbeddedIndex::impress(SubstrateMutableView& view, IndexKind band, uint32_t slot, uint64_t domain_id,
                                  uint64_t pod_seed) {
  HV_ASSIGN_OR_RETURN(const IndexCompactEntryKey key,
                      IndexCompactEntryKey::make(model_, band, realm_, slot, domain_id, pod_seed));
  Cell cell;
  HV_TRY(key.marshal_to(cell.key));
  cell.expiration = ttl_secs_ == 0 ? 0 : micros_after_seconds(ttl_secs_);
  return view.set(std::move(cell));
}

hv::Status EmbeddedIndex::iterate(SubstrateView& view, IndexKind band, uint32_t slot, const KeyCallback& callback) {
  return iterate_postings(view, model_, band, realm_, slot, callback);
}

}  // namespace morvenal::memory::embedded
