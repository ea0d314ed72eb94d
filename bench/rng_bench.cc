// Generators, random offsets and powering per model, each beside a plain read of the same
// number of bytes measured in the same run (the "Read" rows), so ratios survive a noisy machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hv/model.h"
#include "hv/rng.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

Model model_arg(const benchmark::State& state) { return static_cast<Model>(state.range(0)); }

// Sums the bytes eight at a time: the floor any pass over the packed offsets pays.
void BM_Read(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto bytes = sparse_op::random_offsets(model, RngHint::Philox4x64, 1, 2);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      uint64_t w;
      __builtin_memcpy(&w, bytes.data() + i, 8);
      sum += w;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Draw(benchmark::State& state) {
  Rng rng = Rng::new_with_hint(static_cast<RngHint>(state.range(0)), 1, 2);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int i = 0; i < 1024; ++i) sum += rng.uint64();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_RandomOffsets(benchmark::State& state) {
  const Model model = model_arg(state);
  const auto hint = static_cast<RngHint>(state.range(1));
  std::vector<uint8_t> out(offsets_total_byte(model));
  for (auto _ : state) {
    sparse_op::random_offsets_into(model, hint, 3, 4, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_Power(benchmark::State& state) {
  const Model model = model_arg(state);
  auto bytes = sparse_op::random_offsets(model, RngHint::Philox4x64, 5, 6);
  for (auto _ : state) {
    sparse_op::power_in_place(model, 3, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Read)->DenseRange(1, 5);
BENCHMARK(BM_Draw)->DenseRange(1, 4);
BENCHMARK(BM_RandomOffsets)->ArgsProduct({{1, 2, 3, 4, 5}, {1, 2, 3, 4}});
BENCHMARK(BM_Power)->DenseRange(1, 5);

}  // namespace
}  // namespace morvenal::hv
