#include "memory/embedded/store_directory.h"

#include <rocksdb/db.h>
#include <rocksdb/env.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "base/interruption.h"
#include "memory/embedded/fork_guard.h"

namespace morvenal::memory::embedded {

namespace {

// What the marker says of the directory that holds it: built beside the path and renamed into
// place whole, or created into in place. Anything else (a marker its creator did not get to
// write) counts as in place.
constexpr std::string_view kBesideMark = "built beside its path\n";
constexpr std::string_view kInPlaceMark = "created in place\n";

// The marker of a creation beside the path whose last component is `name`: kBesideMark, then the
// name and a newline, so that a directory renamed into place whole is never taken for what a
// creator of another path left. Markers of earlier versions say kBesideMark alone.
std::string beside_mark_for(std::string_view name) {
  std::string mark(kBesideMark);
  mark.append(name).push_back('\n');
  return mark;
}

// Whether a marker's text says its directory was built beside its path.
bool built_beside(std::string_view text) { return text.starts_with(kBesideMark); }

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int open_directory(const std::string& path, int extra_flags = 0) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
}

// Takes the directory's lock (flock) when it is free. False when another holder has it. A file
// system without such locks leaves it unlocked.
bool lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;
  }
  return true;
}

// How long a creator or an opener waits for a live creator of the same directory: far longer than
// a creation takes. A lock held longer than that (its descriptor inherited by a forked child that
// lives on, say) fails the wait rather than hanging.
constexpr auto kCreatorWait = std::chrono::seconds(60);

hv::HvError creator_still_busy(const std::string& path) {
  return engine_error("open", rocksdb::Status::IOError("While waiting for the creator of " + path,
                                                       "another process holds its lock"));
}

// Takes the directory's lock, waiting for its holder at most kCreatorWait: `creator_still_busy`
// past that. The caller's interruption check (base/interruption.h) is asked between attempts, at
// least every 20 ms: should it answer true, the wait ends with `interruption_error`, the lock not
// taken.
hv::Status lock_waiting(int fd, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kCreatorWait;
  for (auto pause = std::chrono::milliseconds(1); !lock(fd); pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
    if (hv::interrupted()) return hv::interruption_error();
    if (std::chrono::steady_clock::now() > deadline) return creator_still_busy(path);
    std::this_thread::sleep_for(pause);
  }
  return hv::Status::Ok();
}

// Whether the path still names the directory open as `fd` (the last component not followed when
// `follow` is false).
bool still_named(int fd, const std::string& path, bool follow = true) {
  struct stat opened, named;
  const int found = follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named);
  return ::fstat(fd, &opened) == 0 && found == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The path without its trailing slashes (the root stays "/").
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether the name is one the engine gives the files of a database: CURRENT, IDENTITY, LOCK, LOG,
// LOG.old.{n}, MANIFEST-{n}, OPTIONS-{n}, and {n}.log, .sst, .ldb, .blob, each possibly a
// temporary ".dbtmp" on its way to its name.
bool is_engine_file_name(std::string_view name) {
  if (name.ends_with(".dbtmp")) name.remove_suffix(6);
  for (std::string_view exact : {"CURRENT", "IDENTITY", "LOCK", "LOG"}) {
    if (name == exact) return true;
  }
  for (std::string_view prefix : {"LOG.old.", "MANIFEST-", "OPTIONS-"}) {
    if (name.starts_with(prefix)) return all_digits(name.substr(prefix.size()));
  }
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return all_digits(name);  // "{n}.dbtmp"
  const std::string_view suffix = name.substr(dot);
  return all_digits(name.substr(0, dot)) && (suffix == ".log" || suffix == ".sst" || suffix == ".ldb" || suffix == ".blob");
}

// What a directory holds, by the names of its entries.
struct Contents {
  bool listed = false;               // the directory could be listed
  bool empty = true;                 // no entries
  bool marker = false;               // the creation marker
  bool only_engine_and_marker = true;  // every entry is the marker or a regular file of the engine's
  std::vector<std::string> engine_files;
};

Contents contents_of(int directory_fd) {
  Contents contents;
  // A second descriptor of the same open directory (a directory that can be read but not searched
  // is listed all the same); the listing starts from its first entry.
  const int listing_fd = ::fcntl(directory_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return contents;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return contents;
  }
  ::rewinddir(listing);
  contents.listed = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    contents.empty = false;
    struct stat info;
    const bool regular = ::fstatat(directory_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    if (name == kCreationMarker && regular) {
      contents.marker = true;
    } else if (regular && is_engine_file_name(name)) {
      contents.engine_files.emplace_back(name);
    } else {
      contents.only_engine_and_marker = false;
    }
  }
  ::closedir(listing);
  return contents;
}

// The marker's text, read through the directory; empty when it cannot be read.
std::string marker_text(int directory_fd) {
  const int fd = ::openat(directory_fd, kCreationMarker, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[8192];  // more than the longest marker: kBesideMark, a name and a newline
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// Whether the directory, its lock held, is an abandoned creation in place: the marker of a
// creation in place (or one its creator did not get to write) and nothing but the engine's files.
bool abandoned_in_place(int directory_fd, const Contents& contents) {
  return contents.listed && contents.marker && contents.only_engine_and_marker &&
         !built_beside(marker_text(directory_fd));
}

// Writes the marker in the directory (replacing one there) and syncs it and the directory.
bool write_marker(int directory_fd, std::string_view text, bool sync) {
  const int fd = ::openat(directory_fd, kCreationMarker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (written && sync) written = ::fsync(fd) == 0;
  ::close(fd);
  return written && (!sync || ::fsync(directory_fd) == 0);
}

// Removes what a creator made in a directory: the engine's files, then the marker (the directory
// stays). Other entries are left. Answers the system's reason for the first file that could not be
// removed (a file gone meanwhile aside), or 0.
int remove_creation(int directory_fd, bool with_marker) {
  int refused = 0;
  auto remove = [&](const char* name) {
    if (::unlinkat(directory_fd, name, 0) != 0 && errno != ENOENT && refused == 0) refused = errno;
  };
  for (const std::string& name : contents_of(directory_fd).engine_files) remove(name.c_str());
  if (with_marker) remove(kCreationMarker);
  (void)::fsync(directory_fd);
  return refused;
}

// A file system failure while creating, reported like the engine's own failures of the step.
hv::HvError file_error(const std::string& what, int error) {
  return engine_error("open", rocksdb::Status::IOError(what, std::strerror(error)));
}

// The error with every mention of a creator's temporary directory replaced by the path the caller
// gave: a failure of a creation names what the caller asked for.
hv::HvError naming(hv::HvError error, const std::string& temporary, const std::string& path) {
  for (size_t at = error.message.find(temporary); at != std::string::npos;
       at = error.message.find(temporary, at + path.size())) {
    error.message.replace(at, temporary.size(), path);
  }
  return error;
}

// renameat2 with RENAME_NOREPLACE: fails with EEXIST when anything is at `to`. Where the file
// system cannot rename so, a plain rename to a path that is still free.
int rename_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// When the directory at the path holds a creation marker: opens it as `directory` and takes its
// lock, waiting for a live creator (`lock_waiting`). Otherwise, or where it cannot be opened,
// `directory` is left closed.
hv::Status lock_if_marked(const std::string& path, Descriptor& directory) {
  struct stat marker;
  if (::lstat((path + "/" + kCreationMarker).c_str(), &marker) != 0) return hv::Status::Ok();
  directory.reset(open_directory(path));
  if (!directory.ok()) return hv::Status::Ok();
  return lock_waiting(directory.get(), path);
}

// ---- beside the path -------------------------------------------------------------------------

// The temporary directory of a creation at a path: "{parent}/.{name}.creating", fixed by the path,
// where a name longer than kLongestKeptName bytes is replaced by the 16 hexadecimal digits of its
// XXH64. Creators of one path take turns at it under its lock, and what a killed one left is found
// by looking at that one name, whatever else the parent holds.
constexpr size_t kLongestKeptName = 64;

struct Beside {
  std::string named;      // the path as the caller gave it, which failures name
  std::string target;     // the path without its trailing slashes, where the store appears
  std::string parent;
  std::string name;       // the last component of the path, whole
  std::string temporary;  // "{parent}/.{name}.creating", the name shortened when long
  std::string mark;       // what the marker of a creation for this path says

  explicit Beside(const std::string& caller_path) : named(caller_path), target(without_trailing_slashes(caller_path)) {
    const size_t slash = target.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string kept = name;
    if (kept.size() > kLongestKeptName) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hv::hash::hash64_from_string(name)));
      kept = hex;
    }
    temporary = parent + "/." + kept + ".creating";
    mark = beside_mark_for(name);
  }

  // Internal "rocksdb open: IO error: While creating a database at {path}: its temporary directory
  // {temporary} holds something else": the temporary name is taken by what no creator of this path
  // left (a store of that name, a user's files), which is never removed.
  hv::HvError taken() const { return in_the_way("holds something else"); }

  // Internal "rocksdb open: IO error: While creating a database at {path}: its temporary directory
  // {temporary} cannot be cleared: " and the system's reason: the caller may not remove what a
  // killed creator of this path left there (another user's directory, in a shared directory or one
  // the caller cannot write), which stays.
  hv::HvError uncleared(int error) const { return in_the_way("cannot be cleared: " + std::string(std::strerror(error))); }

  // Internal "rocksdb open: IO error: While creating a database at {path}: its temporary directory
  // {temporary} " and why it is in the way.
  hv::HvError in_the_way(const std::string& why) const {
    return engine_error("open", rocksdb::Status::IOError("While creating a database at " + named,
                                                         "its temporary directory " + temporary + " " + why));
  }

  // Whether the directory open as `fd`, its lock held and still at the temporary name, is what a
  // creator of this path left: empty, or holding its marker (naming this path) and nothing but the
  // engine's files, or a marker its creator did not get to write and nothing else. Such a directory
  // is removed (an entry made meanwhile keeps it), or fails with `uncleared` when the system
  // refuses the removal; anything else is left and answers false: a store renamed to this very name
  // by a creator killed before its marker went (the marker names the store's own name, or, written
  // by an earlier version, no name), a directory of other files.
  hv::Result<bool> remove_if_abandoned(int fd) const {
    const Contents contents = contents_of(fd);
    if (!contents.listed) return false;
    int reason = 0;
    if (!contents.empty) {
      if (!contents.marker || !contents.only_engine_and_marker) return false;
      const std::string text = marker_text(fd);
      if (text != mark && !(text.empty() && contents.engine_files.empty())) return false;
      reason = remove_creation(fd, /*with_marker=*/true);
    }
    // A directory gone meanwhile, or kept by an entry made meanwhile, is looked at again.
    if (::rmdir(temporary.c_str()) != 0 && reason == 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
      reason = errno;
    }
    if (reason != 0) return uncleared(reason);
    return true;
  }

  // Removes the temporary directory when a killed creator left it and no live creator holds it.
  void remove_abandoned() const {
    Descriptor fd(open_directory(temporary, O_NOFOLLOW));
    if (!fd.ok() || !lock(fd.get()) || !still_named(fd.get(), temporary, /*follow=*/false)) return;
    (void)remove_if_abandoned(fd.get());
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
  }
  // Makes the path's temporary directory and locks it. Another creator's is waited for, and what a
  // killed creator left is removed first. False when something appeared at the path meanwhile (the
  // creator waited for renamed its store there). When the directory cannot be made (no parent, a
  // parent that is not a directory or not writable, ...), the failure is the one the engine gives
  // when it makes a database directory where nothing exists: it is asked to make the same
  // temporary directory (made with the engine's own permissions, 0755 less the umask), which fails
  // the same way, and its text names the caller's path in place of the temporary name.
  hv::Result<bool> make(const Beside& beside) {
    const std::string& path = beside.temporary;
    for (int attempt = 0; attempt < 16; ++attempt) {
      if (::mkdir(path.c_str(), 0755) == 0) {
        fd_.reset(open_directory(path, O_NOFOLLOW));
        if (fd_.ok() && lock(fd_.get()) && still_named(fd_.get(), path, /*follow=*/false)) {
          path_ = path;
          return true;
        }
        fd_.reset();  // taken for a killed creator's by another creator meanwhile
        continue;
      }
      if (errno != EEXIST) {
        const rocksdb::Status made = rocksdb::Env::Default()->CreateDirIfMissing(path);
        if (!made.ok()) return naming(engine_error("open", made), path, beside.named);
        // The parent changed in the meantime and the engine made the directory: it goes again
        // (it was never locked and holds nothing), and the name is tried again.
        (void)::rmdir(path.c_str());
        continue;
      }
      Descriptor existing(open_directory(path, O_NOFOLLOW));
      if (!existing.ok()) {
        if (errno == ENOENT) continue;
        return beside.taken();  // a link, a file, a directory that cannot be read
      }
      HV_TRY(lock_waiting(existing.get(), beside.named));
      if (!still_named(existing.get(), path, /*follow=*/false)) {
        // The creator waited for renamed its store into place, or failed and removed its directory.
        struct stat info;
        if (::lstat(beside.target.c_str(), &info) == 0) return false;
        continue;
      }
      HV_ASSIGN_OR_RETURN(const bool abandoned, beside.remove_if_abandoned(existing.get()));
      if (!abandoned) return beside.taken();
    }
    return hv::HvError(hv::Code::Internal, "rocksdb open: no temporary directory beside " + beside.parent);
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  void renamed() { renamed_ = true; }

 private:
  std::string path_;
  Descriptor fd_;
  bool renamed_ = false;
};

// Whether the name is longer than the file system of the directory open as `fd` takes, or the
// path longer than any path may be: the rename to it would fail so.
bool too_long(int fd, const Beside& beside) {
  const long longest = ::fpathconf(fd, _PC_NAME_MAX);
  return (longest > 0 && beside.name.size() > static_cast<size_t>(longest)) || beside.target.size() >= PATH_MAX;
}

// Builds the database beside the path and renames it there.
hv::Result<bool> create_beside(const std::string& path, const std::function<hv::Status(Engine&)>& fill) {
  if (without_trailing_slashes(path).empty()) {
    // The engine's failure to make a database directory at an empty path; it makes nothing.
    return engine_error("open", rocksdb::Env::Default()->CreateDirIfMissing(path));
  }
  const Beside beside(path);
  TemporaryDirectory temporary;
  HV_ASSIGN_OR_RETURN(const bool made, temporary.make(beside));
  if (!made) return false;
  // A name the file system cannot take fails as the rename to it would, before anything is built.
  if (too_long(temporary.fd(), beside)) return file_error("While renaming a new database to " + path, ENAMETOOLONG);
  auto named = [&](hv::HvError error) { return naming(std::move(error), temporary.path(), path); };
  // Synced before the engine writes there: a directory holding the engine's files always says
  // which path it was built for.
  if (!write_marker(temporary.fd(), beside.mark, /*sync=*/true)) {
    return named(file_error("While creating a database in " + temporary.path(), errno));
  }
  {
    auto engine = open_db_with_ttl_filter(temporary.path());
    if (!engine.ok()) return named(std::move(engine).error());
    if (hv::Status filled = fill(**engine); !filled.ok()) return named(std::move(filled).error());
    // A store whose first cells cannot be written to tables (a full disk) is not made.
    if (rocksdb::Status flushed = (*engine)->flush(); !flushed.ok()) return named(engine_error("open", flushed));
  }  // closed: every file of the database is written and synced by the engine
  if (::fsync(temporary.fd()) != 0) return named(file_error("While fsync " + temporary.path(), errno));
  if (rename_without_replacing(temporary.path(), beside.target) != 0) {
    // Something appeared at the path first (another creator's store, a directory, a file): ours goes.
    if (errno == EEXIST || errno == ENOTEMPTY) return false;
    return file_error("While renaming a new database to " + path, errno);
  }
  temporary.renamed();
  // The store is made from here on. A marker that stays (a kill) is removed by the next opening.
  (void)::unlinkat(temporary.fd(), kCreationMarker, 0);
  // The new name is synced where the parent can be opened for it; a parent that cannot be read
  // (write and search only) cannot be synced, and the store stands made all the same.
  if (Descriptor parent(open_directory(beside.parent)); parent.ok()) (void)::fsync(parent.get());
  return true;
}

// ---- in place --------------------------------------------------------------------------------

// The engine's failure for a directory it cannot list, as its open gives it where it opens the
// directory: "rocksdb open: IO error: While open directory: {path}: " and the system's reason.
hv::HvError unlistable(const std::string& path, int error) {
  std::unique_ptr<rocksdb::Directory> directory;
  const rocksdb::Status opened = rocksdb::Env::Default()->NewDirectory(path, &directory);
  if (!opened.ok()) return engine_error("open", opened);
  return file_error("While opening directory " + path, error);
}

// Gives what a creator wrote in the directory (the engine's files and the creation marker) to the
// directory's owner and group when the creator is another user that may do so (the superuser
// creating in a service's directory), so that the owner can open the store, or clear the creation
// should its creator die. Where it may not, the files stay the creator's.
void give_to_owner(int directory_fd) {
  struct stat owner;
  if (::fstat(directory_fd, &owner) != 0 || owner.st_uid == ::geteuid()) return;
  const Contents contents = contents_of(directory_fd);
  for (const std::string& name : contents.engine_files) {
    (void)::fchownat(directory_fd, name.c_str(), owner.st_uid, owner.st_gid, AT_SYMLINK_NOFOLLOW);
  }
  if (contents.marker) (void)::fchownat(directory_fd, kCreationMarker, owner.st_uid, owner.st_gid, AT_SYMLINK_NOFOLLOW);
}

// Creates the database in the existing directory at the path, which must hold nothing or an
// abandoned creation once its lock is taken.
hv::Result<bool> create_in_place(const std::string& path, const std::function<hv::Status(Engine&)>& fill) {
  Descriptor directory(open_directory(path));
  if (!directory.ok()) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return false;  // gone or replaced meanwhile
    return unlistable(path, error);
  }
  HV_TRY(lock_waiting(directory.get(), path));
  if (!still_named(directory.get(), path)) return false;
  const Contents contents = contents_of(directory.get());
  if (!contents.listed) return unlistable(path, EACCES);
  const bool abandoned = abandoned_in_place(directory.get(), contents);
  if (!contents.empty && !abandoned) return false;  // a store, or someone's files
  // The abandoned creation goes whole, its marker too: a marker is made afresh rather than
  // rewritten, as the one there may be another user's (a superuser's killed creation in the
  // owner's directory), which the directory's owner may remove but not write.
  if (abandoned) remove_creation(directory.get(), /*with_marker=*/true);
  if (!write_marker(directory.get(), kInPlaceMark, /*sync=*/true)) {
    const int error = errno;
    remove_creation(directory.get(), /*with_marker=*/true);
    return file_error("While creating a database in " + path, error);
  }
  give_to_owner(directory.get());
  hv::Status made = [&]() -> hv::Status {
    {
      HV_ASSIGN_OR_RETURN(std::shared_ptr<Engine> engine, open_db_with_ttl_filter(path));
      HV_TRY(fill(*engine));
      // A store whose first cells cannot be written to tables (a full disk) is not made.
      if (rocksdb::Status flushed = engine->flush(); !flushed.ok()) return engine_error("open", flushed);
    }  // closed: every file of the database is written and synced by the engine
    give_to_owner(directory.get());
    if (::fsync(directory.get()) != 0) return file_error("While fsync " + path, errno);
    if (::unlinkat(directory.get(), kCreationMarker, 0) != 0) return file_error("While creating a database in " + path, errno);
    if (::fsync(directory.get()) != 0) return file_error("While fsync " + path, errno);
    return hv::Status::Ok();
  }();
  if (!made.ok()) {
    remove_creation(directory.get(), /*with_marker=*/true);
    return std::move(made).error();
  }
  return true;
}

}  // namespace

hv::HvError not_a_directory(const std::string& path) {
  return engine_error("open", rocksdb::Status::IOError("`" + path + "' exists but is not a directory"));
}

PathHolds classify_path(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    // A file named with trailing slashes, or a link that leads nowhere, is an entry all the same.
    const std::string entry = without_trailing_slashes(path);
    struct stat link;
    if (!entry.empty() && ::lstat(entry.c_str(), &link) == 0 && !S_ISDIR(link.st_mode)) return PathHolds::kFile;
    return PathHolds::kNothing;
  }
  if (!S_ISDIR(info.st_mode)) return PathHolds::kFile;
  // A store with no marker needs no lock: should a creator in place have begun after the marker
  // was looked for, the opening waits for it (settle_store_directory).
  struct stat marker;
  if (::lstat((path + "/" + kCreationMarker).c_str(), &marker) != 0 && holds_database(path)) return PathHolds::kStore;
  // Anything else is looked at under the directory's lock, so that a creator in place is never
  // seen halfway (its marker not yet written or already removed while its files are there).
  Descriptor directory(open_directory(path));
  if (!directory.ok()) return PathHolds::kOther;
  if (!lock(directory.get())) return PathHolds::kCreation;
  const Contents contents = contents_of(directory.get());
  if (!contents.listed) return PathHolds::kOther;
  if (contents.marker) {
    if (built_beside(marker_text(directory.get()))) return PathHolds::kStore;  // renamed into place whole
    return abandoned_in_place(directory.get(), contents) ? PathHolds::kAbandonedCreation : PathHolds::kOther;
  }
  if (holds_database(path)) return PathHolds::kStore;
  return contents.empty ? PathHolds::kEmptyDirectory : PathHolds::kOther;
}

hv::Result<bool> create_db_atomically(const std::string& path, PathHolds holds,
                                      const std::function<hv::Status(Engine&)>& fill) {
  HV_TRY(check_not_forked());
  switch (holds) {
    case PathHolds::kNothing:
      return create_beside(path, fill);
    case PathHolds::kEmptyDirectory:
    case PathHolds::kAbandonedCreation:
    case PathHolds::kCreation:
      return create_in_place(path, fill);
    case PathHolds::kFile:
      return not_a_directory(path);
    case PathHolds::kStore:
    case PathHolds::kOther:
      break;
  }
  return false;
}

void remove_abandoned_beside(const std::string& path) {
  if (without_trailing_slashes(path).empty()) return;
  Beside(path).remove_abandoned();
}

hv::Status remove_abandoned_marker(const std::string& path) {
  Descriptor directory;
  HV_TRY(lock_if_marked(path, directory));
  if (!directory.ok()) return hv::Status::Ok();
  if (::unlinkat(directory.get(), kCreationMarker, 0) != 0 && errno != ENOENT) {
    return file_error("While creating a database in " + path, errno);
  }
  if (::fsync(directory.get()) != 0) return file_error("While fsync " + path, errno);
  return hv::Status::Ok();
}

hv::Status refuse_unreadable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) == 0 || errno != EACCES) return hv::Status::Ok();
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    // Not to be entered: the engine's first step in opening a store, which reads in the directory.
    std::vector<std::string> names;
    const rocksdb::Status listed = rocksdb::DB::ListColumnFamilies(rocksdb::DBOptions(), path, &names);
    if (!listed.ok()) return engine_error("open", listed);
  }
  // Entered but not listed, where the engine finds by name what it can (or readable meanwhile):
  // the engine's listing of the directory, refused all the same.
  return unlistable(path, EACCES);
}

hv::Status settle_store_directory(const std::string& path) {
  Descriptor directory;
  HV_TRY(lock_if_marked(path, directory));
  if (!directory.ok()) return hv::Status::Ok();
  if (built_beside(marker_text(directory.get()))) {
    (void)::unlinkat(directory.get(), kCreationMarker, 0);
    (void)::fsync(directory.get());
  }
  return hv::Status::Ok();
}

}  // namespace morvenal::memory::embedded
