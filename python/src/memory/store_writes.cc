/*
 * Writes one chunk through a mutable view: the optional id and semantic postings, then the item
 * cell keyed by the chunk's own identity.
 */
#include "memory/store_writes.h"

#include "memory/item_memory_key.h"
#include "proto/codec.h"

namespace morvenal::py {

hv::Status stage_chunk(memory::SubstrateMutableView& view, const memory::Chunk& chunk) {
  const hv::Sparkle id = chunk.id();
  memory::Cell cell;
  // The key comes from the view's model, not from the caller; a marshalling failure returns before
  // anything is staged.
  HV_TRY(memory::ItemMemoryKey(view.model(), id.domain().id, id.pod().seed).marshal_to(cell.key));
  cell.value = proto::encode(chunk.to_proto());
  return view.set(std::move(cell));
}

hv::Status index_and_write(memory::AssociativeIndex* index, memory::SubstrateMutableView& view,
                           const memory::Chunk& chunk, const hv::Sparkle& id, bool index_id, bool index_code) {
  if (index_id) HV_TRY(memory::associative_index::impress_index(index, view, memory::IndexKind::Id, hv::HyperBinaryKind(id), id));
  if (index_code) {
    HV_TRY(memory::associative_index::impress_index(index, view, memory::IndexKind::Semantic, chunk.code, id));
  }
  // The item cell is staged only after both postings have succeeded.
  return stage_chunk(view, chunk);
}

}  // namespace morvenal::py
