// The store operations of the Python memory API done straight through the C++ API, as the
// baseline of bench/py_memory_api.py (which runs this program and puts both figures side by side).
//
// Each benchmark is one operation on one store holding 64 chunks: put (index the identity, stage
// the encoded chunk, commit), get (the chunk at a domain and pod given by name, read again at its
// identity, as a message), exists (by name), and a prefix scan over the 64 item cells. Stores: in-memory and embedded
// (compaction interval 600 s, as the Python default). The Python script passes the same data.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "hv/hyper_binary_kind.h"
#include "hv/sparkle.h"
#include "memory/associative_index.h"
#include "memory/chunk.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/helpers.h"
#include "memory/in_memory_substrate.h"
#include "memory/row_column_selector.h"
#include "produce/write_chunk.h"

namespace {

namespace hv = morvenal::hv;
namespace mem = morvenal::memory;

constexpr int kStored = 64;
constexpr hv::Model kModel = hv::Model::Model64k8bit;

// A directory removed with the benchmark.
struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvenal-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct Store {
  Scratch dir;
  std::unique_ptr<mem::Substrate> substrate;
};

std::unique_ptr<Store> open_store(bool embedded) {
  auto store = std::make_unique<Store>();
  if (embedded) {
    store->substrate = std::move(*mem::embedded::create_with(store->dir.path + "/db", 1, 0, 0, 0, 0, 600));
  } else {
    store->substrate = std::move(*mem::InMemorySubstrate::create(kModel, 0, 0));
  }
  return store;
}

hv::Sparkle code_at(int i) {
  return hv::Sparkle::make(kModel, hv::Domain::from_name("bench"), hv::Pod::from_word("p" + std::to_string(i)));
}

// What the Python `put` does below the binding: index the identity, stage the item, commit.
void put(mem::Substrate& store, const hv::HyperBinaryKind& code) {
  mem::Chunk chunk(code);
  chunk.note = "note";
  const hv::Sparkle id = hv::Sparkle::make(kModel, code.domain(), code.pod());
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  (void)mem::associative_index::impress_index(store.index(), *view, mem::IndexKind::Id, hv::HyperBinaryKind(id), id);
  (void)morvenal::produce::write_chunk(*view, chunk);
  (void)view->commit();
}

void fill(mem::Substrate& store) {
  for (int i = 0; i < kStored; ++i) put(store, hv::HyperBinaryKind(code_at(i)));
}

// The store of the benchmark's argument, holding the 64 chunks.
std::unique_ptr<Store> filled_store(const benchmark::State& state) {
  auto store = open_store(state.range(0) != 0);
  fill(*store->substrate);
  return store;
}

void BM_put(benchmark::State& state) {
  auto store = filled_store(state);
  const hv::HyperBinaryKind code(code_at(0));
  for (auto _ : state) put(*store->substrate, code);
}

void BM_get(benchmark::State& state) {
  auto store = filled_store(state);
  for (auto _ : state) {
    const hv::Domain domain = hv::Domain::from_name("bench");
    const hv::Pod pod = hv::Pod::from_word("p7");
    auto view = std::move(*store->substrate->new_view(std::nullopt));
    auto picked = mem::helpers::chunk_if_item_exists(*view, domain.id, pod.seed);
    auto stored = mem::helpers::chunk_if_exists(*view, picked->id());
    benchmark::DoNotOptimize(stored->to_proto());
  }
}

void BM_exists(benchmark::State& state) {
  auto store = filled_store(state);
  for (auto _ : state) {
    const hv::Domain domain = hv::Domain::from_name("bench");
    const hv::Pod pod = hv::Pod::from_word("p7");
    auto view = std::move(*store->substrate->new_view(std::nullopt));
    benchmark::DoNotOptimize(mem::helpers::item_exists(*view, domain, pod).value());
  }
}

// Collects keys and values, as the Python view's scan_prefix does.
class Collector final : public mem::CellConsumer {
 public:
  bool value_needed() const override { return true; }
  hv::Status consume(mem::Cell cell) override {
    cells.emplace_back(std::move(cell.key), std::move(cell.value));
    return hv::Status::Ok();
  }
  hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t) override {
    cells.emplace_back(std::string(key), std::string(value));
    return hv::Status::Ok();
  }
  std::vector<std::pair<std::string, std::string>> cells;
};

void BM_scan_prefix(benchmark::State& state) {
  auto store = filled_store(state);
  auto view = std::move(*store->substrate->new_view(std::nullopt));
  for (auto _ : state) {
    Collector collector;
    (void)view->scan(mem::PrefixSelector("8m"), collector);
    benchmark::DoNotOptimize(collector.cells.data());
  }
}

// Argument: 0 in-memory store, 1 embedded store.
BENCHMARK(BM_put)->Arg(0)->Arg(1);
BENCHMARK(BM_get)->Arg(0)->Arg(1);
BENCHMARK(BM_exists)->Arg(0)->Arg(1);
BENCHMARK(BM_scan_prefix)->Arg(0)->Arg(1);

}  // namespace
