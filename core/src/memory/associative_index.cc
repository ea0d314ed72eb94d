/*
 * Gives AssociativeIndex its loop-based defaults and turns vectors into posting slots.
 * impress_slots and iterate_slots call impress or iterate once per slot, in list order, and stop
 * at the first error. count_items builds on iterate_slots, tallying the item of each key it sees.
 * impress_index composes a vector's core and passes its packed offsets to impress_offsets.
 * impress_offsets turns each segment's offset into an absolute bit position and stages them all
 * with one impress_slots call.
 */
#include "memory/associative_index.h"

#include "hv/bit_ops.h"

namespace morvenal::memory {

hv::Status AssociativeIndex::iterate_slots(SubstrateView& view, IndexKind band, std::span<const uint32_t> slots,
                                           const KeyCallback& callback) {
  for (uint32_t slot : slots) HV_TRY(iterate(view, band, slot, callback));
  return hv::Status::Ok();
}

hv::Status AssociativeIndex::impress_slots(SubstrateMutableView& view, IndexKind band, std::span<const uint32_t> slots,
                                          uint64_t domain_id, uint64_t pod_seed) {
  for (uint32_t slot : slots) HV_TRY(impress(view, band, slot, domain_id, pod_seed));
  return hv::Status::Ok();
}

hv::Result<std::vector<ItemCount>> AssociativeIndex::count_items(SubstrateView& view, IndexKind band,
                                                                 std::span<const uint32_t> slots, uint32_t floor) {
  ItemTally tally;
  const KeyCallback add = [&](std::string_view key) {
    // Keys too short to name an item are skipped instead of failing the count.
    if (auto item = posting_key_item(key)) tally.add(*item);
    return hv::Status::Ok();
  };
  // Each listed slot is scanned with the same callback, so a slot listed twice adds its items
  // twice.
  HV_TRY(iterate_slots(view, band, slots, add));
  std::vector<ItemCount> out;
  tally.collect(floor, out);
  return out;
}

hv::Status iterate_postings(SubstrateView& view, hv::Model model, IndexKind band, uint32_t realm, uint32_t slot,
                            const KeyCallback& callback) {
  HV_ASSIGN_OR_RETURN(std::string prefix, posting_prefix(model, band, realm, slot));
  KeyOnlyConsumer consumer(callback);
  // Only keys reach the callback; the consumer never reads values.
  return view.scan(PrefixSelector(std::move(prefix)), consumer);
}

namespace associative_index {

hv::Status impress_index(AssociativeIndex* index, SubstrateMutableView& view, IndexKind band,
                         const hv::HyperBinary& vector, const hv::Sparkle& id) {
  // Without an index, no core is composed.
  if (index == nullptr) return hv::Status::Ok();
  const hv::Model model = vector.model();
  (void)hv::sparsity_bits(model);  // model 0 stops before anything is composed
  const hv::HvCore core = vector.core();
  return impress_offsets(index, view, band, model, core.offsets().bytes(), id.domain().id, id.pod().seed);
}

hv::Status impress_offsets(AssociativeIndex* index, SubstrateMutableView& view, IndexKind band, hv::Model model,
                           std::span<const uint8_t> packed_offsets, uint64_t domain_id, uint64_t pod_seed) {
  if (index == nullptr) return hv::Status::Ok();
  const uint32_t b = hv::sparsity_bits(model);  // stops on model 0
  const uint64_t segments = hv::cardinality(model);
  std::vector<uint32_t> slots;
  slots.reserve(segments);
  for (uint64_t s = 0; s < segments; s += 4) {
    const hv::bit_ops::Group group = hv::bit_ops::raw_batch_get(model, packed_offsets, s);
    // slot = offset + segment × 2^b. With b = 8, segment 3 at offset 17 gives 17 + 768 = 785.
    // There is one slot per segment, in segment order.
    for (uint64_t i = 0; i < 4; ++i) slots.push_back(group[i] + static_cast<uint32_t>((s + i) << b));
  }
  return index->impress_slots(view, band, slots, domain_id, pod_seed);
}

}  // namespace associative_index

}  // namespace morvenal::memory
