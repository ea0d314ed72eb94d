#include "produce/write_chunk.h"

#include <string>

#include "hv/hyper_binary_kind.h"
#include "memory/item_memory_key.h"
#include "proto/codec.h"

namespace morvenal::produce {

namespace {

// Refuses a message that a read could not decode back.
hv::Status check_readable(const proto::Chunk& message) {
  const int depth = proto::nesting_depth(message);
  if (depth <= proto::kDecodeDepthLimit) return hv::Status::Ok();
  return hv::HvError(hv::Code::InvalidArgument,
                     "chunk message nests " + std::to_string(depth) + " levels deep, past the " +
                         std::to_string(proto::kDecodeDepthLimit) + " levels a read accepts");
}

hv::Status stage_item(memory::SubstrateMutableView& view, const proto::Chunk& message, const hv::Sparkle& id) {
  memory::Cell cell;
  cell.key.reserve(18);
  HV_TRY(memory::ItemMemoryKey(view.model(), id.domain().id, id.pod().seed).marshal_to(cell.key));
  cell.value = proto::encode(message);
  return view.set(std::move(cell));
}

}  // namespace

hv::Status write_chunk(memory::SubstrateMutableView& view, const memory::Chunk& chunk) {
  proto::Chunk message = chunk.to_proto();
  HV_TRY(check_readable(message));
  return stage_item(view, message, chunk.id());
}

hv::Status index_and_write(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                           const memory::Chunk& chunk, SemanticIndexing semantic) {
  proto::Chunk message = chunk.to_proto();
  HV_TRY(check_readable(message));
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
