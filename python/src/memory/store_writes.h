// How the Python stores write a chunk: index postings, then the item cell, staged in one view.
#pragma once

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "hv/sparkle.h"
#include "memory/associative_index.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::py {

// Stages the item cell of a chunk: its encoded message under the item key of the view's model and
// the chunk identity's domain id and pod seed, with no expiration.
hv::Status stage_chunk(memory::SubstrateMutableView& view, const memory::Chunk& chunk);

// Impresses `id` into the id band (when `index_id`) and the chunk's code into the semantic band
// (when `index_code`), then stages the chunk. The first error ends the steps; what was staged
// before it stays staged.
hv::Status index_and_write(memory::AssociativeIndex* index, memory::SubstrateMutableView& view,
                           const memory::Chunk& chunk, const hv::Sparkle& id, bool index_id, bool index_code);

}  // namespace morvenal::py
