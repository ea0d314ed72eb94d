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

// Whether the stored value under a key is a learner of the member domain: a member chunk of an
// earlier flush. Values that do not read back as chunks are not the pool's and are left alone.
bool holds_member(memory::SubstrateView& view, const std::string& key, uint64_t domain_id) {
  auto value = view.get(key);
  if (!value.ok() || !value->has_value()) return false;
  auto message = proto::decode<proto::Chunk>(**value);
  if (!message.ok()) return false;
  auto chunk = memory::Chunk::from_proto(*message);
  if (!chunk.ok()) return false;
  const hv::Learner* learner = chunk->code.get_if<hv::Learner>();
  return learner != nullptr && learner->domain().id == domain_id;
}

// Stages the deletion of every member chunk of the domain whose key is not among `written`.
hv::Status delete_stale_members(memory::SubstrateMutableView& view, uint64_t domain_id,
                                const std::unordered_set<std::string>& written) {
  HV_ASSIGN_OR_RETURN(memory::DomainItemSelector items, memory::DomainItemSelector::make(view.model(), domain_id));
  std::vector<std::string> unwritten;
  memory::KeyCallback collect = [&](std::string_view key) {
    if (!written.contains(std::string(key))) unwritten.emplace_back(key);
    return hv::Status::Ok();
  };
  memory::KeyOnlyConsumer consumer(collect);
  HV_TRY(view.scan(items, consumer));
  for (std::string& key : unwritten) {
    if (!holds_member(view, key, domain_id)) continue;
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

  memory::Chunk sentinel =
      pool_chunk(hv::compose_sparkle(pool.model(), pool.member_domain(), hv::Pod(), 1), proto::pack_any(pool.to_proto()));
  HV_TRY(write_chunk(view, sentinel));

  std::unordered_set<std::string> written;
  written.reserve(pool.total() + 1);
  HV_ASSIGN_OR_RETURN(std::string sentinel_key, memory::ItemMemoryKey(view.model(), pool.member_domain().id, 0).marshal());
  written.insert(std::move(sentinel_key));
  for (const std::optional<hv::Learner>& member : pool.members()) {
    if (!member || member->age() == 0) continue;
    HV_TRY(write_chunk(view, pool_chunk(*member, std::nullopt)));
    HV_ASSIGN_OR_RETURN(std::string key,
                        memory::ItemMemoryKey(view.model(), member->domain().id, member->pod().seed).marshal());
    written.insert(std::move(key));
  }
  HV_TRY(delete_stale_members(view, pool.member_domain().id, written));
  return sentinel;
}

}  // namespace morvenal::produce
