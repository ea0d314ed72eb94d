#include "produce/learner_pool_producer.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "hv/sparkle.h"
#include "memory/domain_item_selector.h"
#include "memory/item_memory_key.h"
#include "memory/key_only_consumer.h"
#include "produce/write_chunk.h"
#include "proto/any.h"
#include "proto/codec.h"
#include "proto/learner_pool_proto.h"

namespace morvenal::produce {

namespace {

using hv::Code;
using hv::HvError;

// A pool chunk: no note, no payload, never indexed.
memory::Chunk pool_chunk(hv::HyperBinaryKind code, std::optional<proto::Any> extra) {
  memory::Chunk chunk(std::move(code));
  chunk.extra = std::move(extra);
  chunk.disable_id_indexing = true;
  return chunk;
}

// Whether the value stored under a key is a member chunk of the domain as a flush writes it: a
// learner of the domain, unindexed, without note, extra or payload. Anything else (a learner that a
// producer wrote with its postings, a value that does not read back as a chunk) is not the pool's
// and is left alone. A read the store cannot answer fails.
hv::Result<bool> holds_member(memory::SubstrateView& view, const std::string& key, uint64_t domain_id) {
  HV_ASSIGN_OR_RETURN(const std::optional<std::string> value, view.get(key));
  if (!value) return false;
  auto message = proto::decode<proto::Chunk>(*value);
  if (!message.ok()) return false;
  auto chunk = memory::Chunk::from_proto(*message);
  if (!chunk.ok()) return false;
  const hv::Learner* learner = chunk->code.get_if<hv::Learner>();
  return learner != nullptr && learner->domain().id == domain_id && chunk->note.empty() && !chunk->extra &&
         !chunk->payload && chunk->disable_id_indexing && !chunk->enable_semantic_indexing;
}

// The keys of the items stored under the domain (with the view's staged writes and deletes), in
// key order.
hv::Result<std::vector<std::string>> domain_item_keys(memory::SubstrateView& view, uint64_t domain_id) {
  HV_ASSIGN_OR_RETURN(memory::DomainItemSelector items, memory::DomainItemSelector::make(view.model(), domain_id));
  std::vector<std::string> keys;
  memory::KeyCallback collect = [&](std::string_view key) {
    keys.emplace_back(key);
    return hv::Status::Ok();
  };
  memory::KeyOnlyConsumer consumer(collect);
  HV_TRY(view.scan(items, consumer));
  return keys;
}

hv::Result<std::string> item_key(memory::SubstrateView& view, const hv::Domain& domain, const hv::Pod& pod) {
  return memory::ItemMemoryKey(view.model(), domain.id, pod.seed).marshal();
}

// Stages the deletion of every key of `earlier` (items of the domain stored before the flush) that
// holds a member chunk and that the flush did not write: the pool's sentinel and its trained
// members.
hv::Status delete_stale_members(memory::SubstrateMutableView& view, const hv::LearnerPool& pool,
                                std::vector<std::string> earlier) {
  if (earlier.empty()) return hv::Status::Ok();
  std::unordered_set<std::string> written;
  HV_ASSIGN_OR_RETURN(std::string sentinel_key, item_key(view, pool.member_domain(), hv::Pod()));
  written.insert(std::move(sentinel_key));
  for (const std::optional<hv::Learner>& member : pool.members()) {
    if (!member || member->age() == 0) continue;
    HV_ASSIGN_OR_RETURN(std::string key, item_key(view, member->domain(), member->pod()));
    written.insert(std::move(key));
  }
  for (std::string& key : earlier) {
    if (written.contains(key)) continue;
    HV_ASSIGN_OR_RETURN(const bool member, holds_member(view, key, pool.member_domain().id));
    if (!member) continue;
    HV_TRY(view.del(memory::SingleCellSelector(std::move(key))));
  }
  return hv::Status::Ok();
}

}  // namespace

std::string LearnerPoolProducer::fmt() const { return "LearnerPoolProducer(" + pool_->fmt() + ")"; }

std::pair<hv::Domain, hv::Pod> LearnerPoolProducer::domain_pod() const { return {pool_->member_domain(), hv::Pod()}; }

hv::Result<describe::ChunkProducerProto> LearnerPoolProducer::to_proto() const {
  return HvError(Code::Unimplemented, "LearnerPoolProducer has no description");
}

hv::Result<memory::Chunk> LearnerPoolProducer::produce(memory::SubstrateMutableView& view,
                                                       memory::AssociativeIndex*) const {
  const hv::LearnerPool& pool = *pool_;
  if (!pool.initialized()) return HvError(Code::FailedPrecondition, "flush of uninitialized pool");

  // What the domain held before this flush; compared with what the flush writes once it is staged.
  HV_ASSIGN_OR_RETURN(std::vector<std::string> earlier, domain_item_keys(view, pool.member_domain().id));

  memory::Chunk sentinel =
      pool_chunk(hv::compose_sparkle(pool.model(), pool.member_domain(), hv::Pod(), 1), proto::pack_any(pool.to_proto()));
  HV_TRY(write_chunk(view, sentinel));
  for (const std::optional<hv::Learner>& member : pool.members()) {
    if (member && member->age() != 0) HV_TRY(write_chunk(view, pool_chunk(*member, std::nullopt)));
  }
  HV_TRY(delete_stale_members(view, pool, std::move(earlier)));
  return sentinel;
}

}  // namespace morvenal::produce
