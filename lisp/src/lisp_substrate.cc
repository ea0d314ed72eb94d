#include "lisp/src/lisp_substrate.h"

#include "memory/associative_index.h"
#include "memory/item_memory_key.h"
#include "proto/codec.h"

namespace morvenal::lisp {

namespace {

// Stages the chunk's item cell: the encoded chunk message under the item key of the view's model
// and the chunk identity's domain and pod, expiration 0.
hv::Status write_chunk(memory::SubstrateMutableView& view, const memory::Chunk& chunk) {
  const hv::Sparkle id = chunk.id();
  memory::Cell cell;
  HV_TRY(memory::ItemMemoryKey(view.model(), id.domain().id, id.pod().seed).marshal_to(cell.key));
  cell.value = proto::encode(chunk.to_proto());
  return view.set(std::move(cell));
}

}  // namespace

hv::Status LispSubstrate::write_chunk_and_index(const memory::Chunk& chunk) {
  const hv::Sparkle id = chunk.id();
  memory::AssociativeIndex* index = store_->index();
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::SubstrateMutableView> view, store_->new_mutable_view(std::nullopt));
  HV_TRY(write_chunk(*view, chunk));
  HV_TRY(memory::associative_index::impress_index(index, *view, memory::IndexKind::Id, hv::HyperBinaryKind(id), id));
  return view->commit();
}

}  // namespace morvenal::lisp
