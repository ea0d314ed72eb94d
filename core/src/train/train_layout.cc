/*
 * Implements the stored layout of a train. A fixed slot order yields the five slot keys, built
 * once and cached; slot lookups turn a slot into its key by its position in that order. The link
 * helpers decide whether a slot value is a link and resolve one through the view's item lookup at
 * the link's domain id and pod seed. The sentinel reader returns whatever is stored at pod seed 0,
 * and only when nothing is there does it stage a new octopus with the identity value in every
 * slot.
 */
#include "train/train_layout.h"

#include <array>

#include "hv/seed128.h"
#include "memory/helpers.h"
#include "produce/write_chunk.h"
#include "rebuild/deserialize.h"
#include "select/chunk_selector.h"
#include "select/domain_pod_description.h"

namespace morvenal::train {

namespace {

// This order fixes the order of `train_keys` and of the values composed for a new sentinel;
// `slot_position` depends on it.
constexpr std::array<Slot, 5> kSlotOrder = {Slot::Payload, Slot::Left, Slot::Right, Slot::ChildrenBegin,
                                            Slot::ChildrenEnd};

size_t slot_position(Slot slot) {
  for (size_t i = 0; i < kSlotOrder.size(); ++i) {
    if (kSlotOrder[i] == slot) return i;
  }
  // Every named Slot appears in the order above, so the loop returns for each of them; any other
  // value falls back to position 0, the PAYLOAD key.
  return 0;
}

}  // namespace

const std::vector<hv::Pod>& train_keys() {
  // The vector is built on the first call only; C++ makes that initialisation happen once even
  // when threads call concurrently.
  static const std::vector<hv::Pod> keys = [] {
    std::vector<hv::Pod> out;
    for (Slot slot : kSlotOrder) out.push_back(hv::Pod::from_prewired(static_cast<int32_t>(slot)));
    return out;
  }();
  return keys;
}

const hv::Pod& slot_key(Slot slot) { return train_keys()[slot_position(slot)]; }

const hv::HyperBinaryKind* slot_value(const hv::Octopus& octopus, Slot slot) {
  return octopus.value_by_key(slot_key(slot));
}

hv::HyperBinaryKind slot_or_identity(const hv::Octopus& octopus, int32_t prewired,
                                     const hv::HyperBinaryKind& default_value) {
  // The key is built from the raw prewired value rather than through `slot_key`, so this works for
  // any prewired value, not just the five slots.
  const hv::HyperBinaryKind* value = octopus.value_by_key(hv::Pod::from_prewired(prewired));
  return value ? *value : default_value;
}

hv::HyperBinaryKind identity_value(hv::Model model) { return hv::HyperBinaryKind(hv::Sparkle::identity(model)); }

const hv::Sparkle* as_link(const hv::HyperBinaryKind& value) {
  const hv::Sparkle* sparkle = value.get_if<hv::Sparkle>();
  if (sparkle == nullptr) return nullptr;
  // Without a recipe the core is already there, so asking for it composes nothing.
  if (sparkle->is_identity_form() && sparkle->is_identity()) return nullptr;
  return sparkle;
}

hv::Result<memory::Chunk> follow_link(memory::SubstrateView& view, const hv::Sparkle& link) {
  return memory::helpers::chunk_if_item_exists(view, link.domain().id, link.pod().seed);
}

std::string place_text(uint64_t domain_id, uint64_t pod_seed) {
  return select::hex64(domain_id) + "/" + select::hex64(pod_seed);
}

hv::Result<memory::Chunk> read_or_init_sentinel(memory::SubstrateMutableView& view, const hv::Domain& domain,
                                                hv::Model model) {
  auto stored = memory::helpers::chunk_if_item_exists(view, domain.id, 0);
  // A stored chunk of any kind, and any read error other than NotFound, goes straight back; only
  // absence leads to creating a sentinel.
  if (stored.ok() || stored.error().code != hv::Code::NotFound) return stored;
  const hv::HyperBinaryKind identity = identity_value(model);
  std::vector<hv::HyperBinaryKind> values(kSlotOrder.size(), identity);
  memory::Chunk sentinel(hv::HyperBinaryKind(
      hv::compose_octopus(model, hv::Seed128{domain, hv::Pod{}}, train_keys(), std::move(values), 1)));
  HV_TRY(produce::write_chunk(view, sentinel));
  return sentinel;
}

hv::Result<hv::HyperBinaryKind> resolve_optional_chunk_id(memory::SubstrateView& view,
                                                          const describe::SelectorDescription& description,
                                                          const hv::HyperBinaryKind& default_value) {
  // With no description, the default comes back without reading the view.
  if (!description) return default_value;
  HV_ASSIGN_OR_RETURN(select::ChunkSelectorPtr selector, describe::deserialize::to_chunk_selector(*description));
  HV_ASSIGN_OR_RETURN(select::Picked picked, select::first_picked(view, *selector));
  // Only the first pick counts, and its id becomes the value.
  return hv::HyperBinaryKind(picked.chunk.id());
}

}  // namespace morvenal::train
