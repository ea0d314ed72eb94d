// The hot kernels on packed offsets, each model, beside plain reads of the same bytes measured in
// the same run: `Read/m/k` sums the 64-bit words of k packed strings of model m, `Scan/m/k` runs
// memchr over them for a byte that is absent. Sparkle composition is shown beside the generator's
// own work for the same vector: its words (`Draw`) and its packed random offsets (`RandomOffsets`). kernel_ratios.py turns the output into a table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "hv/bind.h"
#include "base/hash.h"
#include "hv/env.h"
#include "hv/overlap.h"
#include "hv/rng.h"
#include "hv/sparkle.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

using Bytes = std::vector<uint8_t>;

Model model_arg(const benchmark::State& state) { return static_cast<Model>(state.range(0)); }

// k random packed strings of the model, never containing the byte 0xa7 (the scan finds nothing).
std::vector<Bytes> strings(Model model, int k) {
  std::mt19937_64 rng(42 + k);
  std::vector<Bytes> out;
  for (int i = 0; i < k; ++i) {
    Bytes bytes(offsets_total_byte(model));
    for (auto& byte : bytes) {
      do byte = static_cast<uint8_t>(rng());
      while (byte == 0xa7);
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

uint64_t word_sum(const Bytes& bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    sum += w;
  }
  return sum;
}

void Read(benchmark::State& state) {
  const auto v = strings(model_arg(state), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const Bytes& bytes : v) sum += word_sum(bytes);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * v.size() * v[0].size());
}

void Scan(benchmark::State& state) {
  const auto v = strings(model_arg(state), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    for (const Bytes& bytes : v) {
      const void* found = std::memchr(bytes.data(), 0xa7, bytes.size());
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetBytesProcessed(state.iterations() * v.size() * v[0].size());
}

void Overlap(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto path = static_cast<KernelPath>(state.range(1));
  const auto v = strings(model, 2);
  for (auto _ : state) benchmark::DoNotOptimize(hyper_binary::overlap_raw_on(path, model, v[0], v[1]));
  state.SetBytesProcessed(state.iterations() * 2 * v[0].size());
}

void Bind(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto v = strings(model, static_cast<int>(state.range(1)));
  const auto path = static_cast<KernelPath>(state.range(2));
  const std::vector<std::span<const uint8_t>> operands(v.begin(), v.end());
  Bytes out(offsets_total_byte(model));
  for (auto _ : state) {
    operators::bind_into_on(path, model, out, operands);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * v.size() * v[0].size());
}

// Raising to a power multiplies every offset in place (here by 3).
void Power(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto path = static_cast<KernelPath>(state.range(1));
  Bytes bytes = strings(model, 1)[0];
  for (auto _ : state) {
    sparse_op::power_in_place_on(path, model, 3, bytes);
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A fresh Sparkle composed and its core taken: draw, pack, hash, share.
void SparkleCompose(benchmark::State& state) {
  const Model model = model_arg(state);
  uint64_t seed = 1;
  for (auto _ : state) {
    const Sparkle sparkle = Sparkle::from_seed(model, Domain::from_id(7), seed++);
    benchmark::DoNotOptimize(sparkle.core().stable_hash());
  }
  state.SetBytesProcessed(state.iterations() * offsets_total_byte(model));
}

// The generator alone: the words a vector of the model takes, under the process default kind.
void Draw(benchmark::State& state) {
  const Model model = model_arg(state);
  std::vector<uint64_t> words(cardinality(model) / 4);
  uint64_t seed = 1;
  for (auto _ : state) {
    Rng rng = Rng::new_with_hint(env::flag_rng(), 7, seed++);
    rng.fill(words);
    benchmark::DoNotOptimize(words.data());
  }
  state.SetBytesProcessed(state.iterations() * offsets_total_byte(model));
}

// The generator's share of a Sparkle: its random offsets under the process default kind.
void RandomOffsets(benchmark::State& state) {
  const Model model = model_arg(state);
  Bytes out(offsets_total_byte(model));
  uint64_t seed = 1;
  for (auto _ : state) {
    sparse_op::random_offsets_into(model, env::flag_rng(), 7, seed++, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * out.size());
}

void Xxh64(benchmark::State& state) {
  const Bytes bytes = strings(model_arg(state), 1)[0];
  for (auto _ : state) benchmark::DoNotOptimize(hash::hash64_from_bytes(bytes));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void register_all() {
  for (int m = 1; m <= 5; ++m) {
    for (int k : {1, 2, 8}) {
      benchmark::RegisterBenchmark("Read", Read)->Args({m, k});
      benchmark::RegisterBenchmark("Scan", Scan)->Args({m, k});
    }
    for (KernelPath path : available_kernel_paths()) {
      const auto p = static_cast<int64_t>(path);
      benchmark::RegisterBenchmark("Overlap", Overlap)->Args({m, p});
      for (int k : {2, 8}) benchmark::RegisterBenchmark("Bind", Bind)->Args({m, k, p});
      benchmark::RegisterBenchmark("Power", Power)->Args({m, p});
    }
    benchmark::RegisterBenchmark("Draw", Draw)->Args({m});
    benchmark::RegisterBenchmark("RandomOffsets", RandomOffsets)->Args({m});
    benchmark::RegisterBenchmark("SparkleCompose", SparkleCompose)->Args({m});
    benchmark::RegisterBenchmark("Xxh64", Xxh64)->Args({m});
  }
}

const int registered = (register_all(), 0);

}  // namespace
}  // namespace morvenal::hv
