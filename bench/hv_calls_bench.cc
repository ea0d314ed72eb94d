// The C++ calls behind the Python hv functions whose call cost py_hv_vs_numpy.py reports, on the
// same vectors (two random Sparkles' cores of each model): `BindDirect/m` binds two cores into a
// raw vector (what hv.bind_direct does once its operands are read), `Overlap/m` counts their
// shared segments (hv.overlap), `KnotCore/m` builds the Knot of the two and asks for its composed
// core (hv.bind(x, y).core()). py_hv_vs_numpy.py runs this binary and shows each Python figure
// beside the C++ call it wraps.
#include <benchmark/benchmark.h>

#include "hv/composite_operators.h"
#include "hv/hyper_binary_kind.h"
#include "hv/measures.h"
#include "hv/operators.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"

namespace morvenal::hv {
namespace {

struct Pair {
  HvCore x, y;
};

Pair pair_of(const benchmark::State& state) {
  const auto model = static_cast<Model>(state.range(0));
  return {Sparkle::make(model, Domain::from_name("bench"), Pod::from_word("x")).core(),
          Sparkle::make(model, Domain::from_name("bench"), Pod::from_word("y")).core()};
}

void BindDirect(benchmark::State& state) {
  const Pair p = pair_of(state);
  const HvCore* cores[] = {&p.x, &p.y};
  for (auto _ : state) {
    SparseSegmented bound(operators::bind_held(Domain{}, Pod{}, cores).value());
    benchmark::DoNotOptimize(bound);
  }
}

void Overlap(benchmark::State& state) {
  const Pair p = pair_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(hyper_binary::overlap(p.x, p.y).value());
}

void KnotCore(benchmark::State& state) {
  const Pair p = pair_of(state);
  const HyperBinaryKind x(SparseSegmented(p.x)), y(SparseSegmented(p.y));
  for (auto _ : state) {
    Knot knot = operators::bind_hb({x, y}).value();
    SparseSegmented core(knot.core());
    benchmark::DoNotOptimize(core);
  }
}

BENCHMARK(BindDirect)->DenseRange(1, 5);
BENCHMARK(Overlap)->DenseRange(1, 5);
BENCHMARK(KnotCore)->DenseRange(1, 5);

}  // namespace
}  // namespace morvenal::hv
