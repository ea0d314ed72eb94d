#include "memory/embedded/engine.h"

#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/options.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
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

// The directory's identity, when something exists at the path (following links).
std::optional<OpenDirectory::Id> directory_id(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return OpenDirectory::Id{info.st_dev, info.st_ino};
}

// Whether the directory holds a database (the engine's file naming the current manifest).
bool holds_database(const std::string& path) {
  struct stat info;
  return ::stat((path + "/CURRENT").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The engine's failure for a path that exists and is not a directory, as its `open` gives it
// (its file system's text when asked to make the database directory there). Made here rather
// than by asking the engine, which would make a directory at the path should the path have gone
// in the meantime.
hv::HvError not_a_directory(const std::string& path) {
  return engine_error("open", rocksdb::Status::IOError("`" + path + "' exists but is not a directory"));
}

// ---- creation beside the path ----------------------------------------------------------------

// A file system failure while creating, reported like the engine's own failures of the step.
hv::HvError file_error(const std::string& what) {
  return engine_error("open", rocksdb::Status::IOError(what, std::strerror(errno)));
}

// The error with every mention of a creator's temporary directory replaced by the path the
// caller gave: a failure of a creation names what the caller asked for.
hv::HvError naming(hv::HvError error, const std::string& temporary, const std::string& path) {
  for (size_t at = error.message.find(temporary); at != std::string::npos;
       at = error.message.find(temporary, at + path.size())) {
    error.message.replace(at, temporary.size(), path);
  }
  return error;
}

// The directory opened and locked (flock) without waiting: -1 when it is absent or another
// holder has it. A file system without such locks gives an unlocked descriptor.
int lock_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the path still names the directory open as `fd`.
bool still_named(int fd, const std::string& path) {
  struct stat opened, named;
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The path without its trailing slashes (the root stays "/").
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The temporary directories of creators at the path: "{parent}/.{name}.creating-XXXXXX".
struct Beside {
  std::string named;   // the path as the caller gave it, which failures name
  std::string parent;
  std::string prefix;  // ".{name}.creating-"

  Beside(std::string given, std::string caller_path) : named(std::move(caller_path)) {
    const std::string path = without_trailing_slashes(std::move(given));
    const size_t slash = path.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    prefix = "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".creating-";
  }
  // A name no directory had a moment ago, made with the engine's own permissions (the engine
  // makes a database directory with mode 0755, less the umask). When the directory cannot be
  // made (no parent, a parent that is not a directory or not writable, ...), the failure is the
  // one the engine gives when it makes a database directory where nothing exists: it is asked
  // to make the same temporary directory, which fails the same way (same parent, same
  // permissions), and its text names the caller's path in place of the temporary name.
  hv::Result<std::string> make_directory() const {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::string path = parent + "/" + prefix;
      for (int i = 0; i < 6; ++i) path.push_back(kLetters[random() % (sizeof kLetters - 1)]);
      if (::mkdir(path.c_str(), 0755) == 0) return path;
      if (errno == EEXIST) continue;
      const rocksdb::Status made = rocksdb::Env::Default()->CreateDirIfMissing(path);
      if (!made.ok()) return naming(engine_error("open", made), path, named);
      // The parent changed in the meantime and the engine made the directory: it goes again
      // (it was never locked, so no creator uses it), and the next name is tried.
      (void)::rmdir(path.c_str());
    }
    return hv::HvError(hv::Code::Internal, "rocksdb open: no free temporary name beside " + parent);
  }

  // Removes the temporary directories no live creator holds: those of creators that were killed.
  void remove_abandoned() const {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
      const std::string directory = entry->path().string();
      const int fd = lock_directory(directory);
      if (fd < 0) continue;
      std::error_code ignored;
      if (still_named(fd, directory)) std::filesystem::remove_all(directory, ignored);
      ::close(fd);
    }
  }
};

// A creator's temporary directory, locked while it lives and removed with it unless it was
// renamed into place.
class TemporaryDirectory {
 public:
  ~TemporaryDirectory() {
    if (!path_.empty() && !renamed_) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // Makes a fresh one; a directory that a cleaner removed before it was locked is given up.
  hv::Status make(const Beside& beside) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      HV_ASSIGN_OR_RETURN(std::string path, beside.make_directory());
      fd_ = lock_directory(path);
      if (fd_ >= 0 && still_named(fd_, path)) {
        path_ = std::move(path);
        return hv::Status::Ok();
      }
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
    return hv::HvError(hv::Code::Internal, "rocksdb open: no temporary directory beside " + beside.parent);
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void renamed() { renamed_ = true; }
  // The error naming the caller's path in place of this directory.
  hv::HvError naming(hv::HvError error, const Beside& beside) const {
    return embedded::naming(std::move(error), path_, beside.named);
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

OpenDirectory::~OpenDirectory() {
  if (in_forked_child()) return;  // the parent holds the directory (and maybe held the lock at the fork)
  std::lock_guard<std::mutex> guard(directories_lock());
  open_directories().erase(id_);
}

Engine::~Engine() {
  if (in_forked_child()) return;  // the database belongs to the parent: left open, never closed here
  // Log kept short at release: the memtables go to tables, so the next open has no log to replay
  // (a failure leaves the log, which the next open replays as after a crash).
  rocksdb::FlushOptions flush;
  flush.wait = true;
  (void)db_->Flush(flush, handles_);
  for (rocksdb::ColumnFamilyHandle* handle : handles_) (void)db_->DestroyColumnFamilyHandle(handle);
  (void)db_->Close();
  delete db_;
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
  // A path that exists and is not a directory fails as the engine's open fails there, and is not
  // touched.
  const bool create = if_missing == IfMissing::kCreate;
  if (!create) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return not_a_directory(path);
    if (!holds_database(path)) return std::shared_ptr<Engine>();
  }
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
  if (rocksdb::Status listed = rocksdb::DB::ListColumnFamilies(db_options, path, &names); !listed.ok()) {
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

hv::Result<bool> create_db_atomically(const std::string& path, const std::function<hv::Status(Engine&)>& fill) {
  HV_TRY(check_not_forked());
  // An existing directory at the path (an empty one: the rename below replaces a directory only
  // while it is empty) keeps its permission bits; a link to one is followed, so that the
  // database is renamed onto the directory, not onto the link.
  std::string target = path;
  std::optional<mode_t> mode;
  if (struct stat named; ::stat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode)) {
    mode = named.st_mode & 07777;
    const std::string trimmed = without_trailing_slashes(path);
    std::error_code error;
    if (struct stat link; ::lstat(trimmed.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      const std::filesystem::path resolved = std::filesystem::canonical(trimmed, error);
      if (!error) target = resolved.string();
    }
  }
  const Beside beside(target, path);
  beside.remove_abandoned();
  TemporaryDirectory temporary;
  HV_TRY(temporary.make(beside));
  {
    auto engine = open_db_with_ttl_filter(temporary.path());
    if (!engine.ok()) return temporary.naming(std::move(engine).error(), beside);
    if (hv::Status filled = fill(**engine); !filled.ok()) return temporary.naming(std::move(filled).error(), beside);
  }  // closed: every file of the database is written and synced by the engine
  if (mode && ::chmod(temporary.path().c_str(), *mode) != 0) {
    return temporary.naming(file_error("While chmod " + temporary.path()), beside);
  }
  if (::fsync(temporary.fd()) != 0) return temporary.naming(file_error("While fsync " + temporary.path()), beside);
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    // Another creator's directory is there first (or the directory that was empty no longer
    // is): ours goes.
    if (errno == EEXIST || errno == ENOTEMPTY) return false;
    return file_error("While renaming a new database to " + path);
  }
  temporary.renamed();
  if (!sync_directory(beside.parent)) return file_error("While fsync " + beside.parent);
  return true;
}

}  // namespace morvenal::memory::embedded
