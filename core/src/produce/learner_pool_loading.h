// Loading a learner pool that `LearnerPoolProducer` saved: the pool is rebuilt from the metadata
// of its sentinel chunk (at the member domain's id and pod seed 0) and its members are read from
// their own places in the member domain; members never saved start fresh.
#pragma once

#include "base/hv_error.h"
#include "hv/domain.h"
#include "hv/learner_pool.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::produce::learner_pool {

// The stored pool whose sentinel sits at the member domain's id (only the id is used; the loaded
// pool's member domain is the stored one), hydrated from the view. Failures: the sentinel read's
// error unchanged (NotFound "item not found" when there is none); FailedPrecondition "pool
// sentinel has no metadata"; FailedPrecondition "unmarshal pool metadata: {}" for an extra that is
// not a pool metadata message; the refusals of `LearnerPool::from_proto`; those of
// `hydrate_learner_pool`.
hv::Result<hv::LearnerPool> load_learner_pool(memory::SubstrateView& view, const hv::Domain& member_domain);

// The pool a sentinel chunk describes, as loading builds it before hydrating: model, generator,
// seeds, member domain and total from the metadata, no member placed. Failures: FailedPrecondition
// "pool sentinel has no metadata"; FailedPrecondition "unmarshal pool metadata: {}"; the refusals
// of `LearnerPool::from_proto`.
hv::Result<hv::LearnerPool> sentinel_pool(const memory::Chunk& sentinel);

// Fills a resident pool from the view. The stored metadata must equal the pool's own, else
// FailedPrecondition "pool metadata mismatch: stored {} vs resident {}" with both debug texts. A
// sentinel read error keeps its code with the message "pool sentinel not found: {}". Every roster
// slot takes the learner stored at its place, or a fresh one when nothing is stored there; a
// stored chunk that is not a learner fails with FailedPrecondition "pool member chunk is not a
// Learner", a learner of the wrong model or pod with the pool's refusal. A pool that is already
// initialised or hydrated is checked against the sentinel but loads nothing.
hv::Status hydrate_learner_pool(memory::SubstrateView& view, hv::LearnerPool& pool);

}  // namespace morvenal::produce::learner_pool
