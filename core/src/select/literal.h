// `Literal`: hands over a fixed list of chunks it carries itself, without reading the store. The
// usual attractor of a near-neighbour search for a vector that is not stored.
#pragma once

#include <vector>

#include "hv/hyper_binary_kind.h"
#include "select/chunk_selector.h"

namespace morvenal::select {

class Literal final : public ChunkSelector {
 public:
  explicit Literal(std::vector<memory::Chunk> chunks) : chunks_(std::move(chunks)) {}

  // "Literal({n} chunks)".
  std::string fmt() const override;
  // Each chunk in order with the extra {idx: its 0-based position, weight 0}; the first visitor
  // error ends the selection and is returned. The view is not read.
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const override;
  // Hint 16: every chunk's message, in order; a chunk that a read could not decode back is refused
  // (see `memory::Chunk::readable_proto`).
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  const std::vector<memory::Chunk>& chunks() const { return chunks_; }

 private:
  std::vector<memory::Chunk> chunks_;
};

// The literal of one chunk.
std::unique_ptr<Literal> with_chunk(memory::Chunk chunk);
// The literal of one chunk of the code (empty note, no extra or payload, both flags off).
std::unique_ptr<Literal> with_code(hv::HyperBinaryKind code);

}  // namespace morvenal::select
