#include "memory/embedded/engine_options.h"

#include <rocksdb/cache.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/perf_level.h>
#include <rocksdb/slice_transform.h>
#include <rocksdb/table.h>

#include <memory>

#include "memory/embedded/partition_routing.h"
#include "memory/index_compact_entry_key.h"

namespace morvenal::memory::embedded {

namespace {

// One block cache for every store of the process: data blocks, and the index and filter blocks of
// every table file (see below). Sized for the index of a 10^4-item model-1 store (about 32 MB of
// index tables, 2.6 million postings), so that such a store's tables fit once read. Measured,
// posting cache emptied before every near-neighbour query on such a store, 8 / 32 / 64 MiB:
// 8.5 / 17.5 / 8.6 ms per query (wall time on a loaded machine; CPU time 8.5 / 7.3 / 7.3 ms):
// within noise, since most postings of that store still sit in the memtable there.
std::shared_ptr<rocksdb::Cache> shared_block_cache() {
  static const std::shared_ptr<rocksdb::Cache> cache = rocksdb::NewLRUCache(size_t{64} << 20);
  return cache;
}

std::shared_ptr<rocksdb::TableFactory> table_factory(bool index) {
  rocksdb::BlockBasedTableOptions table;
  table.block_cache = shared_block_cache();
  // Index and filter blocks live in the block cache (bounded with it) rather than beside each
  // open file; those of the newest files stay pinned, as every read consults them.
  table.cache_index_and_filter_blocks = true;
  table.cache_index_and_filter_blocks_with_high_priority = true;
  table.pin_l0_filter_and_index_blocks_in_cache = true;
  // Bloom filters, 10 bits per key (about 1% false positives). "items": whole-key filters, so a
  // point read of an item skips (almost) every table file that does not hold it. "index":
  // filters on the posting prefix only (at most 2^16 prefixes per band and model, against one
  // key per posting); point reads of postings are rare and the prefix filter answers them too.
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  table.whole_key_filtering = !index;
  return std::shared_ptr<rocksdb::TableFactory>(rocksdb::NewBlockBasedTableFactory(table));
}

}  // namespace

rocksdb::ColumnFamilyOptions tuned_partition_options(std::string_view name) {
  rocksdb::ColumnFamilyOptions options;
  const bool index = name == kIndexPartition;
  options.table_factory = table_factory(index);
  if (index) {
    // The posting prefix (model letter, band letter, realm and slot: 6 bytes) is the unit of every
    // posting read, so the prefix filters above are built on it.
    options.prefix_extractor.reset(rocksdb::NewFixedPrefixTransform(kPostingPrefixSize));
    // The memtable stays the ordered skiplist, without per-prefix insert hints, so a commit's
    // batch (in ascending key order) is inserted along one moving position. Measured, model-1
    // chunks through Python, 2x10^4 chunks, one commit per chunk / 1,000 per commit: 1,162 / 785
    // us per chunk without hints, 1,005 / 724 with them; but the producer benchmark's single
    // commit of model-3 chunks fell from 650k-830k to 310k-360k cells/s with them (each insert
    // of a sorted batch looks up and restarts from its prefix's hint instead of the previous
    // key). The hash-bucketed memtable (raw engine 603 us against 933 per model-1 chunk) copies
    // the whole memtable for every scan that crosses posting prefixes. Neither taken.
  }
  // Memtable sizes stay the engine's defaults (64 MiB write buffers, two of them). Measured, raw
  // engine, 2x10^4 model-1 chunks, one batch per chunk / 1,000 chunks per batch: 32 MiB 758 /
  // 751 us per chunk, 64 MiB 723 / 755, 128 MiB 943 / 983 (a larger skiplist costs more cache
  // misses per insert); four write buffers instead of two 840 / 985 (no stalls to absorb at this
  // size).
  return options;
}

rocksdb::ReadOptions scan_read_options(std::string_view prefix, std::string_view start) {
  rocksdb::ReadOptions options;
  if (prefix.size() >= kPostingPrefixSize && start.starts_with(prefix) && routes_to_index(prefix)) {
    // Every key of the walk carries the posting prefix of its start: table files whose prefix
    // filter rules that prefix out are skipped, and the walk ends at the prefix's last key.
    options.prefix_same_as_start = true;
  } else {
    options.total_order_seek = true;
  }
  return options;
}

QuietEngineCounters::QuietEngineCounters() : previous_(static_cast<int>(rocksdb::GetPerfLevel())) {
  // Measured, raw engine, 2x10^4 model-1 chunks, one batch per chunk: 1393 us per chunk counting,
  // 933 not counting.
  rocksdb::SetPerfLevel(rocksdb::PerfLevel::kDisable);
}

QuietEngineCounters::~QuietEngineCounters() { rocksdb::SetPerfLevel(static_cast<rocksdb::PerfLevel>(previous_)); }

}  // namespace morvenal::memory::embedded
