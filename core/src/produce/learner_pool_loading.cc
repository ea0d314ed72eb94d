/*
 * Rebuilds a learner pool from the store. `sentinel_metadata` unpacks the pool metadata from the
 * sentinel's extra, and `sentinel_pool` builds a pool with no members placed from it.
 * `hydrate_learner_pool` reads the sentinel again, requires its metadata to equal the pool's own,
 * and fills members through `load_member`. `load_learner_pool` chains these steps, so the sentinel
 * is read twice.
 */
#include "produce/learner_pool_loading.h"

#include <string>

#include "memory/chunk.h"
#include "memory/helpers.h"
#include "proto/any.h"
#include "proto/codec.h"
#include "proto/learner_pool_proto.h"

namespace morvenal::produce::learner_pool {

namespace {

using hv::Code;
using hv::HvError;

// The metadata a sentinel chunk carries in its extra.
hv::Result<proto::LearnerPoolProto> sentinel_metadata(const memory::Chunk& sentinel) {
  if (!sentinel.extra) return HvError(Code::FailedPrecondition, "pool sentinel has no metadata");
  auto metadata = proto::unpack_any<proto::LearnerPoolProto>(*sentinel.extra);
  if (!metadata.ok()) {
    // The unpack error's message is kept, but its code becomes FailedPrecondition.
    return HvError(Code::FailedPrecondition, "unmarshal pool metadata: " + metadata.error().message);
  }
  return std::move(metadata).value();
}

// The member stored at (member domain, pod seed): nothing where no item is stored.
hv::Result<std::optional<hv::Learner>> load_member(memory::SubstrateView& view, const hv::Domain& member_domain,
                                                   uint64_t pod_seed) {
  auto chunk = memory::helpers::chunk_if_item_exists(view, member_domain.id, pod_seed);
  if (!chunk.ok()) {
    // Only NotFound becomes an empty optional, meaning nothing was saved at that place; any other
    // read error is passed up unchanged.
    if (chunk.error().code == Code::NotFound) return std::optional<hv::Learner>();
    return std::move(chunk).error();
  }
  const hv::Learner* learner = chunk->code.get_if<hv::Learner>();
  // A stored chunk of another code kind fails rather than being treated as absent.
  if (learner == nullptr) return HvError(Code::FailedPrecondition, "pool member chunk is not a Learner");
  return std::optional<hv::Learner>(*learner);
}

}  // namespace

hv::Result<hv::LearnerPool> load_learner_pool(memory::SubstrateView& view, const hv::Domain& member_domain) {
  // The read uses only the domain's id, with pod seed 0; an absent sentinel fails with the read's
  // own error.
  HV_ASSIGN_OR_RETURN(memory::Chunk sentinel, memory::helpers::chunk_if_item_exists(view, member_domain.id, 0));
  HV_ASSIGN_OR_RETURN(hv::LearnerPool pool, sentinel_pool(sentinel));
  HV_TRY(hydrate_learner_pool(view, pool));
  return pool;
}

hv::Result<hv::LearnerPool> sentinel_pool(const memory::Chunk& sentinel) {
  HV_ASSIGN_OR_RETURN(proto::LearnerPoolProto metadata, sentinel_metadata(sentinel));
  return hv::LearnerPool::from_proto(metadata);
}

hv::Status hydrate_learner_pool(memory::SubstrateView& view, hv::LearnerPool& pool) {
  // This second read uses the member domain the pool itself holds, which for a loaded pool is the
  // stored one.
  auto sentinel = memory::helpers::chunk_if_item_exists(view, pool.member_domain().id, 0);
  if (!sentinel.ok()) {
    return HvError(sentinel.error().code, "pool sentinel not found: " + sentinel.error().message);
  }
  HV_ASSIGN_OR_RETURN(proto::LearnerPoolProto stored, sentinel_metadata(*sentinel));
  const proto::LearnerPoolProto resident = pool.to_proto();
  // Equal messages: the five numbers, and the member domain absent in both or equal in all fields.
  if (!(stored == resident)) {
    return HvError(Code::FailedPrecondition, "pool metadata mismatch: stored " + proto::debug_string(stored) +
                                                 " vs resident " + proto::debug_string(resident));
  }
  // The loader holds a reference to `view` and hands each (member domain, pod seed) it is given to
  // `load_member`.
  return pool.hydrate([&view](const hv::Domain& member_domain, uint64_t pod_seed) {
    return load_member(view, member_domain, pod_seed);
  });
}

}  // namespace morvenal::produce::learner_pool
