// Learner and learner-pool calls in C++, the C++ side of bench/py_learner_pool.py, which runs
// this binary and the same calls through Python in one run and prints them side by side.
//
// Every case works on model-1 Sparkles named "d"/"x<i>" (data) and "a"/"k<i>" (addresses),
// composed before timing, in rotation over kRotation vectors:
//   LearnerBundle   bundle into a learner in buffer mode (trained past its list first);
//   LearnerSupport  support of a probe against that learner;
//   PoolWrite       bundle(data, addr) into an initialised pool of kPoolTotal members;
//   PoolSupport     support(addr, probe) on that pool after one round of writes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hv/domain.h"
#include "hv/env.h"
#include "hv/hyper_binary_kind.h"
#include "hv/learner.h"
#include "hv/learner_pool.h"
#include "hv/pod.h"
#include "hv/sparkle.h"

namespace morvenal::hv {
namespace {

constexpr int kRotation = 64;
constexpr uint32_t kPoolTotal = 1000;

std::vector<HyperBinaryKind> sparkles(const char* domain, const char* prefix) {
  std::vector<HyperBinaryKind> out;
  for (int i = 0; i < kRotation; ++i) {
    HyperBinaryKind k(Sparkle::make(Model{1}, Domain::from_name(domain), Pod::from_word(prefix + std::to_string(i))));
    k.stable_hash();  // composed before timing
    out.push_back(std::move(k));
  }
  return out;
}

Learner trained_learner(const std::vector<HyperBinaryKind>& data) {
  Learner l = Learner::untrained(Model{1}, Seed128{Domain::from_name("u"), Pod::from_word("w")});
  for (const auto& x : data) {
    if (!l.bundle(x).ok()) std::abort();
  }
  return l;
}

void LearnerBundle(benchmark::State& state) {
  auto data = sparkles("d", "x");
  Learner l = trained_learner(data);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.bundle(data[i++ % kRotation]).ok());
  }
}
BENCHMARK(LearnerBundle);

void LearnerSupport(benchmark::State& state) {
  auto data = sparkles("d", "x");
  Learner l = trained_learner(data);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.support(data[i++ % kRotation]).value());
  }
}
BENCHMARK(LearnerSupport);

LearnerPool ready_pool() {
  auto pool = LearnerPool::make(Model{1}, Domain::from_name("nlp"), kPoolTotal, env::flag_rng(), 1, 2);
  if (!pool.ok() || !pool.value().init().ok()) std::abort();
  return std::move(pool).value();
}

void PoolWrite(benchmark::State& state) {
  auto data = sparkles("d", "x");
  auto addrs = sparkles("a", "k");
  LearnerPool pool = ready_pool();
  size_t i = 0;
  for (auto _ : state) {
    size_t j = i++ % kRotation;
    benchmark::DoNotOptimize(pool.bundle(&addrs[j], data[j], 1).ok());
  }
}
BENCHMARK(PoolWrite);

void PoolSupport(benchmark::State& state) {
  auto data = sparkles("d", "x");
  auto addrs = sparkles("a", "k");
  LearnerPool pool = ready_pool();
  for (int j = 0; j < kRotation; ++j) {
    if (!pool.bundle(&addrs[j], data[j], 1).ok()) std::abort();
  }
  size_t i = 0;
  for (auto _ : state) {
    size_t j = i++ % kRotation;
    auto read = pool.read(addrs[j]);
    benchmark::DoNotOptimize(read.value().support(data[j]).value());
  }
}
BENCHMARK(PoolSupport);

}  // namespace
}  // namespace morvenal::hv
