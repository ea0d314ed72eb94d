// Reading stored chunks for the index-driven selectors: walking the stored chunks under the
// 10-byte item-key prefix that a posting's item id names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/hv_error.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::select {

// The 10-byte prefix of the item keys of an item id: the model's item-key prefix (letter, "m")
// and the id, big-endian.
std::string item_prefix(std::string_view key_prefix, uint64_t item_id);

// Scans the live item cells under the prefix in key order and hands each decoded chunk to `take`,
// with whether its cell is the one of the chunk's identity (`helpers::at_identity_key`); a
// decoding error or an error of `take` ends the scan and is returned.
using ChunkSink = std::function<hv::Status(memory::Chunk chunk, bool read_at_identity)>;
hv::Status scan_item_chunks(memory::SubstrateView& view, std::string prefix, const ChunkSink& take);

}  // namespace morvenal::select
