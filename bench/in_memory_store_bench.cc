// Writing chunks into the in-memory store and reading postings back, beside a plain std::map doing
// the same inserts and prefix walks in the same run.
//
// A chunk is one item cell (18-byte key, 96-byte value) and the 2^b posting cells of its identity in
// the Id band, staged through a mutable view and committed per chunk, as a producer writes it. The
// posting scan reads the postings of every slot of one stored vector through the index (the access
// pattern of a near-neighbour search). Figures: cells (or postings) per second, and the ratio of the
// store's rate to the std::map rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hv/bit_ops.h"
#include "memory/associative_index.h"
#include "memory/in_memory_substrate.h"
#include "memory/item_memory_key.h"

namespace {

using morvenal::hv::Model;
namespace mem = morvenal::memory;

constexpr int kChunks = 64;

struct ChunkData {
  uint64_t domain, pod;
  std::string item_key;
  std::string value;
  std::vector<uint8_t> offsets;
  std::vector<uint32_t> slots;
  std::vector<std::string> posting_keys;
};

std::vector<ChunkData> make_chunks(Model model, int count) {
  std::mt19937_64 rng(static_cast<uint64_t>(model) * 7919);
  const uint32_t b = morvenal::hv::sparsity_bits(model);
  std::vector<ChunkData> out(count);
  for (ChunkData& c : out) {
    c.domain = rng() | 1;
    c.pod = rng() | 1;
    c.item_key = *mem::ItemMemoryKey(model, c.domain, c.pod).marshal();
    c.value.assign(96, 'v');
    c.offsets.assign(morvenal::hv::offsets_total_byte(model), 0);
    for (uint64_t s = 0; s < morvenal::hv::cardinality(model); s += 4) {
      morvenal::hv::bit_ops::raw_batch_set(model, c.offsets, s, uint32_t(rng()), uint32_t(rng()), uint32_t(rng()),
                                           uint32_t(rng()));
      auto group = morvenal::hv::bit_ops::raw_batch_get(model, c.offsets, s);
      for (int i = 0; i < 4; ++i) c.slots.push_back(group[i] + static_cast<uint32_t>((s + i) << b));
    }
    for (uint32_t slot : c.slots) {
      auto key = mem::IndexCompactEntryKey::make(model, mem::IndexKind::Id, 0, slot, c.domain, c.pod);
      std::string bytes;
      (void)key->marshal_to(bytes);
      c.posting_keys.push_back(bytes);
    }
  }
  return out;
}

const std::vector<ChunkData>& chunks(Model model) {
  static std::map<Model, std::vector<ChunkData>> cache;
  auto it = cache.find(model);
  if (it == cache.end()) it = cache.emplace(model, make_chunks(model, kChunks)).first;
  return it->second;
}

size_t cells_per_round(Model model) { return kChunks * (1 + morvenal::hv::cardinality(model)); }

void write_chunks(mem::InMemorySubstrate& store, const std::vector<ChunkData>& data, Model model) {
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  for (const ChunkData& c : data) {
    (void)mem::associative_index::impress_offsets(view->index(), *view, mem::IndexKind::Id, model, c.offsets, c.domain,
                                                  c.pod);
    (void)view->set(mem::Cell{c.item_key, c.value, 0});
    (void)view->commit();
  }
}

void BM_StoreWriteChunks(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const auto& data = chunks(model);
  for (auto _ : state) {
    auto store = std::move(*mem::InMemorySubstrate::create(model, 1, 2));
    write_chunks(*store, data, model);
    benchmark::DoNotOptimize(store.get());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells_per_round(model)));
}

void BM_MapWriteChunks(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const auto& data = chunks(model);
  for (auto _ : state) {
    std::map<std::string, mem::CellEntry, std::less<>> map;
    for (const ChunkData& c : data) {
      for (const std::string& key : c.posting_keys) map.insert_or_assign(key, mem::CellEntry{std::string(), 0});
      map.insert_or_assign(c.item_key, mem::CellEntry{c.value, 0});
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells_per_round(model)));
}

void BM_StoreScanPostings(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const auto& data = chunks(model);
  auto store = std::move(*mem::InMemorySubstrate::create(model, 1, 2));
  write_chunks(*store, data, model);
  auto view = std::move(*store->new_view(std::nullopt));
  const auto& query = data[0].slots;
  int64_t postings = 0;
  const mem::KeyCallback count = [&](std::string_view key) {
    postings += key.size() == mem::kPostingKeySize;
    return morvenal::hv::Status::Ok();
  };
  for (auto _ : state) {
    (void)view->index()->iterate_slots(*view, mem::IndexKind::Id, query, count);
  }
  state.SetItemsProcessed(postings);
}

void BM_MapScanPostings(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const auto& data = chunks(model);
  std::map<std::string, mem::CellEntry, std::less<>> map;
  for (const ChunkData& c : data) {
    for (const std::string& key : c.posting_keys) map.insert_or_assign(key, mem::CellEntry{std::string(), 0});
    map.insert_or_assign(c.item_key, mem::CellEntry{c.value, 0});
  }
  const auto& query = data[0].posting_keys;
  int64_t postings = 0;
  for (auto _ : state) {
    for (const std::string& key : query) {
      std::string_view prefix(key.data(), mem::kPostingPrefixSize);
      for (auto it = map.lower_bound(prefix); it != map.end() && it->first.starts_with(prefix); ++it) {
        postings += it->first.size() == mem::kPostingKeySize;
      }
    }
  }
  state.SetItemsProcessed(postings);
}

BENCHMARK(BM_StoreWriteChunks)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapWriteChunks)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreScanPostings)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapScanPostings)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then each store figure beside its std::map baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %8s %16s %16s %8s\n", "operation", "model", "store cells/s", "std::map cells/s", "ratio");
    for (const char* op : {"WriteChunks", "ScanPostings"}) {
      for (int m = 1; m <= 3; ++m) {
        const std::string suffix = std::string(op) + "/" + std::to_string(m);
        auto store = rates_.find("BM_Store" + suffix);
        auto map = rates_.find("BM_Map" + suffix);
        if (store == rates_.end() || map == rates_.end()) continue;
        std::printf("%-28s %8d %16.3e %16.3e %8.2f\n", op, m, store->second, map->second, store->second / map->second);
      }
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
