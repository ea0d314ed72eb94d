#include "memory/in_memory_index.h"

namespace morvenal::memory {

hv::Status InMemoryIndex::impress(SubstrateMutableView& view, IndexKind band, uint32_t slot, uint64_t domain_id,
                                  uint64_t pod_seed) {
  HV_ASSIGN_OR_RETURN(auto key, IndexCompactEntryKey::make(model_, band, realm(), slot, domain_id, pod_seed));
  Cell cell;
  HV_TRY(key.marshal_to(cell.key));
  return view.set(std::move(cell));
}

hv::Status InMemoryIndex::iterate(SubstrateView& view, IndexKind band, uint32_t slot, const KeyCallback& callback) {
  return iterate_postings(view, model_, band, realm(), slot, callback);
}

}  // namespace morvenal::memory
