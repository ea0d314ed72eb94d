// Producing terminal chunks into both stores, beside a raw commit of the very same cells into the
// same store kind, in the same run.
//
// The producer side runs `TerminalProducer::produce` (composing the Sparkle, impressing its 2^b
// Id-band postings through the store's index, encoding and staging the item) in a mutable view and
// commits, either once per chunk (exactly `Memory::set`) or once for all chunks. The baseline
// writes the cells that production staged, captured beforehand: for the embedded store as plain
// RocksDB WriteBatches into a database with the same two partitions, for the in-memory store
// through the store's own mutable view; one batch / commit per chunk or one for all, like the
// producer side. Counters: cells per second on both sides and their ratio (producer over raw).
#include <benchmark/benchmark.h>
#include <rocksdb/db.h>
#include <rocksdb/write_batch.h>

#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/in_memory_substrate.h"
#include "memory_facade/memory.h"
#include "produce/terminal_producer.h"
#include "tests/cpp/temp_dir.h"

namespace {

using morvenal::bench::SideBySide;
using morvenal::hv::Model;
namespace mem = morvenal::memory;
namespace emb = morvenal::memory::embedded;
namespace produce = morvenal::produce;

constexpr int kChunks = 32;

std::vector<std::unique_ptr<produce::TerminalProducer>> make_producers() {
  std::vector<std::unique_ptr<produce::TerminalProducer>> out;
  for (int i = 0; i < kChunks; ++i) {
    out.push_back(produce::new_terminal(morvenal::hv::Domain::from_name("bench"),
                                        morvenal::hv::Pod::from_word("t" + std::to_string(i)), {.note = "terminal"}));
  }
  return out;
}

// The cells each producer stages, in staging order, read back from a scratch in-memory view.
std::vector<std::vector<mem::Cell>> staged_cells(Model model, const std::vector<std::unique_ptr<produce::TerminalProducer>>& ps) {
  std::vector<std::vector<mem::Cell>> out;
  for (const auto& p : ps) {
    auto scratch = std::move(*mem::InMemorySubstrate::create(model, 1, 2));
    auto view = std::move(*scratch->new_mutable_view(std::nullopt));
    (void)p->produce(*view, scratch->index());
    struct Collect final : mem::CellConsumer {
      std::vector<mem::Cell> cells;
      bool value_needed() const override { return true; }
      morvenal::hv::Status consume(mem::Cell c) override {
        cells.push_back(std::move(c));
        return morvenal::hv::Status::Ok();
      }
      morvenal::hv::Status consume_borrowed(std::string_view k, std::string_view v, int64_t e) override {
        return consume(mem::Cell{std::string(k), std::string(v), e});
      }
    } collect;
    (void)view->scan(mem::PrefixSelector(""), collect);
    out.push_back(std::move(collect.cells));
  }
  return out;
}

size_t cell_count(const std::vector<std::vector<mem::Cell>>& cells) {
  size_t n = 0;
  for (const auto& c : cells) n += c.size();
  return n;
}

// Producer side: one commit per chunk (`Memory::set`) or one for all.
void produce_into(mem::Substrate& store, const std::vector<std::unique_ptr<produce::TerminalProducer>>& ps,
                  bool one_commit) {
  if (!one_commit) {
    for (const auto& p : ps) (void)mem::memory_set(store, *p);
    return;
  }
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  for (const auto& p : ps) (void)p->produce(*view, store.index());
  (void)view->commit();
}

// A plain RocksDB database with the embedded store's partitions.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    rocksdb::DBOptions options;
    options.create_if_missing = true;
    options.create_missing_column_families = true;
    std::vector<rocksdb::ColumnFamilyDescriptor> families = {
        {rocksdb::kDefaultColumnFamilyName, {}}, {"items", {}}, {"index", {}}};
    (void)rocksdb::DB::Open(options, path, families, &handles_, &db_);
  }
  ~RawDb() {
    for (auto* h : handles_) (void)db_->DestroyColumnFamilyHandle(h);
    delete db_;
  }
  void write(const std::vector<std::vector<mem::Cell>>& cells, bool one_commit) {
    rocksdb::WriteBatch batch;
    for (const auto& chunk : cells) {
      for (const mem::Cell& c : chunk) (void)batch.Put(c.key[1] == 'm' ? handles_[1] : handles_[2], c.key, c.value);
      if (!one_commit) {
        (void)db_->Write(rocksdb::WriteOptions(), &batch);
        batch.Clear();
      }
    }
    if (one_commit) (void)db_->Write(rocksdb::WriteOptions(), &batch);
  }

 private:
  rocksdb::DB* db_ = nullptr;
  std::vector<rocksdb::ColumnFamilyHandle*> handles_;
};

// Baseline of the in-memory store: its own mutable view, the captured cells, one commit per chunk
// or one for all.
void raw_in_memory(mem::Substrate& store, const std::vector<std::vector<mem::Cell>>& cells, bool one_commit) {
  auto view = std::move(*store.new_mutable_view(std::nullopt));
  for (const auto& chunk : cells) {
    for (const mem::Cell& c : chunk) (void)view->set(c);
    if (!one_commit) {
      (void)view->commit();
      view.reset();
      view = std::move(*store.new_mutable_view(std::nullopt));
    }
  }
  (void)view->commit();
}

// Range 0: the model; range 1: 1 for one commit for all chunks, 0 for one commit per chunk.
void BM_ProduceTerminalsEmbedded(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const bool one_commit = state.range(1) == 1;
  const auto producers = make_producers();
  const auto cells = staged_cells(model, producers);
  morvenal::testing::TempDir dir;
  auto store = std::move(*emb::create_with(dir.sub("store"), static_cast<int32_t>(model), 1, 2, 0, 0, 0));
  RawDb raw(dir.sub("raw"));
  SideBySide timing("rocksdb");
  for (auto _ : state) {
    timing.store([&] { produce_into(*store, producers, one_commit); });
    timing.baseline([&] { raw.write(cells, one_commit); });
  }
  timing.report(state, double(cell_count(cells)), "cells");
}

void BM_ProduceTerminalsInMemory(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const bool one_commit = state.range(1) == 1;
  const auto producers = make_producers();
  const auto cells = staged_cells(model, producers);
  auto store = std::move(*mem::InMemorySubstrate::create(model, 1, 2));
  auto raw = std::move(*mem::InMemorySubstrate::create(model, 1, 2));
  SideBySide timing("view");
  for (auto _ : state) {
    timing.store([&] { produce_into(*store, producers, one_commit); });
    timing.baseline([&] { raw_in_memory(*raw, cells, one_commit); });
  }
  timing.report(state, double(cell_count(cells)), "cells");
}

BENCHMARK(BM_ProduceTerminalsEmbedded)->ArgsProduct({{1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProduceTerminalsInMemory)->ArgsProduct({{1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
