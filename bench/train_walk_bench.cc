// Walking a train of N carriages forward from its sentinel, beside reading chunks by key in the
// same iteration, in both stores (model 1, committed data, a fresh read view per pass).
//
// Range 0: N; range 1: 0 for carriages that link stored payload chunks, 1 for inline payloads.
// Counters: walk_payloads/s (payloads handed to the visitor), same_chunks_payloads/s (reading by key
// every chunk the walk reads: the sentinel, each carriage and each linked payload chunk, decoded into
// chunks, with the keys known in advance), payloads_only_payloads/s (reading only the payload
// chunks by key; for inline payloads the carriages), and the walk's ratio to each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory/embedded/embedded_substrate.h"
#include "memory/helpers.h"
#include "memory/in_memory_substrate.h"
#include "produce/terminal_producer.h"
#include "train/train_carriage.h"
#include "train/train_inserter.h"
#include "train/train_walk.h"
#include "tests/cpp/temp_dir.h"

namespace {

namespace hv = morvenal::hv;
namespace mem = morvenal::memory;
namespace emb = morvenal::memory::embedded;
namespace train = morvenal::train;
using Clock = std::chrono::steady_clock;
using Place = std::pair<uint64_t, uint64_t>;

constexpr hv::Model kModel = hv::Model::Model64k8bit;
constexpr int kBatch = 500;  // insertions per commit while filling

const hv::Domain kTrain = hv::Domain::from_name("bench-train");
const hv::Domain kPayloads = hv::Domain::from_name("bench-payloads");

// The places a walk reads, in order: the sentinel and every carriage, then every linked payload.
struct Filled {
  std::vector<Place> walked;
  std::vector<Place> payloads;
};

Filled fill(mem::Substrate& store, int n, bool inline_payloads) {
  Filled out;
  out.walked.emplace_back(kTrain.id, 0);
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  for (int i = 0; i < n; ++i) {
    const hv::Pod pod = hv::Pod::from_word("item-" + std::to_string(i));
    morvenal::produce::Args args;
    morvenal::select::ChunkSelectorPtr payload;
    if (inline_payloads) {
      args.payload = morvenal::proto::Any{"type.googleapis.com/bench.Payload", "payload " + std::to_string(i)};
    } else {
      morvenal::produce::Args note;
      note.note = "payload " + std::to_string(i);
      (void)morvenal::produce::new_terminal(kPayloads, pod, note)->produce(*view, store.index());
      payload = std::make_unique<train::TrainCarriage>(kPayloads, pod);
    }
    auto carriage = (*train::train_appender(kTrain, std::move(payload), args))->produce(*view, nullptr);
    out.walked.emplace_back(kTrain.id, carriage->code.pod().seed);
    if (!inline_payloads) out.payloads.emplace_back(kPayloads.id, pod.seed);
    if ((i + 1) % kBatch == 0) {
      (void)view->commit();
      view.reset();  // an in-memory mutable view holds the write lock for its life
      view = std::move(*store.new_mutable_view(std::nullopt));
    }
  }
  (void)view->commit();
  if (inline_payloads) out.payloads.assign(out.walked.begin() + 1, out.walked.end());
  return out;
}

size_t walk(mem::Substrate& store) {
  auto view = std::move(*store.new_view(std::nullopt));
  auto walker = std::move(*train::TrainForward::make(std::make_unique<train::TrainCarriage>(kTrain, hv::Pod{}), nullptr));
  size_t payloads = 0;
  auto status = walker->select(*view, [&](const mem::Chunk& chunk, const morvenal::select::SelectorExtra*) {
    benchmark::DoNotOptimize(chunk.note.size());
    ++payloads;
    return hv::Status::Ok();
  });
  if (!status.ok()) payloads = 0;
  return payloads;
}

size_t read_by_key(mem::Substrate& store, const std::vector<Place>& places) {
  auto view = std::move(*store.new_view(std::nullopt));
  size_t read = 0;
  for (const Place& place : places) {
    auto chunk = mem::helpers::chunk_if_item_exists(*view, place.first, place.second);
    if (chunk.ok()) {
      benchmark::DoNotOptimize(chunk->note.size());
      ++read;
    }
  }
  return read;
}

template <class F>
Clock::duration timed(F&& f) {
  const auto start = Clock::now();
  f();
  return Clock::now() - start;
}

void run(benchmark::State& state, mem::Substrate& store) {
  const int n = static_cast<int>(state.range(0));
  const Filled filled = fill(store, n, state.range(1) == 1);
  std::vector<Place> same = filled.walked;
  if (state.range(1) == 0) same.insert(same.end(), filled.payloads.begin(), filled.payloads.end());
  Clock::duration walking{}, same_chunks{}, payloads_only{};
  for (auto _ : state) {
    size_t handed = 0;
    walking += timed([&] { handed = walk(store); });
    same_chunks += timed([&] { benchmark::DoNotOptimize(read_by_key(store, same)); });
    payloads_only += timed([&] { benchmark::DoNotOptimize(read_by_key(store, filled.payloads)); });
    if (handed != static_cast<size_t>(n)) state.SkipWithError("the walk did not hand over every payload");
  }
  const double items = double(n) * double(state.iterations());
  auto rate = [&](Clock::duration d) { return items / std::chrono::duration<double>(d).count(); };
  state.counters["walk_payloads/s"] = rate(walking);
  state.counters["same_chunks_payloads/s"] = rate(same_chunks);
  state.counters["payloads_only_payloads/s"] = rate(payloads_only);
  state.counters["ratio_same_chunks"] = rate(walking) / rate(same_chunks);
  state.counters["ratio_payloads_only"] = rate(walking) / rate(payloads_only);
}

void BM_TrainWalkInMemory(benchmark::State& state) {
  auto store = std::move(*mem::InMemorySubstrate::create(kModel, 1, 2));
  run(state, *store);
}

void BM_TrainWalkEmbedded(benchmark::State& state) {
  morvenal::testing::TempDir dir;
  auto store = std::move(*emb::create_with(dir.sub("store"), static_cast<int32_t>(kModel), 1, 2, 0, 0, 0));
  run(state, *store);
}

BENCHMARK(BM_TrainWalkInMemory)->ArgsProduct({{10000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainWalkEmbedded)->ArgsProduct({{10000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
