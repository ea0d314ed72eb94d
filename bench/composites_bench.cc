// Composition of Sets and Sequences, the majority of a member set, and the learner's bundle and
// support, for models 1 to 3, each beside `Read/m/k`: a plain sum of the 64-bit words of the k
// packed strings of that model that the operation reads, measured in the same run. Members are
// Sparkles composed before timing; each composition builds a fresh composite (its lazy core
// empty) and composes it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "hv/hyper_binary_kind.h"
#include "hv/learner.h"
#include "hv/majority.h"

namespace morvenal::hv {
namespace {

Model model_arg(const benchmark::State& state) { return static_cast<Model>(state.range(0)); }

std::vector<HyperBinaryKind> members(Model model, int64_t n) {
  std::vector<HyperBinaryKind> out;
  for (int64_t i = 0; i < n; ++i) {
    out.push_back(Sparkle::from_seed(model, Domain::from_name("bench"), static_cast<uint64_t>(i) + 1));
    (void)out.back().core();
  }
  return out;
}

const Seed128 kSeed{Domain::from_name("bench-set"), Pod::from_word("p")};

void Read(benchmark::State& state) {
  const auto v = members(model_arg(state), state.range(1));
  std::vector<HvCore> cores;
  for (const auto& m : v) cores.push_back(m.core());
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const HvCore& c : cores) {
      const uint8_t* p = c.offsets().data();
      for (size_t i = 0; i + 8 <= c.offsets().size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        sum += w;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}

void SetCompose(benchmark::State& state) {
  const auto v = members(model_arg(state), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(Set::make(kSeed, v)->stable_hash());
}

void SequenceCompose(benchmark::State& state) {
  const auto v = members(model_arg(state), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(Sequence::make(kSeed, 0, v)->stable_hash());
}

void Majority(benchmark::State& state) {
  const Model model = model_arg(state);
  const UniformSet set = *UniformSet::make(members(model, state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(majority(model, kSeed, set).stable_hash());
}

// A buffer-mode learner of age 15 bundles one observation (S/16 segments overwritten); the age is
// set back before each bundle so every iteration does the same work.
void LearnerBundle(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto v = members(model, 2);
  Learner learner = Learner::untrained(model, kSeed);
  (void)learner.bundle_set(*UniformSet::make(v));
  for (auto _ : state) {
    learner.revitalize(15);
    (void)learner.bundle(v[0]);
  }
}

// Support of a probe against a buffer-mode learner.
void LearnerSupport(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto v = members(model, 2);
  Learner learner = Learner::untrained(model, kSeed);
  (void)learner.bundle_set(*UniformSet::make(v));
  for (auto _ : state) benchmark::DoNotOptimize(*learner.support(v[0]));
}

// Support against a learner listing 8 observations: the replayed core is cached between queries.
void LearnerSupportListed(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto v = members(model, 9);
  Learner learner = Learner::untrained(model, kSeed);
  for (int i = 0; i < 8; ++i) (void)learner.bundle(v[i]);
  for (auto _ : state) benchmark::DoNotOptimize(*learner.support(v[8]));
}

void Models(benchmark::internal::Benchmark* b, std::vector<int64_t> sizes) {
  for (int64_t m = 1; m <= 3; ++m) {
    for (int64_t n : sizes) b->Args({m, n});
  }
}

BENCHMARK(Read)->Apply([](auto* b) { Models(b, {1, 3, 8, 64}); });
BENCHMARK(SetCompose)->Apply([](auto* b) { Models(b, {8, 64}); });
BENCHMARK(SequenceCompose)->Apply([](auto* b) { Models(b, {8, 64}); });
BENCHMARK(Majority)->Apply([](auto* b) { Models(b, {3, 64}); });
BENCHMARK(LearnerBundle)->DenseRange(1, 3);
BENCHMARK(LearnerSupport)->DenseRange(1, 3);
BENCHMARK(LearnerSupportListed)->DenseRange(1, 3);

}  // namespace
}  // namespace morvenal::hv
