// The engine configuration chosen for the store's workload: every tuning of the engine's options
// lives here, each beside the measurement that chose it.
//
// The workload: a chunk is one item cell in "items" and 2^b posting cells (14-byte keys sharing a
// 6-byte posting prefix per slot, empty or envelope values) in "index", written in one batch per
// commit; reads are point reads of items and prefix scans of one posting prefix.
//
// None of these settings changes what is stored or what a read answers: keys, values and their
// order on disk are the same under any of them, and a store written under other settings opens
// and reads the same (filters are kept per table file and tagged with the prefix rule that built
// them; files without a matching filter are simply read).
#pragma once

#include <rocksdb/options.h>

#include <string_view>

namespace morvenal::memory::embedded {

// The partition options for a partition of the given name ("index" gets the posting-prefix
// settings; every other partition the item settings). The expiry filter is not set here.
rocksdb::ColumnFamilyOptions tuned_partition_options(std::string_view name);

// The read options for iterating the cells from `start` under `prefix` in one partition.
// When the walk stays inside one posting prefix the engine may use its prefix filters; a walk that
// can cross posting prefixes reads in total order, so it sees every key.
rocksdb::ReadOptions scan_read_options(std::string_view prefix, std::string_view start);

// Turns off the engine's per-thread operation counters on the calling thread while it lives (the
// counters are never read; counting costs a thread-local access per key comparison).
class QuietEngineCounters {
 public:
  QuietEngineCounters();
  ~QuietEngineCounters();
  QuietEngineCounters(const QuietEngineCounters&) = delete;
  QuietEngineCounters& operator=(const QuietEngineCounters&) = delete;

 private:
  int previous_;
};

}  // namespace morvenal::memory::embedded
