// Lazy selection per pick beside `select_all` over the same selection, in the same run.
//
// Two selections of 10,000 picks over an in-memory store: every stored item of a domain
// (`ByItemKey`, reading the store) and a literal list of chunks (no reads, so the fiber's own cost
// stands out most). The lazy side drives the selection on its fiber to its end, one pick per
// `next`, as `SelectorIterator.__next__` does below the Python objects (each pick handed over as
// a copy of its chunk); the baseline runs `select_all`, which copies each picked chunk too. Counters:
// picks per second on both sides and their ratio (lazy over select_all); the goal is a per-pick
// cost of at most 1.5 times select_all's, a ratio of at least 0.67.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "hv/sparkle.h"
#include "memory/in_memory_substrate.h"
#include "produce/write_chunk.h"
#include "select/by_item_key.h"
#include "select/lazy_selection.h"
#include "select/literal.h"

namespace {

using morvenal::bench::SideBySide;
namespace hv = morvenal::hv;
namespace mem = morvenal::memory;
namespace select = morvenal::select;

constexpr int kPicks = 10'000;

mem::Chunk item(int i) {
  mem::Chunk chunk(hv::HyperBinaryKind(
      hv::Sparkle::make(hv::Model::Model64k8bit, hv::Domain::from_name("bench"), hv::Pod::from_word("p" + std::to_string(i)))));
  chunk.note = "note";
  return chunk;
}

std::unique_ptr<mem::InMemorySubstrate> filled_store() {
  auto store = std::move(*mem::InMemorySubstrate::create(hv::Model::Model64k8bit, 1, 2));
  auto view = std::move(*store->new_mutable_view(std::nullopt));
  for (int i = 0; i < kPicks; ++i) (void)morvenal::produce::write_chunk(*view, item(i));
  (void)view->commit();
  return store;
}

std::shared_ptr<const select::ChunkSelector> selection(int kind) {
  if (kind == 0) return std::make_shared<select::ByItemKey>(hv::Domain::from_name("bench"), std::nullopt);
  std::vector<mem::Chunk> chunks;
  for (int i = 0; i < kPicks; ++i) chunks.push_back(item(i));
  return std::make_shared<select::Literal>(std::move(chunks));
}

void BM_lazy_vs_select_all(benchmark::State& state) {
  auto store = filled_store();
  auto selector = selection(static_cast<int>(state.range(0)));
  auto view = std::move(*store->new_view(std::nullopt));
  SideBySide side("select_all");
  size_t lazy_picks = 0, all_picks = 0;
  for (auto _ : state) {
    side.store([&] {
      auto lazy = std::move(*select::lazy_selection(selector, *view));
      while (auto pick = lazy->next()) {
        benchmark::DoNotOptimize(pick->chunk);
        ++lazy_picks;
      }
    });
    side.baseline([&] {
      auto all = select::select_all(*view, *selector);
      all_picks += all->size();
      benchmark::DoNotOptimize(all);
    });
  }
  if (lazy_picks != all_picks || all_picks != size_t(kPicks) * state.iterations()) state.SkipWithError("pick counts differ");
  side.report(state, kPicks, "picks");
}
BENCHMARK(BM_lazy_vs_select_all)->Arg(0)->Arg(1)->ArgName("literal")->Unit(benchmark::kMillisecond);

}  // namespace
