/*
 * Builds a terminal chunk: the Sparkle of the record's target, composed under the view's model
 * with exponent 1, is written through the shared indexing steps. Text and description come
 * straight from the record.
 */
#include "produce/terminal_producer.h"

#include "hv/sparkle.h"
#include "produce/write_chunk.h"

namespace morvenal::produce {

std::string TerminalProducer::fmt() const { return "Terminal(" + target_text(args_) + ")"; }

hv::Result<memory::Chunk> TerminalProducer::produce(memory::SubstrateMutableView& view,
                                                    memory::AssociativeIndex* index) const {
  auto [domain, pod] = target_of(args_);
  memory::Chunk chunk = chunk_from(hv::compose_sparkle(view.model(), std::move(domain), std::move(pod), 1), args_);
  // With SemanticIndexing::Never, only the Id postings (unless the chunk disables them) and the
  // item cell are staged; the semantic flag stays in the stored message.
  HV_TRY(index_and_write(view, index, chunk, SemanticIndexing::Never));
  return chunk;
}

hv::Result<describe::ChunkProducerProto> TerminalProducer::to_proto() const {
  return describe_args(describe::producer_hint::kTerminal);
}

std::unique_ptr<TerminalProducer> new_terminal(const hv::Domain& domain, const hv::Pod& pod, Args args) {
  return std::make_unique<TerminalProducer>(with_target(domain, pod, std::move(args)));
}

}  // namespace morvenal::produce
