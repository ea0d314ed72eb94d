// Rebuilding selectors and producers from their description records: the inverse of `to_proto`.
//
// Each kind is built with the constructor its own factory uses, and nested descriptions are rebuilt
// where they are met (depth first), so a whole composition comes back in one call. Rebuilding reads
// no store; everything the new object needs is copied or converted out of the record, which is
// never changed. The first error, nested or not, is returned and nothing is left behind:
//   - a hint that names no rebuildable kind: Unimplemented "unknown selector hint: {hint}" or
//     "unknown picker type: {hint}" (a `TrainChildren` description, hint 30, cannot be rebuilt);
//   - the kind's record, or a required part of it, absent: FailedPrecondition "missing ...";
//   - a `similar_composite` record with a threshold: InvalidArgument "similar takes no threshold";
//   - a description nested deeper than the nesting limit (select/nesting.h): InvalidArgument,
//     before the level past the limit is rebuilt, so no record can exhaust the stack;
//   - the errors of converting chunk and hypervector messages and of the kinds' constructors.
#pragma once

#include "base/hv_error.h"
#include "describe/chunk_producer_proto.h"
#include "describe/chunk_selector_proto.h"
#include "produce/chunk_producer.h"
#include "select/chunk_selector.h"

namespace morvenal::describe::deserialize {

hv::Result<select::ChunkSelectorPtr> to_chunk_selector(const ChunkSelectorProto& description);
hv::Result<produce::ChunkProducerPtr> to_chunk_producer(const ChunkProducerProto& description);

}  // namespace morvenal::describe::deserialize
