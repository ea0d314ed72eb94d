// The stored chunk whose identity shares the most ON bits with a vector, through the id band of
// the store's associative index (at least 8 shared positions; ties go to the smaller domain id,
// then the smaller pod seed).
#pragma once

#include "base/hv_error.h"
#include "hv/hyper_binary.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::lisp {

// NotFound "nothing picked" when no stored identity reaches the floor.
hv::Result<memory::Chunk> nearest_by_id(memory::SubstrateView& view, const hv::HyperBinary& vector);

}  // namespace morvenal::lisp
