// Saving and loading a learner pool of 65,536 model-1 members of which 1,000 are trained, into a
// fresh store of each kind, beside writing and reading the same chunks (the pool's sentinel and
// its trained members) with the producers' writer and the item-key reader in the same run.
//
// `FlushPool`: the flush (sentinel, members, the check for stale members) and its commit; the
// baseline builds the same chunks from the same learners, writes them with `write_chunk` and
// commits, as a plain producer would. `FlushPoolAgain`: the same flush over the pool an earlier
// flush stored (the check for stale members then reads the earlier roster's places), in a member
// domain that also holds the given number of other writers' chunks; the baseline writes the same
// chunks again over its own earlier copy beside as many other chunks. `LoadPool`: loading the pool
// (sentinel, one lookup per roster slot, the rebuilt roster and its posting index); the baseline
// reads the same chunks back by their item keys. `LoadPoolBesideInit`: the load beside those reads
// plus building the same roster with `init`, which every load of the pool must do too. Counters: chunks per second for each side and
// their ratio (pool over baseline).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "hv/learner_pool.h"
#include "hv/sparkle.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/helpers.h"
#include "memory/in_memory_substrate.h"
#include "produce/learner_pool_loading.h"
#include "produce/learner_pool_producer.h"
#include "produce/write_chunk.h"
#include "proto/any.h"
#include "tests/cpp/temp_dir.h"

namespace {

namespace hv = morvenal::hv;
namespace mem = morvenal::memory;
namespace produce = morvenal::produce;
using morvenal::bench::SideBySide;

constexpr hv::Model kModel = hv::Model::Model64k8bit;
constexpr uint32_t kMembers = 65'536;
constexpr size_t kTrained = 1'000;

// The pool, trained until kTrained members hold observations, and the chunks a flush writes.
struct TrainedPool {
  std::shared_ptr<hv::LearnerPool> pool;
  std::vector<mem::Chunk> chunks;
  std::vector<std::pair<uint64_t, uint64_t>> places;  // (domain id, pod seed) of each chunk
  std::vector<const hv::Learner*> trained_members;

  TrainedPool() {
    pool = std::make_shared<hv::LearnerPool>(
        hv::LearnerPool::make(kModel, hv::Domain::from_name("bench-pool"), kMembers, hv::RngHint::Philox4x64, 1, 2)
            .value());
    (void)pool->init();
    size_t trained = 0;
    for (int i = 0; trained < kTrained; ++i) {
      hv::Sparkle data = hv::Sparkle::from_word(kModel, hv::Domain::from_name("data"), "w" + std::to_string(i));
      (void)pool->bundle(nullptr, hv::HyperBinaryKind(data), 1);
      trained = 0;
      for (const auto& m : pool->members()) trained += m && m->age() != 0 ? 1 : 0;
    }
    mem::Chunk sentinel(hv::compose_sparkle(kModel, pool->member_domain(), hv::Pod(), 1));
    sentinel.extra = morvenal::proto::pack_any(pool->to_proto());
    sentinel.disable_id_indexing = true;
    chunks.push_back(sentinel);
    places.emplace_back(pool->member_domain().id, 0);
    for (const auto& m : pool->members()) {
      if (!m || m->age() == 0) continue;
      mem::Chunk chunk{hv::HyperBinaryKind(*m)};
      chunk.disable_id_indexing = true;
      chunks.push_back(std::move(chunk));
      places.emplace_back(m->domain().id, m->pod().seed);
      trained_members.push_back(&*m);
    }
  }
};

const TrainedPool& trained_pool() {
  static const TrainedPool pool;
  return pool;
}

// A fresh store of the kind (0 in-memory, 1 embedded), with its directory.
struct FreshStore {
  morvenal::testing::TempDir dir;
  std::unique_ptr<mem::Substrate> store;

  explicit FreshStore(int kind) {
    if (kind == 0) {
      store = std::move(*mem::InMemorySubstrate::create(kModel, 1, 2));
    } else {
      store = std::move(*mem::embedded::create_with(dir.sub("db"), static_cast<int32_t>(kModel), 1, 2, 0, 0, 0));
    }
  }
};

void flush(mem::Substrate& store, const TrainedPool& data) {
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  (void)produce::LearnerPoolProducer(data.pool).produce(*view, store.index());
  (void)view->commit();
}

// The same chunks as a plain producer writes them: each built from its code, then written.
void write_plain(mem::Substrate& store, const TrainedPool& data) {
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  (void)produce::write_chunk(*view, data.chunks.front());
  for (const hv::Learner* member : data.trained_members) {
    mem::Chunk chunk{hv::HyperBinaryKind(*member)};
    chunk.disable_id_indexing = true;
    (void)produce::write_chunk(*view, chunk);
  }
  (void)view->commit();
}

std::string kind_name(int kind) { return kind == 0 ? "in-memory" : "embedded"; }

// Unindexed terminals of other writers in the pool's member domain.
void write_foreign(mem::Substrate& store, const TrainedPool& data, int64_t count) {
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  for (int64_t i = 0; i < count; ++i) {
    mem::Chunk chunk(hv::HyperBinaryKind(
        hv::Sparkle::from_word(kModel, data.pool->member_domain(), "foreign-" + std::to_string(i))));
    chunk.disable_id_indexing = true;
    (void)produce::write_chunk(*view, chunk);
  }
  (void)view->commit();
}

// Flushes into fresh stores of the kind beside plain writes into others; `prepare` fills both
// stores before the timed part (untimed).
void time_flushes(benchmark::State& state, const std::string& label,
                  const std::function<void(mem::Substrate& pool_store, mem::Substrate& plain_store)>& prepare) {
  const int kind = static_cast<int>(state.range(0));
  const TrainedPool& data = trained_pool();
  state.SetLabel(kind_name(kind) + label);
  SideBySide timing("plain");
  bool pool_first = true;
  for (auto _ : state) {
    FreshStore pool_store(kind), plain_store(kind);
    prepare(*pool_store.store, *plain_store.store);
    // Each side goes first in every other iteration, so that neither pays alone for what the
    // fresh stores still do in the background.
    if (pool_first) timing.store([&] { flush(*pool_store.store, data); });
    timing.baseline([&] { write_plain(*plain_store.store, data); });
    if (!pool_first) timing.store([&] { flush(*pool_store.store, data); });
    pool_first = !pool_first;
  }
  timing.report(state, double(data.chunks.size()), "chunks");
}

void FlushPool(benchmark::State& state) {
  time_flushes(state, "", [](mem::Substrate&, mem::Substrate&) {});
}

void FlushPoolAgain(benchmark::State& state) {
  const int64_t foreign = state.range(1);
  time_flushes(state, ", " + std::to_string(foreign) + " other chunks",
               [&](mem::Substrate& pool_store, mem::Substrate& plain_store) {
                 const TrainedPool& data = trained_pool();
                 write_foreign(pool_store, data, foreign);
                 write_foreign(plain_store, data, foreign);
                 flush(pool_store, data);
                 write_plain(plain_store, data);
               });
}

// The number of the pool's chunks that plain reads by item key find through the view.
size_t read_plain(mem::SubstrateView& view, const TrainedPool& data) {
  size_t found = 0;
  for (const auto& [domain, pod] : data.places) found += mem::helpers::chunk_if_item_exists(view, domain, pod).ok();
  return found;
}

// Loads of the flushed pool, each in a fresh read view, beside `baseline` run on the same view;
// `baseline` answers whether it saw everything it should.
void time_loads(benchmark::State& state, const char* baseline_name,
                const std::function<bool(mem::SubstrateView&, const TrainedPool&)>& baseline) {
  const int kind = static_cast<int>(state.range(0));
  const TrainedPool& data = trained_pool();
  state.SetLabel(kind_name(kind));
  FreshStore store(kind);
  flush(*store.store, data);
  SideBySide timing(baseline_name);
  bool complete = true;
  for (auto _ : state) {
    auto view = std::move(*store.store->new_view(std::nullopt));
    timing.store([&] {
      auto pool = produce::learner_pool::load_learner_pool(*view, data.pool->member_domain());
      size_t trained = 0;
      if (pool.ok()) {
        for (const auto& m : pool->members()) trained += m && m->age() != 0 ? 1 : 0;
      }
      complete &= trained == data.chunks.size() - 1;
    });
    timing.baseline([&] { complete &= baseline(*view, data); });
  }
  if (!complete) state.SkipWithError("a load or a baseline missed chunks");
  timing.report(state, double(data.chunks.size()), "chunks");
}

void LoadPool(benchmark::State& state) {
  time_loads(state, "plain", [](mem::SubstrateView& view, const TrainedPool& data) {
    return read_plain(view, data) == data.chunks.size();
  });
}

// The load beside the floor of any load: the same plain reads plus building the same roster from
// the metadata with `init` (fresh members and their posting index), no store involved.
void LoadPoolBesideInit(benchmark::State& state) {
  time_loads(state, "init", [](mem::SubstrateView& view, const TrainedPool& data) {
    auto pool = hv::LearnerPool::from_proto(data.pool->to_proto());
    return read_plain(view, data) == data.chunks.size() && pool.ok() && pool->init().ok();
  });
}

BENCHMARK(FlushPool)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(FlushPoolAgain)->ArgsProduct({{0, 1}, {0, 20'000}})->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPool)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadPoolBesideInit)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
