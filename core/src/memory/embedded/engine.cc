#include "memory/embedded/engine.h"

#include <rocksdb/db.h>
#include <rocksdb/options.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "memory/embedded/engine_options.h"
#include "memory/embedded/fork_guard.h"
#include "memory/embedded/ttl_filter.h"

namespace morvenal::memory::embedded {

namespace {

// The directories that engines of this process hold open, and the lock under which they are
// checked, opened and entered, or left.
std::mutex& directories_lock() {
  static std::mutex lock;
  return lock;
}
std::set<OpenDirectory::Id>& open_directories() {
  static std::set<OpenDirectory::Id> directories;
  return directories;
}

// How many times the partitions of a store are listed again when their manifest went missing
// while they were listed: far more than any race needs, so that a damage that keeps changing
// cannot hold an opener for ever.
constexpr int kRelistings = 16;

// The directory's identity, when something exists at the path (following links).
std::optional<OpenDirectory::Id> directory_id(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return OpenDirectory::Id{info.st_dev, info.st_ino};
}

}  // namespace

bool holds_database(const std::string& path) {
  struct stat info;
  return ::stat((path + "/CURRENT").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

OpenDirectory::~OpenDirectory() {
  if (in_forked_child()) return;  // the parent holds the directory (and maybe held the lock at the fork)
  std::lock_guard<std::mutex> guard(directories_lock());
  open_directories().erase(id_);
}

Engine::~Engine() {
  if (in_forked_child()) return;  // the database belongs to the parent: left open, never closed here
  // Log kept short at release: the memtables go to tables, so the next open has no log to replay
  // (a failure leaves the log, which the next open replays as after a crash).
  (void)flush();
  for (rocksdb::ColumnFamilyHandle* handle : handles_) (void)db_->DestroyColumnFamilyHandle(handle);
  (void)db_->Close();
  delete db_;
}

rocksdb::Status Engine::flush() const {
  rocksdb::FlushOptions options;
  options.wait = true;
  return db_->Flush(options, handles_);
}

rocksdb::Status Engine::major_compact(rocksdb::ColumnFamilyHandle* partition) const {
  rocksdb::CompactRangeOptions options;
  // Rewrite the last level too, so the filter sees every item.
  options.bottommost_level_compaction = rocksdb::BottommostLevelCompaction::kForce;
  return db_->CompactRange(options, partition, nullptr, nullptr);
}

hv::HvError engine_error(std::string_view step, const rocksdb::Status& status) {
  return hv::HvError(hv::Code::Internal, "rocksdb " + std::string(step) + ": " + status.ToString());
}

hv::Result<std::shared_ptr<Engine>> open_db_with_ttl_filter(const std::string& path, IfMissing if_missing) {
  HV_TRY(check_not_forked());
  guard_forks();
  std::lock_guard<std::mutex> guard(directories_lock());
  if (auto existing = directory_id(path); existing && open_directories().contains(*existing)) {
    return hv::HvError(hv::Code::Internal, "rocksdb open: the directory " + path + " is locked: already open in this process");
  }
  // Connecting never creates: the engine would write its files (and a directory) before finding
  // out that no database is there, so a path without one is answered before the engine sees it.
  const bool create = if_missing == IfMissing::kCreate;
  if (!create && !holds_database(path)) return std::shared_ptr<Engine>();
  rocksdb::DBOptions db_options;
  db_options.create_if_missing = create;
  db_options.create_missing_column_families = true;
  // Log bounded while open: past this total, the partition holding the oldest log is flushed so
  // that log can go. Every commit stays in the log until its partition is flushed.
  db_options.max_total_wal_size = kMaxTotalWalBytes;
  // Log replay at open: an incomplete record at the end of a log (what a crash can leave) is
  // dropped; damage anywhere else fails the open with the engine's Corruption text rather than
  // opening the store without the commits after the damage.
  db_options.wal_recovery_mode = rocksdb::WALRecoveryMode::kTolerateCorruptedTailRecords;
  // Every partition already there must be opened; a directory without a database has none yet.
  std::vector<std::string> names;
  rocksdb::Status listed = rocksdb::DB::ListColumnFamilies(db_options, path, &names);
  // The partitions are listed from CURRENT and the manifest it names, without the engine's lock:
  // another process's opening replaces that manifest meanwhile, and a listing that read CURRENT
  // just before finds its manifest gone. It is made again while it misses a file other than the
  // one the last try missed (a damaged store misses the same one every time), so that an opener
  // meeting a store busy in another process fails at the engine's lock, as every other opener
  // does, never as a missing file.
  for (int again = 0; again < kRelistings && !create && listed.IsPathNotFound(); ++again) {
    const std::string missed = listed.ToString();
    listed = rocksdb::DB::ListColumnFamilies(db_options, path, &names);
    if (listed.ToString() == missed) break;
  }
  if (!listed.ok()) {
    if (!create) return engine_error("open", listed);
    names.clear();
  }
  // A database without the items partition holds no store: it is left as it is.
  if (!create && std::find(names.begin(), names.end(), kItemsPartition) == names.end()) {
    return std::shared_ptr<Engine>();
  }
  for (const char* needed : {rocksdb::kDefaultColumnFamilyName.c_str(), kItemsPartition, kIndexPartition}) {
    if (std::find(names.begin(), names.end(), needed) == names.end()) names.emplace_back(needed);
  }
  std::vector<rocksdb::ColumnFamilyDescriptor> descriptors;
  for (const std::string& name : names) {
    rocksdb::ColumnFamilyOptions partition_options = tuned_partition_options(name);
    partition_options.compaction_filter_factory = ttl_filter_factory();
    descriptors.emplace_back(name, std::move(partition_options));
  }

  rocksdb::DB* db = nullptr;
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  rocksdb::Status status = rocksdb::DB::Open(db_options, path, descriptors, &handles, &db);
  if (!status.ok()) return engine_error("open", status);
  rocksdb::ColumnFamilyHandle* items = nullptr;
  rocksdb::ColumnFamilyHandle* index = nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == kItemsPartition) items = handles[i];
    if (names[i] == kIndexPartition) index = handles[i];
  }
  auto engine = std::make_shared<Engine>(db, std::move(handles), items, index);
  if (auto opened = directory_id(path); opened && open_directories().insert(*opened).second) {
    engine->hold_directory(*opened);
  }
  return engine;
}

}  // namespace morvenal::memory::embedded
