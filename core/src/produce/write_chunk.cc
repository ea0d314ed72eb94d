/*
 * Stages a chunk's item cell and, for new chunks, its index postings before it. Both public
 * functions first turn the chunk into its readable message, so a refused chunk stages nothing.
 * `index_and_write` then impresses postings and ends in the same `stage_item` that `write_chunk`
 * uses.
 */
#include "produce/write_chunk.h"

#include "hv/hyper_binary_kind.h"
#include "memory/item_memory_key.h"
#include "proto/codec.h"

namespace morvenal::produce {

namespace {

hv::Status stage_item(memory::SubstrateMutableView& view, const proto::Chunk& message, const hv::Sparkle& id) {
  memory::Cell cell;
  cell.key.reserve(18);
  // The key takes the view's model, not the code's, together with the identity's domain id and pod
  // seed; a marshalling error returns before `set` is reached.
  HV_TRY(memory::ItemMemoryKey(view.model(), id.domain().id, id.pod().seed).marshal_to(cell.key));
  cell.value = proto::encode(message);
  return view.set(std::move(cell));
}

}  // namespace

hv::Status write_chunk(memory::SubstrateMutableView& view, const memory::Chunk& chunk) {
  HV_ASSIGN_OR_RETURN(proto::Chunk message, chunk.readable_proto());
  return stage_item(view, message, chunk.id());
}

hv::Status index_and_write(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                           const memory::Chunk& chunk, SemanticIndexing semantic) {
  HV_ASSIGN_OR_RETURN(proto::Chunk message, chunk.readable_proto());
  // The identity is taken once and serves as the posting target in both bands and as the source of
  // the item key.
  const hv::Sparkle id = chunk.id();
  if (!chunk.disable_id_indexing) {
    HV_TRY(memory::associative_index::impress_index(index, view, memory::IndexKind::Id, hv::HyperBinaryKind(id), id));
  }
  if (semantic == SemanticIndexing::WhenAsked && chunk.enable_semantic_indexing) {
    HV_TRY(memory::associative_index::impress_index(index, view, memory::IndexKind::Semantic, chunk.code, id));
  }
  return stage_item(view, message, id);
}

}  // namespace morvenal::produce
