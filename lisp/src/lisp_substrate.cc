/*
 * Writes a chunk's item cell and its id-band postings through one mutable view, so that both are
 * committed together.
 */
#include "lisp/src/lisp_substrate.h"

#include "memory/associative_index.h"
#include "produce/write_chunk.h"

namespace morvenal::lisp {

hv::Status LispSubstrate::write_chunk_and_index(const memory::Chunk& chunk) {
  const hv::Sparkle id = chunk.id();
  memory::AssociativeIndex* index = store_->index();
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::SubstrateMutableView> view, store_->new_mutable_view(std::nullopt));
  HV_TRY(produce::write_chunk(*view, chunk));
  // The postings are keyed by the chunk's own identity, which is what nearest_by_id counts
  // against.
  HV_TRY(memory::associative_index::impress_index(index, *view, memory::IndexKind::Id, hv::HyperBinaryKind(id), id));
  return view->commit();
}

}  // namespace morvenal::lisp
