// Store-level helpers that test for and read stored chunks through any view.
#pragma once

#include <cstdint>
#include <string_view>

#include "hv/domain.h"
#include "base/hv_error.h"
#include "hv/pod.h"
#include "hv/sparkle.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::memory::helpers {

// Whether a live item cell exists under the item key of (the view's model, domain id, pod seed).
// A key that cannot be built counts as absent; a read the store cannot answer fails with the
// view's error.
hv::Result<bool> item_exists(SubstrateView& view, const hv::Domain& domain, const hv::Pod& pod);

// The chunk of an item value: FailedPrecondition "proto decode: {}" with the decoder's text for a
// value that is no chunk message, else the errors of `Chunk::from_proto`.
hv::Result<Chunk> decode_item_chunk(std::string_view value);

// The stored chunk under the item key of (the view's model, domain id, pod seed). It is not
// compared with the requested identity: identities that share an item key read the same chunk.
// Failures: no live cell, NotFound "item not found"; a value that is no chunk message,
// FailedPrecondition "proto decode: {}" with the decoder's text; the errors of `Chunk::from_proto`
// and of the view's `get`, unchanged. One read of the view.
hv::Result<Chunk> chunk_if_item_exists(SubstrateView& view, uint64_t domain_id, uint64_t pod_seed);

// NotFound "item not found": what a read by item key gives when nothing is stored there.
hv::HvError not_found();

// `chunk_if_item_exists` with the Sparkle's domain id and pod seed.
hv::Result<Chunk> chunk_if_exists(SubstrateView& view, const hv::Sparkle& id);

// Whether `key` is the item key of the chunk's identity in a store of the model: a chunk decoded
// from the cell under `key` is then what `chunk_if_exists` of its identity reads in the same view.
bool at_identity_key(hv::Model model, std::string_view key, const Chunk& chunk);

// The chunk stored at the identity of a chunk read from the item cell under `read_key`: the chunk
// itself when `read_key` is the item key of its identity (no second read), else what
// `chunk_if_exists` of its identity answers.
hv::Result<Chunk> chunk_at_identity(SubstrateView& view, Chunk read, std::string_view read_key);

}  // namespace morvenal::memory::helpers
