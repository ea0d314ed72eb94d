// One near-neighbour query (one attractor chunk: the identity Sparkle of a stored item) over N
// stored items, beside a baseline that counts the same postings held in plain per-slot arrays of
// 64-bit item numbers with a dense counter array, in the same run.
//
// The store side runs the whole selector: attractor, positions, counting, levels, reading and
// decoding the delivered chunks, the visitor. The baseline gets the positions ready-made and
// counts, picks the items at or above the floor and sorts them by count.
//
// Stores: the in-memory store (model 1 at N = 10^4, 10^5, 10^6; model 2 at 10^5) and the embedded
// store (model 1 at 10^4 and 10^5, with a warm posting cache and with the cache emptied before
// every query; at 10^4 also reopened once after filling, so that its postings are read from table
// files, with the cache emptied before every query). Counters: store_us and baseline_us per query, slowdown (store / baseline), hits
// per query, and for the in-memory store the resident bytes added per stored posting while it was
// filled (bytes_per_posting; baseline_bytes_per_posting for the arrays).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/sparkle.h"
#include "memory/associative_index.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/in_memory_substrate.h"
#include "produce/write_chunk.h"
#include "select/near_neighbor_search.h"
#include "select/with_sparkle.h"
#include "bench/store_write_floor.h"
#include "tests/cpp/temp_dir.h"

namespace {

using morvenal::hv::Model;
namespace hv = morvenal::hv;
namespace mem = morvenal::memory;
namespace sel = morvenal::select;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFloor = 8;
constexpr int kBatch = 250;  // items per commit while filling

using morvenal::bench::positions_of;
using morvenal::bench::resident_bytes;

// The postings of every item by slot, as plain arrays of item numbers.
struct Baseline {
  std::vector<std::vector<uint64_t>> slots;
  size_t items = 0;

  size_t bytes() const {
    size_t n = slots.capacity() * sizeof(std::vector<uint64_t>);
    for (const auto& s : slots) n += s.capacity() * sizeof(uint64_t);
    return n;
  }
  // The items at or above the floor, by count descending, then number.
  size_t query(const std::vector<uint32_t>& positions) const {
    std::vector<uint32_t> counts(items);
    for (uint32_t p : positions) {
      for (uint64_t id : slots[p]) ++counts[id];
    }
    std::vector<std::pair<uint32_t, uint64_t>> hits;
    for (uint64_t id = 0; id < counts.size(); ++id) {
      if (counts[id] >= kFloor) hits.emplace_back(counts[id], id);
    }
    std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) {
      return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    return hits.size();
  }
};

// A filled store, the same postings as a baseline, and the identities of a few stored items.
struct Fixture {
  std::unique_ptr<morvenal::testing::TempDir> dir;
  std::unique_ptr<mem::Substrate> store;
  mem::embedded::EmbeddedSubstrate* embedded = nullptr;
  Baseline baseline;
  std::vector<std::pair<hv::Domain, hv::Pod>> queries;
  double bytes_per_posting = 0;
  double baseline_bytes_per_posting = 0;
};

std::unique_ptr<Fixture> fill(bool embedded, Model model, size_t n) {
  auto fx = std::make_unique<Fixture>();
  if (embedded) {
    fx->dir = std::make_unique<morvenal::testing::TempDir>();
    auto store = mem::embedded::create_with(fx->dir->sub("db"), static_cast<int32_t>(model), 1, 2, 0, 0, 0);
    if (!store.ok()) std::abort();
    fx->embedded = store->get();
    fx->store = std::move(*store);
  } else {
    fx->store = std::move(*mem::InMemorySubstrate::create(model, 1, 2));
  }
  const uint64_t seed = static_cast<uint64_t>(model) * 1000003 + n;
  std::mt19937_64 rng(seed);
  const size_t rss_before = resident_bytes();
  for (size_t done = 0; done < n;) {
    auto view = std::move(*fx->store->new_mutable_view(std::nullopt));
    for (int i = 0; i < kBatch && done < n; ++i, ++done) {
      const hv::Domain domain = hv::Domain::from_id(rng());
      const hv::Pod pod = hv::Pod::from_seed(rng());
      const hv::Sparkle id = hv::Sparkle::make(model, domain, pod);
      const hv::HvCore core = id.core();
      const mem::Chunk chunk{hv::HyperBinaryKind(id)};
      (void)mem::associative_index::impress_offsets(view->index(), *view, mem::IndexKind::Id, model,
                                                    core.offsets().bytes(), domain.id, pod.seed);
      (void)morvenal::produce::write_chunk(*view, chunk);
      if (fx->queries.size() < 16 && done % 997 == 0) fx->queries.emplace_back(domain, pod);
    }
    (void)view->commit();
  }
  const double postings = double(n) * double(hv::cardinality(model));
  if (!embedded) fx->bytes_per_posting = double(resident_bytes() - rss_before) / postings;

  // The same items again, from the same seed, into the baseline's arrays.
  rng.seed(seed);
  fx->baseline.items = n;
  fx->baseline.slots.resize(size_t{1} << (2 * hv::sparsity_bits(model)));
  for (size_t i = 0; i < n; ++i) {
    const hv::Domain domain = hv::Domain::from_id(rng());
    const hv::Pod pod = hv::Pod::from_seed(rng());
    for (uint32_t p : positions_of(hv::Sparkle::make(model, domain, pod).core())) fx->baseline.slots[p].push_back(i);
  }
  fx->baseline_bytes_per_posting = double(fx->baseline.bytes()) / postings;
  return fx;
}

// The one filled store; dropped before the process exits (see main).
std::map<std::tuple<bool, Model, size_t>, std::unique_ptr<Fixture>> made;

Fixture& fixture(bool embedded, Model model, size_t n) {
  const auto key = std::make_tuple(embedded, model, n);
  if (!made.contains(key)) {
    made.clear();  // one store at a time
    made[key] = fill(embedded, model, n);
  }
  return *made[key];
}

// Drops the embedded store (writing nothing more) and opens it again from its directory.
void reopen(Fixture& fx) {
  fx.store.reset();
  auto connected = mem::embedded::connect(fx.dir->sub("db"), morvenal::proto::SubstrateOpt{});
  if (!connected.ok()) std::abort();
  fx.embedded = connected->store.get();
  fx.store = std::move(connected->store);
}

// Args: store (0 in memory, 1 embedded warm, 2 embedded cold, 3 embedded reopened and cold), model, N.
void BM_NearNeighborQuery(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Model model = static_cast<Model>(state.range(1));
  const size_t n = static_cast<size_t>(state.range(2));
  Fixture& fx = fixture(kind != 0, model, n);
  if (kind == 3) reopen(fx);
  auto view = std::move(*fx.store->new_view(std::nullopt));
  auto search_for = [](const std::pair<hv::Domain, hv::Pod>& query) {
    return std::move(
        *sel::NearNeighborSearch::make(std::nullopt, std::make_unique<sel::WithSparkle>(query.first, query.second)));
  };
  // Every query once before timing: the warm runs then find their postings cached.
  for (const auto& query : fx.queries) {
    (void)search_for(query)->select(*view, [](const mem::Chunk&, const sel::SelectorExtra*) { return hv::Status::Ok(); });
  }
  Clock::duration store_time{}, baseline_time{};
  size_t hits = 0, baseline_hits = 0, q = 0;
  for (auto _ : state) {
    const auto& [domain, pod] = fx.queries[q++ % fx.queries.size()];
    auto search = search_for(fx.queries[(q - 1) % fx.queries.size()]);
    const std::vector<uint32_t> positions = positions_of(hv::Sparkle::make(model, domain, pod).core());
    if (kind >= 2) fx.embedded->postings_cache().clear();
    auto start = Clock::now();
    (void)search->select(*view, [&](const mem::Chunk& chunk, const sel::SelectorExtra*) {
      benchmark::DoNotOptimize(&chunk);
      ++hits;
      return hv::Status::Ok();
    });
    store_time += Clock::now() - start;
    start = Clock::now();
    baseline_hits += fx.baseline.query(positions);
    baseline_time += Clock::now() - start;
  }
  const double iterations = double(state.iterations());
  const double store_us = std::chrono::duration<double, std::micro>(store_time).count() / iterations;
  const double baseline_us = std::chrono::duration<double, std::micro>(baseline_time).count() / iterations;
  state.counters["store_us"] = store_us;
  state.counters["baseline_us"] = baseline_us;
  state.counters["slowdown"] = store_us / baseline_us;
  state.counters["hits"] = double(hits) / iterations;
  state.counters["baseline_hits"] = double(baseline_hits) / iterations;
  if (kind == 0) state.counters["bytes_per_posting"] = fx.bytes_per_posting;
  state.counters["baseline_bytes_per_posting"] = fx.baseline_bytes_per_posting;
}

BENCHMARK(BM_NearNeighborQuery)
    ->ArgNames({"store", "model", "N"})
    ->Args({0, 1, 10000})
    ->Args({0, 1, 100000})
    ->Args({0, 1, 1000000})
    ->Args({0, 2, 100000})
    ->Args({1, 1, 10000})
    ->Args({2, 1, 10000})
    ->Args({3, 1, 10000})
    ->Args({1, 1, 100000})
    ->Args({2, 1, 100000})
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The store goes before static destruction begins, while everything it uses still exists.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  made.clear();
  benchmark::Shutdown();
  return 0;
}
