/*
 * Hands over the carried chunks in order without touching the view, prints only their count, and
 * describes them as readable chunk messages.
 */
#include "select/literal.h"

namespace morvenal::select {

std::string Literal::fmt() const { return "Literal(" + std::to_string(chunks_.size()) + " chunks)"; }

hv::Status Literal::select(memory::SubstrateView&, const Visitor& visitor) const {
  for (size_t i = 0; i < chunks_.size(); ++i) {
    // The extra lives on the stack for one iteration, so its pointer is valid only during that
    // visitor call.
    const SelectorExtra extra{static_cast<int32_t>(i), 0};
    HV_TRY(visitor(chunks_[i], &extra));
  }
  return hv::Status::Ok();
}

hv::Result<describe::ChunkSelectorProto> Literal::to_proto() const {
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kLiterals;
  auto& literals = record.literals.emplace();
  literals.chunks.reserve(chunks_.size());
  for (const memory::Chunk& chunk : chunks_) {
    // One chunk that cannot be made readable fails the whole description; no partial record is
    // returned.
    HV_ASSIGN_OR_RETURN(proto::Chunk message, chunk.readable_proto());
    literals.chunks.push_back(std::move(message));
  }
  return record;
}

std::unique_ptr<Literal> with_chunk(memory::Chunk chunk) {
  std::vector<memory::Chunk> chunks;
  chunks.push_back(std::move(chunk));
  return std::make_unique<Literal>(std::move(chunks));
}

std::unique_ptr<Literal> with_code(hv::HyperBinaryKind code) { return with_chunk(memory::Chunk(std::move(code))); }

}  // namespace morvenal::select
