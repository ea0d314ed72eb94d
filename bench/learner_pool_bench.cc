// Learner pools of 1,024, 16,384 and 65,536 members of models 1 and 2: a write (`PoolWrite`) and a
// support query over the address's circle (`PoolSupport`), each beside the same work done on one
// lone learner in the same run (`LearnerBundle`, `LearnerSupport`), so the ratio shows what finding
// and widening the circle costs. `PoolWrite` runs a fixed number of writes on a fresh pool (the
// pool must not fill up). The counter `index_bytes_per_member` is the posting index's memory
// divided by the roster size.
//
// Both pool figures also carry the least work a circle can cost, measured in the same loop, one
// call after the other: a plain dense count of the same postings (a zeroed counter per member,
// then one increment per posting of the address's keys, from the same grouped member lists).
// `dense_count_us` is its time per call and `x_dense_count` the pool figure divided by it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "hv/bind.h"
#include "hv/bit_ops.h"
#include "hv/sparkle.h"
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

// The postings of the pool's member addresses grouped by key (segment, offset), in roster order
// within a key, and the dense count over them.
class DenseCount {
 public:
  explicit DenseCount(const LearnerPool& pool)
      : model_(pool.model()), bits_(sparsity_bits(model_)), counts_(pool.total()) {
    const uint64_t keys = cardinality(model_) << bits_;
    std::vector<std::vector<uint8_t>> addrs;
    for (const auto& member : pool.members()) {
      const HvCore core = Sparkle::make(model_, member->domain(), member->pod()).core();
      addrs.emplace_back(core.offsets().bytes().begin(), core.offsets().bytes().end());
    }
    directory_.assign(keys + 1, 0);
    for (const auto& a : addrs) for_each_key(a, [&](uint64_t key) { ++directory_[key + 1]; });
    for (uint64_t k = 0; k < keys; ++k) directory_[k + 1] += directory_[k];
    std::vector<uint32_t> next(directory_.begin(), directory_.end() - 1);
    members_.resize(directory_.back());
    for (uint32_t m = 0; m < addrs.size(); ++m) for_each_key(addrs[m], [&](uint64_t key) { members_[next[key]++] = m; });
  }

  // The count of shared segments per member for one address.
  const std::vector<uint32_t>& count(const SparseSegmented& address) {
    std::fill(counts_.begin(), counts_.end(), 0u);
    const auto bytes = address.raw_core().offsets().bytes();
    for_each_key(bytes, [&](uint64_t key) {
      for (uint32_t p = directory_[key]; p < directory_[key + 1]; ++p) ++counts_[members_[p]];
    });
    return counts_;
  }

 private:
  template <typename F>
  void for_each_key(std::span<const uint8_t> bytes, F f) const {
    for (uint64_t s = 0; s < cardinality(model_); s += 4) {
      const auto g = bit_ops::raw_batch_get(model_, bytes, s);
      for (uint64_t j = 0; j < 4; ++j) f(((s + j) << bits_) | g[j]);
    }
  }

  Model model_;
  uint32_t bits_;
  std::vector<uint32_t> directory_;
  std::vector<uint32_t> members_;
  std::vector<uint32_t> counts_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reports the baseline's time per call and the ratio of the benchmark's own time to it.
void report_baseline(benchmark::State& state, double own_seconds, double baseline_seconds) {
  const double n = static_cast<double>(state.iterations());
  state.counters["dense_count_us"] = baseline_seconds / n * 1e6;
  state.counters["x_dense_count"] = own_seconds / baseline_seconds;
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
  DenseCount dense(*pool);
  size_t i = 0;
  double own = 0.0, baseline = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const Status s = pool->bundle(&addrs[i], data[i], 1);
    benchmark::DoNotOptimize(s.ok());
    const double t = seconds_since(start);
    own += t;
    state.SetIterationTime(t);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(dense.count(addrs[i]).data());
    baseline += seconds_since(start);
    ++i;
  }
  report_baseline(state, own, baseline);
  state.counters["index_bytes_per_member"] =
      static_cast<double>(pool->index_memory_bytes()) / static_cast<double>(total);
}

void PoolSupport(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto total = static_cast<uint32_t>(state.range(1));
  const auto addrs = vectors(model, 256, 3), data = vectors(model, 256, 4);
  auto pool = fresh_pool(model, total);
  for (size_t i = 0; i < addrs.size(); ++i) (void)pool->bundle(&addrs[i], data[i], 1);
  DenseCount dense(*pool);
  size_t i = 0;
  double own = 0.0, baseline = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto read = pool->read(addrs[i % addrs.size()]);
    benchmark::DoNotOptimize(read->support(data[i % data.size()]).value());
    const double t = seconds_since(start);
    own += t;
    state.SetIterationTime(t);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(dense.count(addrs[i % addrs.size()]).data());
    baseline += seconds_since(start);
    ++i;
  }
  report_baseline(state, own, baseline);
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

BENCHMARK(PoolWrite)->Apply(PoolArgs)->Iterations(kWrites)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LearnerBundle)->Arg(1)->Arg(2)->Iterations(kWrites)->Unit(benchmark::kMicrosecond);
BENCHMARK(PoolSupport)->Apply(PoolArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LearnerSupport)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvenal::hv
