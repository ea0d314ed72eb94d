#include "produce/learner_pool_producer.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hv/rng.h"
#include "hv/sparkle.h"
#include "memory/domain_item_selector.h"
#include "memory/helpers.h"
#include "memory/item_memory_key.h"
#include "memory/key_only_consumer.h"
#include "produce/learner_pool_loading.h"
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

hv::Result<std::string> item_key(memory::SubstrateView& view, const hv::Domain& domain, const hv::Pod& pod) {
  return memory::ItemMemoryKey(view.model(), domain.id, pod.seed).marshal();
}

// The pool whose sentinel is stored at the member domain's place before the flush stages its own:
// the pool an earlier flush saved there, without members. Nothing when no sentinel is stored, and
// nothing either when the stored value does not describe a pool of this member domain (it does not
// read back as a chunk, carries no pool metadata, or its metadata names another member domain, an
// unknown model or an unknown generator): such a value tells no roster, so no stored member is
// known to be the pool's. A read the store cannot answer fails.
hv::Result<std::optional<hv::LearnerPool>> earlier_pool(memory::SubstrateView& view, const hv::Domain& member_domain) {
  HV_ASSIGN_OR_RETURN(const std::string key, item_key(view, member_domain, hv::Pod()));
  HV_ASSIGN_OR_RETURN(const std::optional<std::string> value, view.get(key));
  if (!value) return std::optional<hv::LearnerPool>();
  auto sentinel = memory::helpers::decode_item_chunk(*value);
  if (!sentinel.ok()) return std::optional<hv::LearnerPool>();
  auto pool = learner_pool::sentinel_pool(*sentinel);
  if (!pool.ok() || pool->member_domain().id != member_domain.id) return std::optional<hv::LearnerPool>();
  return std::optional<hv::LearnerPool>(std::move(pool).value());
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

// Of the candidate keys (items of the roster's member domain, as the domain's listing gives them),
// those at a place of the roster (the member domain and the first `total` pod seeds its generator
// draws), in their own order. A place and a key of the domain are one cell when the pod seed the
// key keeps is the one the place's key would keep, so the roster is walked as numbers, without
// being kept, and only until every candidate is found.
std::vector<std::string> at_roster_places(const hv::LearnerPool& roster, std::vector<std::string> candidates) {
  std::unordered_map<uint64_t, size_t> unfound;  // the pod seed a candidate keeps -> its position
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (auto key = memory::ItemMemoryKey::unmarshal(candidates[i])) unfound.emplace(key->kept_pod_seed(), i);
  }
  std::vector<bool> found(candidates.size(), false);
  const uint64_t domain_id = roster.member_domain().id;
  hv::Rng seeds = roster.roster_rng();
  for (uint32_t i = 0; i < roster.total() && !unfound.empty(); ++i) {
    const uint64_t kept = memory::ItemMemoryKey(roster.model(), domain_id, seeds.uint64()).kept_pod_seed();
    if (auto it = unfound.find(kept); it != unfound.end()) {
      found[it->second] = true;
      unfound.erase(it);
    }
  }
  std::vector<std::string> placed;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (found[i]) placed.push_back(std::move(candidates[i]));
  }
  return placed;
}

// The keys of the earlier pool's members that the flush does not write, found before it stages
// anything, in key order: of the domain's items (one scan), those the flush does not write, at a
// place of the earlier roster, that hold a member chunk. Only those places are read; no earlier
// pool, no key.
hv::Result<std::vector<std::string>> stale_member_keys(memory::SubstrateView& view, const hv::LearnerPool& pool,
                                                       const std::optional<hv::LearnerPool>& earlier) {
  std::vector<std::string> stale;
  if (!earlier) return stale;
  const uint64_t domain_id = earlier->member_domain().id;
  HV_ASSIGN_OR_RETURN(std::vector<std::string> stored, domain_item_keys(view, domain_id));
  std::unordered_set<std::string> written;
  HV_ASSIGN_OR_RETURN(std::string sentinel_key, item_key(view, pool.member_domain(), hv::Pod()));
  written.insert(std::move(sentinel_key));
  for (const std::optional<hv::Learner>& member : pool.members()) {
    if (!member || member->age() == 0) continue;
    HV_ASSIGN_OR_RETURN(std::string key, item_key(view, member->domain(), member->pod()));
    written.insert(std::move(key));
  }
  std::erase_if(stored, [&](const std::string& key) { return written.contains(key); });
  if (stored.empty()) return stale;  // the usual case: nothing else is stored in the domain
  for (std::string& key : at_roster_places(*earlier, std::move(stored))) {
    HV_ASSIGN_OR_RETURN(const bool member, holds_member(view, key, domain_id));
    if (member) stale.push_back(std::move(key));
  }
  return stale;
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

  // What the earlier flush left and this one does not write, read before anything is staged (this
  // flush's sentinel replaces the one that tells the earlier roster).
  HV_ASSIGN_OR_RETURN(const std::optional<hv::LearnerPool> earlier, earlier_pool(view, pool.member_domain()));
  HV_ASSIGN_OR_RETURN(std::vector<std::string> stale, stale_member_keys(view, pool, earlier));

  memory::Chunk sentinel =
      pool_chunk(hv::compose_sparkle(pool.model(), pool.member_domain(), hv::Pod(), 1), proto::pack_any(pool.to_proto()));
  HV_TRY(write_chunk(view, sentinel));
  for (const std::optional<hv::Learner>& member : pool.members()) {
    if (member && member->age() != 0) HV_TRY(write_chunk(view, pool_chunk(*member, std::nullopt)));
  }
  for (std::string& key : stale) HV_TRY(view.del(memory::SingleCellSelector(std::move(key))));
  return sentinel;
}

}  // namespace morvenal::produce
