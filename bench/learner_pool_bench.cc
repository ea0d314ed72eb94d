// Learner pools of 1,024, 16,384 and 65,536 members of models 1 and 2: a write (`PoolWrite`) and a
// support query over the address's circle (`PoolSupport`), each beside the same work done on one
// lone learner in the same run (`LearnerBundle`, `LearnerSupport`), so the ratio shows what finding
// and widening the circle costs. `PoolWrite` runs a fixed number of writes on a fresh pool (the
// pool must not fill up). The counter `index_bytes_per_member` is the posting index's memory
// divided by the roster size.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "hv/bind.h"
#include "hv/dart.h"
#include "hv/learner_pool.h"
#include "hv/sparse_segmented.h"

namespace morvenal::hv {
namespace {

constexpr int kWrites = 2000;

Model model_arg(const benchmark::State& state) { return static_cast<Model>(state.range(0)); }

std::vector<SparseSegmented> vectors(Model model, size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<SparseSegmented> out;
  std::vector<uint32_t> o(cardinality(model));
  for (size_t i = 0; i < n; ++i) {
    for (auto& x : o) x = static_cast<uint32_t>(g() % segment_size(model));
    out.push_back(SparseSegmented::from_offsets(model, o).value());
  }
  return out;
}

std::unique_ptr<LearnerPool> fresh_pool(Model model, uint32_t total) {
  auto pool = std::make_unique<LearnerPool>(
      LearnerPool::make(model, Domain::from_name("bench"), total, RngHint::Philox4x64, 1, 2).value());
  (void)pool->init();
  // The first query folds the postings in; not part of any figure.
  (void)pool->read(vectors(model, 1, 99)[0]);
  return pool;
}

void PoolWrite(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto total = static_cast<uint32_t>(state.range(1));
  const auto addrs = vectors(model, kWrites, 1), data = vectors(model, kWrites, 2);
  auto pool = fresh_pool(model, total);
  size_t i = 0;
  for (auto _ : state) {
    const Status s = pool->bundle(&addrs[i], data[i], 1);
    benchmark::DoNotOptimize(s.ok());
    ++i;
  }
  state.counters["index_bytes_per_member"] =
      static_cast<double>(pool->index_memory_bytes()) / static_cast<double>(total);
}

void PoolSupport(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto total = static_cast<uint32_t>(state.range(1));
  const auto addrs = vectors(model, 256, 3), data = vectors(model, 256, 4);
  auto pool = fresh_pool(model, total);
  for (size_t i = 0; i < addrs.size(); ++i) (void)pool->bundle(&addrs[i], data[i], 1);
  size_t i = 0;
  for (auto _ : state) {
    auto read = pool->read(addrs[i % addrs.size()]);
    benchmark::DoNotOptimize(read->support(data[i % data.size()]).value());
    ++i;
  }
}

// The baselines: one learner taking the same Darts, and answering the same support queries.
void LearnerBundle(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto addrs = vectors(model, kWrites, 1), data = vectors(model, kWrites, 2);
  Learner learner = Learner::untrained(model, Seed128::from_words(1, 2));
  size_t i = 0;
  for (auto _ : state) {
    const HyperBinaryKind dart(compose_dart(Seed128::zero(), HyperBinaryKind(addrs[i]), HyperBinaryKind(data[i]), 1));
    learner.bundle_inner(dart, 1);
    ++i;
  }
}

void LearnerSupport(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto addrs = vectors(model, 256, 3), data = vectors(model, 256, 4);
  Learner learner = Learner::untrained(model, Seed128::from_words(1, 2));
  for (size_t i = 0; i < addrs.size(); ++i) {
    learner.bundle_inner(HyperBinaryKind(compose_dart(Seed128::zero(), HyperBinaryKind(addrs[i]), HyperBinaryKind(data[i]), 1)), 1);
  }
  size_t i = 0;
  for (auto _ : state) {
    const HvCore inverse = addrs[i % addrs.size()].core().power(-1);
    const std::span<const uint8_t> ops[] = {inverse.offsets().bytes(), data[i % data.size()].core().offsets().bytes()};
    auto bound = operators::bind_raw(model, ops).value();
    benchmark::DoNotOptimize(learner.support_raw(bound));
    ++i;
  }
}

void PoolArgs(benchmark::internal::Benchmark* b) {
  for (int64_t model : {1, 2}) {
    for (int64_t total : {1024, 16384, 65536}) b->Args({model, total});
  }
}

BENCHMARK(PoolWrite)->Apply(PoolArgs)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);
BENCHMARK(LearnerBundle)->Arg(1)->Arg(2)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);
BENCHMARK(PoolSupport)->Apply(PoolArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(LearnerSupport)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvenal::hv
