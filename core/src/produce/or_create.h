// Find-or-create: the chunk stored at a domain and pod, produced there first when there is none.
//
// The lookup reads the one item cell of (the view's model, domain id, pod seed) through the view,
// so whether something staged earlier in the same view counts as present is the view's answer. A
// found chunk is returned exactly as stored, whatever its kind, and nothing is written; otherwise
// the producer runs in the same view with the same index and its result is returned. Nothing is
// committed. Lookup errors other than "nothing there" and production errors are returned unchanged.
#pragma once

#include <string_view>
#include <vector>

#include "base/hv_error.h"
#include "hv/domain.h"
#include "hv/pod.h"
#include "memory/associative_index.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"
#include "produce/args_producer.h"
#include "select/chunk_selector.h"

namespace morvenal::produce::or_create {

// The stored chunk, or a new Octopus of the keys and the values the selector picks (the values
// selector runs only when the Octopus is built).
hv::Result<memory::Chunk> octopus_or_create(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                            hv::Domain domain, hv::Pod pod, std::vector<hv::Pod> keys,
                                            select::ChunkSelectorPtr values, Args args);

// The stored chunk, or a new terminal with the record's note, extra and flags.
hv::Result<memory::Chunk> terminal_or_create(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                             hv::Domain domain, hv::Pod pod, Args args);

// The terminal named by a domain name and a word (`Domain::from_name`, `Pod::from_word`), with an
// empty record.
hv::Result<memory::Chunk> label(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                std::string_view domain_name, std::string_view word);

}  // namespace morvenal::produce::or_create
