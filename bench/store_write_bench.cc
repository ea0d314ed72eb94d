// Writing model-1 terminal chunks into a store, beside the write floor (store_write_floor.h) run
// on the same chunks in the same iteration.
//
// A chunk is what `new_terminal("bench", "p{i}")` writes: one item cell and the 256 Id-band
// postings of its identity. Modes: one commit per chunk (`Memory::set`, as `mem_set`) or
// `per_commit` chunks produced into one mutable view, then committed. Each run fills a fresh store
// with `chunks` chunks, once. Counters: store_us and floor_us (thread CPU time) per chunk, x_floor (store / floor),
// and for the in-memory store the resident bytes added per chunk while it was filled.
//
// The embedded engine's background threads are not in the thread CPU time.
//
// Args: store (0 in memory, 1 embedded), chunks, per_commit.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/store_write_floor.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/in_memory_substrate.h"
#include "memory_facade/memory.h"
#include "produce/terminal_producer.h"
#include "tests/cpp/temp_dir.h"

namespace {

namespace hv = morvenal::hv;
namespace mem = morvenal::memory;
namespace produce = morvenal::produce;
using morvenal::bench::bench_chunks;
using morvenal::bench::floor_us_per_chunk;
using morvenal::bench::resident_bytes;
using morvenal::bench::thread_cpu_us;

constexpr hv::Model kModel = hv::Model::Model64k8bit;

std::vector<std::unique_ptr<produce::TerminalProducer>> producers(int count) {
  std::vector<std::unique_ptr<produce::TerminalProducer>> out;
  const hv::Domain domain = hv::Domain::from_name("bench");
  for (int i = 0; i < count; ++i) {
    out.push_back(produce::new_terminal(domain, hv::Pod::from_word("p" + std::to_string(i)), {}));
  }
  return out;
}

void BM_StoreWrite(benchmark::State& state) {
  const bool embedded = state.range(0) == 1;
  const int chunks = static_cast<int>(state.range(1));
  const int per_commit = static_cast<int>(state.range(2));
  const auto ps = producers(chunks);
  const auto floor_chunks = bench_chunks(kModel, chunks);
  double store_us = 0, floor_us = 0, bytes = 0;
  for (auto _ : state) {
    morvenal::testing::TempDir dir;
    std::unique_ptr<mem::Substrate> store;
    if (embedded) {
      store = std::move(*mem::embedded::create_with(dir.sub("db"), static_cast<int32_t>(kModel), 1, 2, 0, 0, 0));
    } else {
      store = std::move(*mem::InMemorySubstrate::create(kModel, 1, 2));
    }
    malloc_trim(0);
    const size_t rss_before = resident_bytes();
    const double start = thread_cpu_us();
    if (per_commit == 1) {
      for (const auto& p : ps) (void)mem::memory_set(*store, *p);
    } else {
      for (int done = 0; done < chunks;) {
        auto view = std::move(*store->new_mutable_view(std::nullopt));
        for (int i = 0; i < per_commit && done < chunks; ++i, ++done) {
          (void)ps[size_t(done)]->produce(*view, store->index());
        }
        (void)view->commit();
      }
    }
    store_us += (thread_cpu_us() - start) / chunks;
    bytes += double(resident_bytes() - rss_before) / chunks;
    store.reset();
    floor_us += floor_us_per_chunk(kModel, floor_chunks);
  }
  const double n = double(state.iterations());
  state.counters["store_us"] = store_us / n;
  state.counters["floor_us"] = floor_us / n;
  state.counters["x_floor"] = store_us / floor_us;
  if (!embedded) state.counters["bytes_per_chunk"] = bytes / n;
}
BENCHMARK(BM_StoreWrite)
    ->ArgNames({"store", "chunks", "per_commit"})
    ->Args({0, 20000, 1})
    ->Args({0, 20000, 1000})
    ->Args({0, 20000, 4000})
    ->Args({0, 100000, 1})
    ->Args({0, 100000, 1000})
    ->Args({1, 20000, 1})
    ->Args({1, 20000, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
