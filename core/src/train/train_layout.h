// The stored form of a train: an ordered chain of carriages kept as linked chunks in one domain,
// the train's domain, with a sentinel at the domain's default pod.
//
// Carriages and the sentinel are item chunks whose code is an Octopus over the five slot keys
// (`train_keys`): PAYLOAD, LEFT, RIGHT, CHILDREN_BEGIN, CHILDREN_END. A slot value is a link when it
// is a composed Sparkle; it names the chunk stored under the item key of the Sparkle's domain id and
// pod seed. Every other value means "no link": the identity value written where there is no link
// (an identity Sparkle, which reads back from storage as a plain identity vector), or any value that
// is not a Sparkle.
//
// A carriage's LEFT and RIGHT link its neighbours (none outward at the two ends); the sentinel's
// LEFT links the leftmost carriage and its RIGHT the rightmost. A carriage in reference mode links
// its payload chunk from PAYLOAD and carries no chunk payload; one in inline mode holds the identity
// value in PAYLOAD and the payload message in the chunk's own payload field.
//
// Nothing here locks, indexes or commits: reads and writes go through the caller's view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/hv_error.h"
#include "describe/chunk_selector_proto.h"
#include "hv/domain.h"
#include "hv/hyper_binary_kind.h"
#include "hv/model.h"
#include "hv/octopus.h"
#include "hv/pod.h"
#include "hv/sparkle.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"
#include "proto/enums.h"

namespace morvenal::train {

// The five slots, by the prewired value of their key.
enum class Slot : int32_t {
  Payload = static_cast<int32_t>(proto::Prewired::Payload),
  Left = static_cast<int32_t>(proto::Prewired::Left),
  Right = static_cast<int32_t>(proto::Prewired::Right),
  ChildrenBegin = static_cast<int32_t>(proto::Prewired::ChildrenBegin),
  ChildrenEnd = static_cast<int32_t>(proto::Prewired::ChildrenEnd),
};

// The five slot keys in slot order (PAYLOAD, LEFT, RIGHT, CHILDREN_BEGIN, CHILDREN_END), each
// `Pod::from_prewired` of its value. The same for every train.
const std::vector<hv::Pod>& train_keys();

// The key of one slot.
const hv::Pod& slot_key(Slot slot);

// The slot's value: the value of the first key whose seed equals the slot key's seed; nothing when
// the octopus lacks the slot.
const hv::HyperBinaryKind* slot_value(const hv::Octopus& octopus, Slot slot);

// A copy of the value of the slot of that prewired value, or of `default_value` when the octopus
// has no such key.
hv::HyperBinaryKind slot_or_identity(const hv::Octopus& octopus, int32_t prewired,
                                     const hv::HyperBinaryKind& default_value);

// The value written where there is no link: the identity Sparkle of the model (default domain and
// pod, exponent 1, no offsets).
hv::HyperBinaryKind identity_value(hv::Model model);

// The link a slot value holds, or nothing. Decided without composing the vector: a Sparkle with a
// recipe is a link, and one without a recipe is a link only if its vector is not the identity.
const hv::Sparkle* as_link(const hv::HyperBinaryKind& value);

// Link resolution: the chunk stored at the link's domain id and pod seed; a missing one fails with
// NotFound "item not found".
hv::Result<memory::Chunk> follow_link(memory::SubstrateView& view, const hv::Sparkle& link);

// "0x{domain id}/0x{pod seed}", each as 16 lower-case hexadecimal digits: the place of a chunk in
// the train texts.
std::string place_text(uint64_t domain_id, uint64_t pod_seed);

// The sentinel of the domain: the stored (or staged) chunk at (domain id, pod seed 0), returned
// unchanged whatever its kind. Absent: a new sentinel (an Octopus at (domain, default pod) with the
// identity value of `model` in all five slots, empty note, no extra or payload, both flags false) is
// staged with `producers::write_chunk` and returned. Errors of the read (other than NotFound) and of
// the write are returned unchanged.
hv::Result<memory::Chunk> read_or_init_sentinel(memory::SubstrateMutableView& view, const hv::Domain& domain,
                                                hv::Model model);

// The id Sparkle of the chunk that the described selector picks first, or a copy of
// `default_value` when there is no description. The errors of rebuilding the selector and of the
// pick (NotFound "nothing picked" when it picks nothing) are returned unchanged.
hv::Result<hv::HyperBinaryKind> resolve_optional_chunk_id(memory::SubstrateView& view,
                                                          const describe::SelectorDescription& description,
                                                          const hv::HyperBinaryKind& default_value);

}  // namespace morvenal::train
