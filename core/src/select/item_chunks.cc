/*
 * Backs the index-driven selectors. It builds the item-key prefix of an item id and scans the
 * cells under it, decoding each into a chunk. Each chunk is handed to a sink with a flag telling
 * whether its cell is the chunk's identity cell.
 */
#include "select/item_chunks.h"

#include "memory/cell_consumer.h"
#include "memory/helpers.h"
#include "memory/index_compact_entry_key.h"
#include "memory/row_column_selector.h"

namespace morvenal::select {

namespace {

class ItemCellConsumer final : public memory::CellConsumer {
 public:
  ItemCellConsumer(const ChunkSink& take, hv::Model model) : take_(take), model_(model) {}

  bool value_needed() const override { return true; }
  hv::Status consume(memory::Cell cell) override { return consume_borrowed(cell.key, cell.value, cell.expiration); }
  hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t) override {
    HV_ASSIGN_OR_RETURN(memory::Chunk chunk, memory::helpers::decode_item_chunk(value));
    const bool at_identity = memory::helpers::at_identity_key(model_, key, chunk);
    // The chunk is moved into the sink, which then owns it; a decode error stops the scan first.
    return take_(std::move(chunk), at_identity);
  }

 private:
  const ChunkSink& take_;
  hv::Model model_;
};

}  // namespace

std::string item_prefix(std::string_view key_prefix, uint64_t item_id) {
  std::string prefix(key_prefix);
  // The resize appends 8 bytes, which `store_be64` fills big-endian. A 2-byte prefix with id 1
  // ends in seven 0x00 bytes and 0x01, 10 bytes in all.
  prefix.resize(key_prefix.size() + 8);
  memory::store_be64(prefix.data() + key_prefix.size(), item_id);
  return prefix;
}

hv::Status scan_item_chunks(memory::SubstrateView& view, std::string prefix, const ChunkSink& take) {
  ItemCellConsumer consumer(take, view.model());
  return view.scan(memory::PrefixSelector(std::move(prefix)), consumer);
}

}  // namespace morvenal::select
