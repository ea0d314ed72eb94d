// The cost of one Lisp evaluation against the number of cells already stored, beside one
// near-neighbour query over the same store in the same run.
//
// Every car and cdr cleans its result up through a near-neighbour search over the id band, so an
// evaluation's cost grows with the store; the query beside it (the best match for a stored
// symbol, as a clean-up runs it) shows how much of that growth the search itself accounts for.
// Stores are filled with N cons cells (written through the interpreter's own cell layout, staged in
// batches) before the timing starts; each (store, N) pair is built once per run.
//
// Counters: eval_us (microseconds per evaluation), query_us (per query), ratio (eval over query).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "lisp/src/cons.h"
#include "lisp/src/evaluator.h"
#include "lisp/src/lisp_env.h"
#include "lisp/src/reader.h"
#include "memory/associative_index.h"
#include "produce/write_chunk.h"
#include "select/chunk_selector.h"
#include "select/literal.h"
#include "select/near_neighbor_search.h"
#include "tests/cpp/temp_dir.h"

namespace {

namespace lisp = morvenal::lisp;
namespace hv = morvenal::hv;
namespace mem = morvenal::memory;
namespace sel = morvenal::select;
using Clock = std::chrono::steady_clock;

enum Store : int64_t { kInMemory = 0, kEmbedded = 1 };

constexpr size_t kBatch = 500;

struct Fixture {
  morvenal::testing::TempDir dir;
  std::unique_ptr<lisp::LispEnv> env;
  hv::HyperBinaryKind car_expr = hv::HyperBinaryKind(hv::Sparkle::identity(hv::Model::Model64k8bit));
  hv::HyperBinaryKind rec_expr = car_expr;
  sel::ChunkSelectorPtr query;
};

// N cells (A_i . NIL), A_i one of 64 symbols, written in batches of one mutable view each.
void fill(lisp::LispEnv& env, size_t n) {
  std::vector<hv::HyperBinaryKind> symbols;
  for (int i = 0; i < 64; ++i) symbols.push_back(lisp::parse(env, "S" + std::to_string(i)).value());
  mem::Substrate& store = env.substrate.store();
  for (size_t done = 0; done < n;) {
    auto view = store.new_mutable_view(std::nullopt).value();
    for (size_t k = 0; k < kBatch && done < n; ++k, ++done) {
      hv::Sparkle p = env.fresh_pointer();
      mem::Chunk chunk(lisp::cons_parcel(env, p.seed128(), symbols[done % 64], hv::HyperBinaryKind(env.NIL)).value());
      (void)morvenal::produce::write_chunk(*view, chunk);
      (void)mem::associative_index::impress_index(store.index(), *view, mem::IndexKind::Id, hv::HyperBinaryKind(p), p);
    }
    if (!view->commit().ok()) std::abort();
  }
}

// The fixtures built so far; emptied at the end of main, while the engine's own process-wide state
// still stands (an embedded store flushes when it goes).
std::map<std::pair<int, size_t>, std::unique_ptr<Fixture>>& fixtures() {
  static std::map<std::pair<int, size_t>, std::unique_ptr<Fixture>> built;
  return built;
}

Fixture& fixture(Store kind, size_t n) {
  auto& slot = fixtures()[{kind, n}];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  Fixture& f = *slot;
  auto env = kind == kInMemory ? lisp::LispEnv::create(hv::Model::Model64k8bit)
                               : lisp::LispEnv::with_embedded(f.dir.sub("db"), hv::Model::Model64k8bit);
  f.env = std::make_unique<lisp::LispEnv>(std::move(env).value());
  fill(*f.env, n);
  f.car_expr = lisp::parse(*f.env, "(CAR (QUOTE (A B C)))").value();
  (void)lisp::ev(*f.env, lisp::parse(*f.env,
                                     "(DEFINE LAST (LAMBDA (L) (COND ((ATOM (CDR L)) (CAR L)) (T (LAST (CDR L))))))")
                             .value());
  f.rec_expr = lisp::parse(*f.env, "(LAST (QUOTE (A B C)))").value();
  f.query = sel::NearNeighborSearch::make(std::nullopt, sel::with_code(hv::HyperBinaryKind(f.env->CAR))).value();
  return f;
}

void run(benchmark::State& state, bool recursive) {
  Fixture& f = fixture(static_cast<Store>(state.range(0)), static_cast<size_t>(state.range(1)));
  const hv::HyperBinaryKind& expr = recursive ? f.rec_expr : f.car_expr;
  const char* expected = recursive ? "C" : "A";
  Clock::duration eval{}, query{};
  for (auto _ : state) {
    auto start = Clock::now();
    auto value = lisp::ev(*f.env, expr);
    eval += Clock::now() - start;
    if (!value.ok() || f.env->names[value->stable_hash()] != expected) {
      state.SkipWithError("wrong value");
      return;
    }
    start = Clock::now();
    auto view = f.env->substrate.new_view().value();
    auto picked = sel::first_picked(*view, *f.query);
    query += Clock::now() - start;
    benchmark::DoNotOptimize(picked);
  }
  const double n = double(state.iterations());
  state.counters["eval_us"] = std::chrono::duration<double, std::micro>(eval).count() / n;
  state.counters["query_us"] = std::chrono::duration<double, std::micro>(query).count() / n;
  state.counters["ratio"] = state.counters["eval_us"] / state.counters["query_us"];
}

void BM_CarOfQuotedList(benchmark::State& state) { run(state, false); }
// A recursive definition: every application writes the substituted body's cells, so the store
// grows by a few dozen cells per iteration; the iteration count is kept small.
void BM_RecursiveLast(benchmark::State& state) { run(state, true); }

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t store : {kInMemory, kEmbedded}) {
    for (int64_t n : {1'000, 10'000, 100'000}) b->Args({store, n});
  }
  b->ArgNames({"store", "cells"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_CarOfQuotedList)->Apply(sizes)->Iterations(50);
BENCHMARK(BM_RecursiveLast)->Apply(sizes)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixtures().clear();
  return 0;
}
