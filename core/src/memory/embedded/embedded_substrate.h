// The embedded persistent store: cells on disk in a directory chosen by the caller, in the engine
// partitions "items" and "index", with the store's options kept inside the store in a bootstrap
// record.
//
// Opening: `embedded::create` writes (or replaces) the bootstrap record with the caller's
// `MemoryOpt`; `embedded::connect` reads it back, taking model, seeds and name from the record and
// the compaction interval, posting lifetime and realm from the caller. A store opened with a
// compaction interval of 1 second or more runs a background compaction thread; dropping the
// store stops and joins it. Views hold their own handles to the engine, the index and the posting
// cache, so they stay usable after the store object is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hv/sparse_operation.h"
#include "memory/embedded/embedded_index.h"
#include "memory/embedded/engine.h"
#include "memory/embedded/gc_thread.h"
#include "memory/embedded/postings_cache.h"
#include "memory/substrate.h"
#include "proto/memory_opt.h"

namespace morvenal::memory::embedded {

class EmbeddedSubstrate final : public Substrate {
 public:
  // Builds the index (posting lifetime max(0, index_ttl_secs)), an empty posting cache, and starts
  // the compaction thread when `opt.gc_interval_secs` is 1 or more. The model and realm have been
  // validated. Failing to start the thread is Internal "failed to spawn thread".
  static hv::Result<std::unique_ptr<EmbeddedSubstrate>> open(std::shared_ptr<Engine> engine, hv::SparseOperation so,
                                                             const proto::SubstrateOpt& opt);
  ~EmbeddedSubstrate() override;

  hv::SparseOperation& so() override { return so_; }
  // Lasts until the store is dropped: the bootstrap record keeps the seeds it was created with.
  void reseed(uint64_t seed_hi, uint64_t seed_lo) override;
  // Views never fail to open, but in a child forked after the store was opened (fork_guard.h);
  // any number may be open at once.
  hv::Result<std::unique_ptr<SubstrateView>> new_view(std::optional<int32_t> session) override;
  hv::Result<std::unique_ptr<SubstrateMutableView>> new_mutable_view(std::optional<int32_t> session) override;
  AssociativeIndex* index() override { return index_.get(); }
  std::shared_ptr<AssociativeIndex> index_arc() override { return index_; }
  // Keeps every cell; succeeds.
  hv::Status disconnect() override { return hv::Status::Ok(); }

  hv::Model model() const { return index_->model(); }
  // The options the store was opened with (interval, lifetime before clamping, realm).
  const proto::SubstrateOpt& options() const { return opt_; }
  PostingsCache& postings_cache() { return *cache_; }
  const Engine& engine() const { return *engine_; }
  // The background thread, when one was started.
  const GcThread* gc_thread() const { return gc_.get(); }
  // One compaction cycle on the calling thread: items, then index. Returns the first failure.
  hv::Status compact();

 private:
  EmbeddedSubstrate(std::shared_ptr<Engine> engine, hv::SparseOperation so, const proto::SubstrateOpt& opt);

  hv::SparseOperation so_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<EmbeddedIndex> index_;
  std::shared_ptr<PostingsCache> cache_;
  proto::SubstrateOpt opt_;
  std::unique_ptr<GcThread> gc_;
};

// The 18-byte key of the bootstrap record: "IN", then the big-endian XXH64 of "MEMORY.OPT"
// twice.
std::string bootstrap_key();

// Creates a store at the directory, or re-initialises one there (its cells stay, its bootstrap
// record is replaced). Where nothing, an empty directory or an abandoned creation is at the path,
// the store is created atomically as seen from the path (`create_db_atomically`,
// store_directory.h): a kill leaves no store there or the whole store, its bootstrap record
// included; should another creator's store appear there first, that store is re-initialised. A
// directory of other files gets its store among them; should it also hold the marker of a creation
// in place that died, the marker goes once the record is written (`remove_abandoned_marker`), so
// that a store `create` returns is one every opener opens. A path that is not a directory fails as
// `connect` does. Refusals come before anything is written:
// a model number outside 0 to 5 is Internal "unknown model value: {}"; a model without keys (0, 4,
// 5) or a realm too wide for the model fails with `validate_index_realm`'s text. Engine failures
// are Internal "rocksdb {step}: ..." (open, write bootstrap).
hv::Result<std::unique_ptr<EmbeddedSubstrate>> create(const std::string& path, const proto::MemoryOpt& opt);

// A `MemoryOpt` of an empty name, the model, the seeds and a `SubstrateOpt` of the three values.
proto::MemoryOpt memory_opt(int32_t model, uint64_t seed1, uint64_t seed2, uint32_t realm, int32_t index_ttl_secs,
                            int32_t gc_interval_secs);

// `create` with `memory_opt` of the values.
hv::Result<std::unique_ptr<EmbeddedSubstrate>> create_with(const std::string& path, int32_t model, uint64_t seed1,
                                                           uint64_t seed2, uint32_t realm, int32_t index_ttl_secs,
                                                           int32_t gc_interval_secs);

struct Connection {
  std::unique_ptr<EmbeddedSubstrate> store;
  proto::MemoryOpt opt;  // the stored bootstrap record, unchanged
};

// Opens an existing store with the caller's compaction interval, posting lifetime and realm.
// Connecting never creates: a path without a database (absent, empty, a folder of other files, an
// abandoned creation) is left exactly as it was and fails like a database without the record:
// NotFound "bootstrap MemoryOpt not found"; a directory the caller may not list, read or enter fails
// instead with the engine's "rocksdb open: IO error: ...: Permission denied"
// (`refuse_unreadable`). A directory that a live creator is creating into is waited for
// (`settle_store_directory`; a wait that the calling thread's interruption check ends fails with
// Cancelled "interrupted", base/interruption.h). A path that exists and is not a directory (or a file named
// with trailing slashes) is left untouched and fails as the engine's open does there: Internal
// "rocksdb open: IO error: `{path}' exists but is not a directory". Opening removes what killed
// creators left beside the path (`remove_abandoned_beside`). An undecodable record is Internal
// "decode bootstrap MemoryOpt: {}"; a stored model is checked as in `create`.
hv::Result<Connection> connect(const std::string& path, const proto::SubstrateOpt& opt);

// Whether opening a store by its path creates one in an existing empty directory there.
enum class EmptyDirectory { kRefuse, kCreateInto };

// What opening a store by its path does: when nothing exists at the path, or with kCreateInto an
// empty directory or an abandoned creation is there (or a live creator is creating into it, which
// is waited for), `create` with `opt` (atomically, `create_db_atomically`), which answers `opt` as
// the stored record; else, or when another creator's store appeared at the path first, `connect`
// with `opt`'s `SubstrateOpt`. Creation failures name the path as given.
hv::Result<Connection> open_or_create(const std::string& path, const proto::MemoryOpt& opt,
                                      EmptyDirectory empty = EmptyDirectory::kRefuse);

}  // namespace morvenal::memory::embedded
