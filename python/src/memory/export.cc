// `export(source, dest)`: a raw copy of every live cell of an in-memory store into an embedded
// store, committed at once.
#include "bind/callable.h"
#include "memory/memory_module.h"
#include "memory/row_column_selector.h"
#include "memory/store.h"

namespace morvenal::py {
namespace {

// Collects each delivered cell's key and value.
class CellCollector final : public memory::CellConsumer {
 public:
  bool value_needed() const override { return true; }
  hv::Status consume(memory::Cell cell) override {
    cells.push_back(memory::Cell{std::move(cell.key), std::move(cell.value), 0});
    return hv::Status::Ok();
  }
  hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t) override {
    cells.push_back(memory::Cell{std::string(key), std::string(value), 0});
    return hv::Status::Ok();
  }
  std::vector<memory::Cell> cells;
};

// Stores of different models lay their keys under different letters: the destination could never
// find what was copied, so such an export is refused before anything is read or written.
uint64_t export_store(const InMemoryStore& source, const EmbeddedStore& dest) {
  if (source.model != dest.model) {
    bind::raise_value_error("export: source model " + std::to_string(static_cast<int>(source.model)) +
                            " differs from destination model " + std::to_string(static_cast<int>(dest.model)));
  }
  CellCollector collector;
  {
    auto view = bind::mem_value(source.substrate->new_view(std::nullopt));
    bind::mem_check(view->scan(memory::PrefixSelector(""), collector));
  }
  const uint64_t count = collector.cells.size();
  auto view = bind::mem_value(dest.substrate->new_mutable_view(std::nullopt));
  for (memory::Cell& cell : collector.cells) bind::mem_check(view->set(std::move(cell)));
  bind::mem_check(view->commit());
  return count;
}

const bind::CatalogEntry kExportFunction{
    memory_catalog(),
    {
        bind::function<&export_store>(
            "export(source, dest)\n--\n\n"
            "Copy every live cell of an InMemory store (chunks, index postings, raw cells) into an\n"
            "Embedded store of the same model, in one commit, and return the number of cells copied.\n"
            "Expirations are not carried over; the destination's name registry is not updated; cells\n"
            "under other keys stay."),
    },
};

}  // namespace
}  // namespace morvenal::py
