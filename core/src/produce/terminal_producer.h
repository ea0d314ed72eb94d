// The terminal producer: writes the Sparkle of its target as a chunk of its own, with the note,
// extra and flags of its record. Its identity equals its code.
#pragma once

#include "produce/args_producer.h"

namespace morvenal::produce {

class TerminalProducer final : public ArgsProducer {
 public:
  using ArgsProducer::ArgsProducer;

  // "Terminal({domain}, {pod})" (see `target_text`).
  std::string fmt() const override;
  // The Sparkle of (the view's model, the target, exponent 1); the chunk as the record describes it
  // (the semantic flag is stored, the code never impressed); id postings unless disabled; the item.
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 16 with a full copy of the record. Cannot fail.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;
};

// The terminal writing at the domain and pod with the record's note, extra and flags (the record's
// own target is replaced).
std::unique_ptr<TerminalProducer> new_terminal(const hv::Domain& domain, const hv::Pod& pod, Args args);

}  // namespace morvenal::produce
