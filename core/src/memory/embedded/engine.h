// The open engine database of an embedded store with its two partitions, "items" and "index".
//
// Shared by the store, its views and its compaction thread; the partitions are released and the
// database is closed when the last holder lets go. The engine makes its operations safe for
// concurrent use.
#pragma once

#include <rocksdb/status.h>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hv_error.h"
#include "memory/embedded/partition_routing.h"

namespace rocksdb {
class DB;
class ColumnFamilyHandle;
}  // namespace rocksdb

namespace morvenal::memory::embedded {

// The mark of a database directory open in this process (the directory's device and inode, so
// that every path naming it is seen as one), held by its engine and released after the database
// has closed. While it is held, no second engine opens that directory: two engines over one
// directory would each delete the files of the other.
class OpenDirectory {
 public:
  struct Id {
    dev_t device;
    ino_t inode;
    auto operator<=>(const Id&) const = default;
  };
  explicit OpenDirectory(Id id) : id_(id) {}
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

 private:
  Id id_;
};

class Engine {
 public:
  Engine(rocksdb::DB* db, std::vector<rocksdb::ColumnFamilyHandle*> handles, rocksdb::ColumnFamilyHandle* items,
         rocksdb::ColumnFamilyHandle* index)
      : db_(db), handles_(std::move(handles)), items_(items), index_(index) {}
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Marks the engine's directory as open until the engine is gone (see OpenDirectory).
  void hold_directory(OpenDirectory::Id id) { directory_.emplace(id); }

  rocksdb::DB* db() const { return db_; }
  rocksdb::ColumnFamilyHandle* items() const { return items_; }
  rocksdb::ColumnFamilyHandle* index() const { return index_; }
  // The partition the key (or scan prefix) is routed to.
  rocksdb::ColumnFamilyHandle* partition_for(std::string_view key) const {
    return routes_to_index(key) ? index_ : items_;
  }

  // Writes every partition's memtable to tables and waits for it: afterwards the database's
  // content is in its synced files, not only in its log.
  rocksdb::Status flush() const;

  // Major compaction of one partition: every level is rewritten through the expiry filter.
  rocksdb::Status major_compact(rocksdb::ColumnFamilyHandle* partition) const;

 private:
  rocksdb::DB* db_;
  std::vector<rocksdb::ColumnFamilyHandle*> handles_;  // every open partition, released before the database
  rocksdb::ColumnFamilyHandle* items_;
  rocksdb::ColumnFamilyHandle* index_;
  std::optional<OpenDirectory> directory_;  // released after the database has closed
};

// The write-ahead log an open engine keeps at most: past it, the partition holding the oldest
// log is flushed to a table and that log is deleted.
inline constexpr uint64_t kMaxTotalWalBytes = 32ull << 20;

// Whether opening a path without a database makes one there.
enum class IfMissing { kCreate, kAnswerNone };

// Whether the directory holds a database: the engine's file naming the current manifest (CURRENT)
// is a regular file there.
bool holds_database(const std::string& path);

// Opens the database at the directory with the engine's configuration, every existing
// partition and the partitions "items" and "index" (created when missing), each with the expiry
// filter factory. What the path holds is the caller's to find out first (store_directory.h): this
// only opens the engine. A directory without a database gets an empty one (kCreate), or is
// answered with no engine and left exactly as it was (kAnswerNone: also when the database there has
// no "items" partition). The log is replayed dropping only an incomplete record at its end (what a
// crash can leave); damage elsewhere in it fails the open. When the last holder lets go, the
// memtables are flushed first, so the next open has no log to replay; while open, the log is kept
// under `kMaxTotalWalBytes`. Failure: Internal "rocksdb open: " and the engine's text (a damaged
// log: "rocksdb open: Corruption: ..."; a store another process holds, even one that process was
// opening while this one looked at it: "rocksdb open: IO error: While lock file: {path}/LOCK:
// Resource temporarily unavailable"); a directory that another engine of this process holds
// open, under whatever path, is refused the same way before the engine touches it.
hv::Result<std::shared_ptr<Engine>> open_db_with_ttl_filter(const std::string& path,
                                                            IfMissing if_missing = IfMissing::kCreate);

// Internal "rocksdb {step}: {engine text}".
hv::HvError engine_error(std::string_view step, const rocksdb::Status& status);

}  // namespace morvenal::memory::embedded
