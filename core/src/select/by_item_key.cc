/*
 * Runs `ByItemKey`: which of domain and pod are set decides between a scan of the model's whole
 * item prefix, a read of one exact key, or a wildcard pattern. Every scanned cell goes through a
 * consumer that decodes it into a chunk and calls the selection's visitor. The file also builds
 * the selector's text form and description record.
 */
#include "select/by_item_key.h"

#include "memory/cell_consumer.h"
#include "memory/helpers.h"
#include "memory/item_memory_key.h"
#include "memory/row_column_selector.h"
#include "select/domain_pod_description.h"

namespace morvenal::select {

namespace {

// Decodes each scanned item cell into a chunk and hands it to the running selection's visitor,
// telling whether the cell is the one of the chunk's identity.
class ItemMemoryCellConsumer final : public memory::CellConsumer {
 public:
  ItemMemoryCellConsumer(const Visitor& visitor, hv::Model model) : visitor_(visitor), model_(model) {}

  bool value_needed() const override { return true; }
  hv::Status consume(memory::Cell cell) override { return consume_borrowed(cell.key, cell.value, cell.expiration); }
  hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t) override {
    HV_ASSIGN_OR_RETURN(memory::Chunk chunk, memory::helpers::decode_item_chunk(value));
    SelectorExtra extra{0, 0};
    // The pointer names the local chunk, so it is valid only during the visitor call. It is set
    // only when the cell key is that chunk's own identity key.
    if (memory::helpers::at_identity_key(model_, key, chunk)) extra.read_at_identity = &chunk;
    return visitor_(chunk, &extra);
  }

 private:
  const Visitor& visitor_;
  hv::Model model_;
};

}  // namespace

std::string ByItemKey::fmt() const { return "ByItemKey(" + optional_debug(domain_) + ", " + optional_debug(pod_) + ")"; }

hv::Status ByItemKey::select(memory::SubstrateView& view, const Visitor& visitor) const {
  const hv::Model model = view.model();
  ItemMemoryCellConsumer consumer(visitor, model);
  // With no domain, any pod is ignored. `prefix_for` fails for a model without item keys before
  // anything is read.
  if (!domain_) {
    HV_ASSIGN_OR_RETURN(std::string prefix, memory::ItemMemoryKey::prefix_for(model));
    return view.scan(memory::PrefixSelector(std::move(prefix)), consumer);
  }
  // Domain and pod together name one exact key; a missing cell picks nothing and succeeds.
  if (pod_) {
    HV_ASSIGN_OR_RETURN(std::string key, memory::ItemMemoryKey(model, domain_->id, pod_->seed).marshal());
    return view.scan(memory::SingleCellSelector(std::move(key)), consumer);
  }
  // Pod 0 leaves zero bytes in the key, and the pattern selector lets every 0x00 byte match
  // anything. The pod and any zero bytes of the domain id therefore match every value.
  HV_ASSIGN_OR_RETURN(std::string pattern, memory::ItemMemoryKey(model, domain_->id, 0).marshal());
  return view.scan(memory::PatternSelector(std::move(pattern)), consumer);
}

hv::Result<describe::ChunkSelectorProto> ByItemKey::to_proto() const {
  describe::ChunkSelectorProto record;
  record.hint = describe::selector_hint::kItemMemoryKey;
  auto& key = record.item_memory_key.emplace();
  // `describe_domain` drops id 0, so a default domain and an absent one give the same record.
  if (domain_) key.domain = describe_domain(*domain_);
  if (pod_) key.pod = describe_pod(*pod_);
  return record;
}

}  // namespace morvenal::select
