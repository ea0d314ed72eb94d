/*
 * Finds the stored chunk whose identity best matches a vector by counting, for each stored
 * identity, how many of the vector's ON-bit positions it shares in the id band. Every position of
 * the vector becomes an index slot. The last eight bytes of each posting key are read as a
 * big-endian id. The ids with the top count are then looked up by prefix in item memory and
 * decoded, and one of them is picked.
 */
#include "lisp/src/nearest_id.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "hv/bit_ops.h"
#include "memory/associative_index.h"
#include "memory/item_memory_key.h"
#include "memory/row_column_selector.h"
#include "proto/codec.h"

namespace morvenal::lisp {

namespace {

constexpr uint32_t kFloor = 8;

// Keeps a copy of every scanned cell's value; both consume paths end in the same copy.
class CollectValues final : public memory::CellConsumer {
 public:
  bool value_needed() const override { return true; }
  hv::Status consume(memory::Cell cell) override { return consume_borrowed(cell.key, cell.value, 0); }
  hv::Status consume_borrowed(std::string_view, std::string_view value, int64_t) override {
    values.emplace_back(value);
    return hv::Status::Ok();
  }
  std::vector<std::string> values;
};

// Folds bytes most-significant first, e.g. 00 00 00 00 00 00 01 02 gives 258.
uint64_t read_be64(std::string_view bytes) {
  uint64_t v = 0;
  for (unsigned char c : bytes) v = (v << 8) | c;
  return v;
}

}  // namespace

hv::Result<memory::Chunk> nearest_by_id(memory::SubstrateView& view, const hv::HyperBinary& vector) {
  memory::AssociativeIndex* index = view.index();
  if (index == nullptr) return hv::HvError(hv::Code::FailedPrecondition, "no index");
  const hv::Model model = view.model();
  HV_ASSIGN_OR_RETURN(std::string prefix, memory::ItemMemoryKey::prefix_for(model));
  const hv::HvCore core = vector.core();
  const uint32_t b = hv::sparsity_bits(vector.model());
  std::vector<uint32_t> slots;
  // Each step reads four positions at once; position p of segment s+i becomes p + ((s+i) << b), so
  // each segment has its own slot range, e.g. with b = 6, position 5 of segment 3 becomes 197.
  for (uint64_t s = 0; s < hv::cardinality(vector.model()); s += 4) {
    const hv::bit_ops::Group group = hv::bit_ops::raw_batch_get(vector.model(), core.offsets().bytes(), s);
    for (uint64_t i = 0; i < 4; ++i) slots.push_back(group[i] + static_cast<uint32_t>((s + i) << b));
  }
  std::unordered_map<uint64_t, uint32_t> counts;
  HV_TRY(index->iterate_slots(view, memory::IndexKind::Id, slots, [&](std::string_view key) {
    // Keys shorter than ten bytes are skipped; each other posting adds one to the count of the id
    // held in its last eight bytes.
    if (key.size() >= 10) ++counts[read_be64(key.substr(key.size() - 8))];
    return hv::Status::Ok();
  }));
  uint32_t best = 0;
  for (const auto& [id, count] : counts) best = std::max(best, count);
  if (best < kFloor) return hv::HvError(hv::Code::NotFound, "nothing picked");
  // Several ids can tie at the best count and one id can have several cells under its prefix, so
  // all of them are decoded and compared.
  std::optional<memory::Chunk> pick;
  for (const auto& [id, count] : counts) {
    if (count != best) continue;
    std::string item_prefix = prefix;
    // Appends the id big-endian, the same byte order read_be64 reads, so the prefix selects that
    // identity's item cells.
    for (int shift = 56; shift >= 0; shift -= 8) item_prefix.push_back(static_cast<char>(id >> shift));
    CollectValues values;
    HV_TRY(view.scan(memory::PrefixSelector(item_prefix), values));
    for (const std::string& value : values.values) {
      auto message = proto::decode<proto::Chunk>(value);
      if (!message.ok()) return hv::HvError(hv::Code::FailedPrecondition, "proto decode: " + message.error().message);
      HV_ASSIGN_OR_RETURN(memory::Chunk chunk, memory::Chunk::from_proto(*message));
      auto order = [](const memory::Chunk& c) { return std::pair(c.code.domain().id, c.code.pod().seed); };
      if (!pick || order(chunk) < order(*pick)) pick = std::move(chunk);
    }
  }
  // Reached when no top-count id has any item cell under its prefix.
  if (!pick) return hv::HvError(hv::Code::NotFound, "nothing picked");
  return std::move(*pick);
}

}  // namespace morvenal::lisp
