// The open engine database of an embedded store with its two partitions, "items" and "index".
//
// Shared by the store, its views and its compaction thread; the partitions are released and the
// database is closed when the last holder lets go. The engine makes its operations safe for
// concurrent use.
#pragma once

#include <rocksdb/status.h>

#include <memory>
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

class Engine {
 public:
  Engine(rocksdb::DB* db, std::vector<rocksdb::ColumnFamilyHandle*> handles, rocksdb::ColumnFamilyHandle* items,
         rocksdb::ColumnFamilyHandle* index)
      : db_(db), handles_(std::move(handles)), items_(items), index_(index) {}
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  rocksdb::DB* db() const { return db_; }
  rocksdb::ColumnFamilyHandle* items() const { return items_; }
  rocksdb::ColumnFamilyHandle* index() const { return index_; }
  // The partition the key (or scan prefix) is routed to.
  rocksdb::ColumnFamilyHandle* partition_for(std::string_view key) const {
    return routes_to_index(key) ? index_ : items_;
  }

  // Major compaction of one partition: every level is rewritten through the expiry filter.
  rocksdb::Status major_compact(rocksdb::ColumnFamilyHandle* partition) const;

 private:
  rocksdb::DB* db_;
  std::vector<rocksdb::ColumnFamilyHandle*> handles_;  // every open partition, released before the database
  rocksdb::ColumnFamilyHandle* items_;
  rocksdb::ColumnFamilyHandle* index_;
};

// Opens (creating when missing) the database at the directory with the engine's default
// configuration, every existing partition and the partitions "items" and "index" (created when
// missing), each with the expiry filter factory. Failure: Internal "rocksdb open: " and the
// engine's text.
hv::Result<std::shared_ptr<Engine>> open_db_with_ttl_filter(const std::string& path);

// Internal "rocksdb {step}: {engine text}".
hv::HvError engine_error(std::string_view step, const rocksdb::Status& status);

}  // namespace morvenal::memory::embedded
