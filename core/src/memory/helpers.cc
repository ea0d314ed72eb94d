/*
 * Reads item cells through a view. Each reader builds the item key from the view's model, a domain
 * id and a pod seed, reads once, and decodes the value into a Chunk. `at_identity_key` lets a
 * caller skip that read when a chunk already came from its own identity's key.
 */
#include "memory/helpers.h"

#include "memory/item_memory_key.h"
#include "proto/codec.h"

namespace morvenal::memory::helpers {

hv::HvError not_found() { return hv::HvError(hv::Code::NotFound, "item not found"); }

hv::Result<bool> item_exists(SubstrateView& view, const hv::Domain& domain, const hv::Pod& pod) {
  auto key = ItemMemoryKey(view.model(), domain.id, pod.seed).marshal();
  // A key that cannot be built can hold no cell, so the answer is false rather than a failure.
  if (!key.ok()) return false;
  return view.key_exists(*key);
}

hv::Result<Chunk> decode_item_chunk(std::string_view value) {
  auto message = proto::decode<proto::Chunk>(value);
  if (!message.ok()) return hv::HvError(hv::Code::FailedPrecondition, "proto decode: " + message.error().message);
  return Chunk::from_proto(*message);
}

hv::Result<Chunk> chunk_if_item_exists(SubstrateView& view, uint64_t domain_id, uint64_t pod_seed) {
  HV_ASSIGN_OR_RETURN(std::string key, ItemMemoryKey(view.model(), domain_id, pod_seed).marshal());
  // One read: where `get` answers nothing, `key_exists` answers false.
  HV_ASSIGN_OR_RETURN(std::optional<std::string> value, view.get(key));
  // An absent cell fails with NotFound here, where `item_exists` would answer false.
  if (!value) return not_found();
  return decode_item_chunk(*value);
}

hv::Result<Chunk> chunk_if_exists(SubstrateView& view, const hv::Sparkle& id) {
  return chunk_if_item_exists(view, id.domain().id, id.pod().seed);
}

bool at_identity_key(hv::Model model, std::string_view key, const Chunk& chunk) {
  // Kept per thread, so repeated comparisons on one thread can reuse the same buffer for the
  // marshalled key.
  thread_local std::string identity_key;
  return ItemMemoryKey(model, chunk.code.domain().id, chunk.code.pod().seed).marshal_to(identity_key).ok() &&
         identity_key == key;
}

hv::Result<Chunk> chunk_at_identity(SubstrateView& view, Chunk read, std::string_view read_key) {
  if (at_identity_key(view.model(), read_key, read)) return read;
  return chunk_if_exists(view, read.id());
}

}  // namespace morvenal::memory::helpers
