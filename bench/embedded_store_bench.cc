// Writing chunks into the embedded store and scanning posting prefixes, beside plain RocksDB doing
// the same writes (one WriteBatch per chunk) and the same prefix iterations over the same cells,
// in the same run.
//
// A chunk is one item cell (18-byte key, 96-byte value) and the 2^b posting cells of its identity
// in the Id band, staged through a mutable view and committed per chunk, as a producer writes it.
// The scan reads one posting prefix that holds kScanChunks postings, warm (served by the posting
// cache) and cold (the cache emptied before every scan, so the scan reads the partition and fills
// it). Counters: cells (or postings) per second for the store and for raw RocksDB, and their ratio.
#include <benchmark/benchmark.h>
#include <rocksdb/db.h>
#include <rocksdb/write_batch.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "hv/bit_ops.h"
#include "memory/associative_index.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/item_memory_key.h"
#include "tests/cpp/temp_dir.h"

namespace {

using morvenal::bench::SideBySide;
using morvenal::hv::Model;
namespace mem = morvenal::memory;
namespace emb = morvenal::memory::embedded;

constexpr int kChunks = 32;
constexpr int kScanChunks = 1024;
constexpr uint32_t kSharedOffset = 7;  // segment 0's offset in every scanned chunk: slot 7

struct ChunkData {
  uint64_t domain, pod;
  std::string item_key;
  std::string value;
  std::vector<uint8_t> offsets;
  std::vector<std::string> posting_keys;
};

ChunkData make_chunk(Model model, std::mt19937_64& rng, bool shared_slot) {
  ChunkData c;
  c.domain = rng() | 1;
  c.pod = rng() | 1;
  c.item_key = *mem::ItemMemoryKey(model, c.domain, c.pod).marshal();
  c.value.assign(96, 'v');
  c.offsets.assign(morvenal::hv::offsets_total_byte(model), 0);
  const uint32_t b = morvenal::hv::sparsity_bits(model);
  for (uint64_t s = 0; s < morvenal::hv::cardinality(model); s += 4) {
    const uint32_t first = (shared_slot && s == 0) ? kSharedOffset : uint32_t(rng());
    morvenal::hv::bit_ops::raw_batch_set(model, c.offsets, s, first, uint32_t(rng()), uint32_t(rng()), uint32_t(rng()));
    auto group = morvenal::hv::bit_ops::raw_batch_get(model, c.offsets, s);
    for (uint64_t i = 0; i < 4; ++i) {
      const uint32_t slot = group[i] + static_cast<uint32_t>((s + i) << b);
      std::string key;
      (void)mem::IndexCompactEntryKey::make(model, mem::IndexKind::Id, 0, slot, c.domain, c.pod)->marshal_to(key);
      c.posting_keys.push_back(std::move(key));
    }
  }
  return c;
}

std::vector<ChunkData> make_chunks(Model model, int count, bool shared_slot) {
  std::mt19937_64 rng(static_cast<uint64_t>(model) * 7919 + count);
  std::vector<ChunkData> out;
  for (int i = 0; i < count; ++i) out.push_back(make_chunk(model, rng, shared_slot));
  return out;
}

// The embedded store and a plain RocksDB database with the same two partitions, each in its own
// temporary directory.
class Stores {
 public:
  explicit Stores(Model model) {
    store_ = std::move(*emb::create_with(dir_.sub("store"), static_cast<int32_t>(model), 1, 2, 0, 0, 0));
    rocksdb::DBOptions options;
    options.create_if_missing = true;
    options.create_missing_column_families = true;
    std::vector<rocksdb::ColumnFamilyDescriptor> families = {
        {rocksdb::kDefaultColumnFamilyName, {}}, {"items", {}}, {"index", {}}};
    (void)rocksdb::DB::Open(options, dir_.sub("raw"), families, &handles_, &raw_);
  }
  ~Stores() {
    for (auto* h : handles_) (void)raw_->DestroyColumnFamilyHandle(h);
    delete raw_;
    store_.reset();
  }

  emb::EmbeddedSubstrate& store() { return *store_; }
  rocksdb::DB* raw() { return raw_; }
  rocksdb::ColumnFamilyHandle* raw_items() { return handles_[1]; }
  rocksdb::ColumnFamilyHandle* raw_index() { return handles_[2]; }

  void store_write(const std::vector<ChunkData>& data, Model model) {
    auto view = std::move(*store_->new_mutable_view(std::nullopt));
    for (const ChunkData& c : data) {
      (void)mem::associative_index::impress_offsets(view->index(), *view, mem::IndexKind::Id, model, c.offsets,
                                                    c.domain, c.pod);
      (void)view->set(mem::Cell{c.item_key, c.value, 0});
      (void)view->commit();
    }
  }
  void raw_write(const std::vector<ChunkData>& data) {
    for (const ChunkData& c : data) {
      rocksdb::WriteBatch batch;
      for (const std::string& key : c.posting_keys) (void)batch.Put(raw_index(), key, "");
      (void)batch.Put(raw_items(), c.item_key, c.value);
      (void)raw_->Write(rocksdb::WriteOptions(), &batch);
    }
  }

 private:
  morvenal::testing::TempDir dir_;
  std::unique_ptr<emb::EmbeddedSubstrate> store_;
  rocksdb::DB* raw_ = nullptr;
  std::vector<rocksdb::ColumnFamilyHandle*> handles_;
};

// kChunks chunks (item + 2^b postings each), one commit (one WriteBatch) per chunk, per iteration.
void BM_CommitChunks(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const auto data = make_chunks(model, kChunks, false);
  Stores stores(model);
  SideBySide timing("rocksdb");
  for (auto _ : state) {
    timing.store([&] { stores.store_write(data, model); });
    timing.baseline([&] { stores.raw_write(data); });
  }
  timing.report(state, double(kChunks * (1 + morvenal::hv::cardinality(model))), "cells");
}

// One posting prefix holding kScanChunks postings, read through the index of a read view; warm
// (range 1 = 1) or with the posting cache emptied before every scan (0).
void BM_ScanPostingPrefix(benchmark::State& state) {
  const Model model = static_cast<Model>(state.range(0));
  const bool warm = state.range(1) == 1;
  const auto data = make_chunks(model, kScanChunks, true);
  Stores stores(model);
  stores.store_write(data, model);
  stores.raw_write(data);
  auto view = std::move(*stores.store().new_view(std::nullopt));
  const std::string prefix = data[0].posting_keys[0].substr(0, mem::kPostingPrefixSize);
  int64_t store_postings = 0, raw_postings = 0;
  const mem::KeyCallback count = [&](std::string_view) {
    ++store_postings;
    return morvenal::hv::Status::Ok();
  };
  (void)view->index()->iterate(*view, mem::IndexKind::Id, kSharedOffset, count);  // fills the cache
  store_postings = 0;
  SideBySide timing("rocksdb");
  for (auto _ : state) {
    if (!warm) stores.store().postings_cache().clear();
    timing.store([&] { (void)view->index()->iterate(*view, mem::IndexKind::Id, kSharedOffset, count); });
    timing.baseline([&] {
      std::unique_ptr<rocksdb::Iterator> it(stores.raw()->NewIterator(rocksdb::ReadOptions(), stores.raw_index()));
      for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) ++raw_postings;
    });
  }
  if (store_postings != raw_postings || store_postings != int64_t(kScanChunks) * state.iterations()) {
    state.SkipWithError("store and RocksDB disagree on the postings");
  }
  timing.report(state, double(kScanChunks), "postings");
}

BENCHMARK(BM_CommitChunks)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPostingPrefix)->ArgsProduct({{1, 2, 3}, {1, 0}})->Unit(benchmark::kMicrosecond);

}  // namespace
