/*
 * Implements the `Memory` operations over any store; each view is owned by a local pointer and
 * ends when the function returns, on success or on error.
 */
#include "memory_facade/memory.h"

#include "base/hash.h"
#include "memory/helpers.h"
#include "produce/chunk_producer.h"
#include "select/chunk_selector.h"

namespace morvenal::memory {

uint64_t store_id_of_name(const std::string& name) { return hv::hash::hash64_from_string(name); }

hv::Result<std::vector<proto::Chunk>> memory_get(Substrate& store, const select::ChunkSelector& selector) {
  HV_ASSIGN_OR_RETURN(std::unique_ptr<SubstrateView> view, store.new_view(std::nullopt));
  std::vector<proto::Chunk> stored;
  const select::Visitor reread = [&](const Chunk& picked, const select::SelectorExtra* extra) -> hv::Status {
    // A pick read from the cell of its own identity is what a second read would give.
    if (extra != nullptr && extra->vouches_for(picked)) {
      stored.push_back(picked.to_proto());
      return hv::Status::Ok();
    }
    // Otherwise the pick is looked up again by its id in the same view; any error from that lookup
    // ends the selection and fails the call.
    HV_ASSIGN_OR_RETURN(Chunk chunk, helpers::chunk_if_exists(*view, picked.id()));
    stored.push_back(chunk.to_proto());
    return hv::Status::Ok();
  };
  hv::Status status = selector.select(*view, reread);
  if (!status.ok()) return std::move(status).error();
  return stored;
}

hv::Result<proto::Chunk> memory_set(Substrate& store, const produce::ChunkProducer& producer) {
  HV_ASSIGN_OR_RETURN(std::unique_ptr<SubstrateMutableView> view, store.new_mutable_view(std::nullopt));
  HV_ASSIGN_OR_RETURN(Chunk chunk, producer.produce(*view, store.index()));
  // Commit runs last: an earlier error returns before it, and the view is dropped with its staging
  // never applied.
  HV_TRY(view->commit());
  return chunk.to_proto();
}

}  // namespace morvenal::memory
