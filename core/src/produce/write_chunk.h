// Chunk writing: the one writer of item cells, and the indexing steps every producer of a new
// chunk runs before it.
//
// Item cell: key = the item key of (the view's model, the chunk identity's domain id and pod
// seed), whatever the model of the chunk's code; value = the canonical encoding of the chunk's
// message (`Chunk::to_proto`); expiration 0 (the view may apply its session rule).
#pragma once

#include "base/hv_error.h"
#include "memory/associative_index.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::produce {

// Stages the item cell of the chunk through the view's `set` and returns its result. A chunk whose
// message nests deeper than a read accepts (`proto::kDecodeDepthLimit`) could be stored but never
// read back, and a code whose written form would be too large, are refused with InvalidArgument
// (`Chunk::readable_proto`) before anything is staged (by `index_and_write` too, before any
// posting).
hv::Status write_chunk(memory::SubstrateMutableView& view, const memory::Chunk& chunk);

// Whether a producer kind impresses the chunk's code into the Semantic band when the chunk asks
// for it (the structure producers do; terminals and learners only store the flag).
enum class SemanticIndexing { Never, WhenAsked };

// The indexing steps of a new chunk, then its item cell, in this order: unless the chunk's
// `disable_id_indexing`, the identity's postings into the Id band; when the kind indexes semantics
// and the chunk's `enable_semantic_indexing`, the code's postings into the Semantic band (both
// under the chunk identity, through the index when one is given); then `write_chunk`. The first
// error ends the steps and is returned; what was staged before it stays staged.
hv::Status index_and_write(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                           const memory::Chunk& chunk, SemanticIndexing semantic);

}  // namespace morvenal::produce
