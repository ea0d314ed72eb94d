// Where an embedded store lives on disk: what a path holds, creation beside a new path and in an
// existing empty directory, what a creator leaves after a failure or a kill, and what the next
// creation or opening removes (and never removes). Cases that permissions decide also run as the
// unprivileged user "nobody" in a forked child when the tests run as root.
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/interruption.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/embedded/fork_guard.h"
#include "memory/embedded/store_directory.h"
#include "proto/codec.h"
#include "temp_dir.h"

// ---- the test's own hooks into the C library -----------------------------------------------------
//
// The library's calls of these functions reach the definitions below, which call the C library's
// own: a creator (in a forked child) can be killed right after it renamed its store into place, the
// directories that the library lists can be recorded, and a test can act once just before the
// next engine manifest is opened.
namespace {

std::atomic<bool> kill_after_rename{false};
std::atomic<bool> recording_listings{false};
std::atomic<bool> before_next_manifest{false};
std::function<void()> on_manifest;
std::mutex listings_lock;
std::vector<std::pair<dev_t, ino_t>> listings;

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

DIR* noted(DIR* directory) {
  struct stat info;
  if (directory != nullptr && recording_listings && ::fstat(::dirfd(directory), &info) == 0) {
    std::lock_guard<std::mutex> guard(listings_lock);
    listings.emplace_back(info.st_dev, info.st_ino);
  }
  return directory;
}

}  // namespace

extern "C" int renameat2(int from_directory, const char* from, int to_directory, const char* to,
                         unsigned int flags) noexcept {
  static const auto next = next_definition<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const int renamed = next(from_directory, from, to_directory, to, flags);
  if (renamed == 0 && kill_after_rename) ::raise(SIGKILL);
  return renamed;
}

// Named "open" for the linker only: the C library's header may define an inline `open` of its own.
extern "C" int open_noted(const char* path, int flags, ...) __asm__("open");
extern "C" int open_noted(const char* path, int flags, ...) {
  static const auto next = next_definition<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  if (std::strstr(path, "/MANIFEST-") != nullptr && before_next_manifest.exchange(false)) on_manifest();
  return next(path, flags, mode);
}

extern "C" DIR* opendir(const char* name) {
  static const auto next = next_definition<DIR* (*)(const char*)>("opendir");
  return noted(next(name));
}

extern "C" DIR* fdopendir(int fd) {
  static const auto next = next_definition<DIR* (*)(int)>("fdopendir");
  return noted(next(fd));
}

namespace morvenal::memory::embedded {
namespace {

using hv::Code;
using hv::HvError;
using morvenal::testing::TempDir;

constexpr uid_t kNobody = 65534;

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct stat stat_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

proto::MemoryOpt opt(uint64_t seed1) { return memory_opt(1, seed1, 2, 0, 0, 0); }

std::unique_ptr<EmbeddedSubstrate> must(hv::Result<std::unique_ptr<EmbeddedSubstrate>> store) {
  EXPECT_TRUE(store.ok()) << store.error().to_string();
  return store.ok() ? std::move(*store) : nullptr;
}

// The seed the store at the path was created with, or 0 when it does not open.
uint64_t stored_seed(const std::string& path) {
  auto connection = connect(path, {});
  EXPECT_TRUE(connection.ok()) << path << ": " << connection.error().to_string();
  return connection.ok() ? connection->opt.seed1 : 0;
}

// A creation's first write: the bootstrap record of `record`.
std::function<hv::Status(Engine&)> fill_with(const proto::MemoryOpt& record) {
  return [record](Engine& engine) {
    const rocksdb::Status put = engine.db()->Put(rocksdb::WriteOptions(), engine.items(), bootstrap_key(), proto::encode(record));
    return put.ok() ? hv::Status::Ok() : hv::Status(HvError(Code::Internal, put.ToString()));
  };
}

// The engine's own open of a path with the options of a creation, as the store opened one before
// creation went through a temporary directory: Internal "rocksdb open: " and its text. Only for
// paths where the engine can make nothing.
HvError engine_open_error(const std::string& path) {
  rocksdb::DBOptions options;
  options.create_if_missing = true;
  options.create_missing_column_families = true;
  std::vector<rocksdb::ColumnFamilyDescriptor> partitions{
      {rocksdb::kDefaultColumnFamilyName, {}}, {"items", {}}, {"index", {}}};
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  rocksdb::DB* db = nullptr;
  const rocksdb::Status status = rocksdb::DB::Open(options, path, partitions, &handles, &db);
  EXPECT_FALSE(status.ok()) << path;
  EXPECT_EQ(db, nullptr);
  return HvError(Code::Internal, "rocksdb open: " + status.ToString());
}

// The files of a whole database made at `scratch`, copied into `directory` (made when missing).
void copy_a_database(const std::string& scratch, const std::string& directory) {
  must(create_with(scratch, 1, 3, 4, 0, 0, 0)).reset();
  std::filesystem::create_directories(directory);
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    std::filesystem::copy_file(entry.path(), directory + "/" + entry.path().filename().string());
  }
}

// ---- running as another user -------------------------------------------------------------------

// What a check run in another process found: "" when everything held.
class Findings {
 public:
  void check(bool held, const std::string& what) {
    if (!held) text_ += what + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Runs `body` as the user nobody: in a forked child that drops root's rights when this process
// runs as root, else here. Nothing when it cannot run so (a child forked after this process opened
// a store can open none: each test of this file runs in its own process under ctest).
std::optional<std::string> as_unprivileged(const std::function<void(Findings&)>& body) {
  if (::geteuid() != 0) {
    Findings findings;
    body(findings);
    return findings.text();
  }
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (in_forked_child() || ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(77);
    Findings findings;
    body(findings);
    (void)!::write(channel[1], findings.text().data(), findings.text().size());
    _exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status);
  return report;
}

// A directory of the test, owned by nobody when the tests run as root, with the given mode.
std::string nobodys_directory(const std::string& path, mode_t mode) {
  EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

// ---- what a path holds -------------------------------------------------------------------------

TEST(StoreDirectory, ClassifiesWhatAPathHolds) {
  TempDir dir;
  const std::string in_place = std::string("created in place\n");
  write_file(dir.sub("file"), "x");
  std::filesystem::create_directory_symlink(dir.sub("nowhere"), dir.sub("dangling"));
  std::filesystem::create_directory(dir.sub("empty"));
  must(create_with(dir.sub("store"), 1, 1, 2, 0, 0, 0)).reset();
  std::filesystem::create_directory(dir.sub("user"));
  write_file(dir.sub("user/notes.txt"), "mine");
  copy_a_database(dir.sub("scratch1"), dir.sub("abandoned"));
  write_file(dir.sub("abandoned/") + kCreationMarker, in_place);
  std::filesystem::create_directory(dir.sub("marker-only"));
  write_file(dir.sub("marker-only/") + kCreationMarker, "");
  copy_a_database(dir.sub("scratch2"), dir.sub("abandoned-with-user-file"));
  write_file(dir.sub("abandoned-with-user-file/") + kCreationMarker, in_place);
  write_file(dir.sub("abandoned-with-user-file/notes.txt"), "mine");
  copy_a_database(dir.sub("scratch3"), dir.sub("renamed-whole"));
  write_file(dir.sub("renamed-whole/") + kCreationMarker, "built beside its path\n");
  std::filesystem::create_directory(dir.sub("live"));
  write_file(dir.sub("live/") + kCreationMarker, in_place);
  const int held = ::open(dir.sub("live").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const std::vector<std::pair<std::string, PathHolds>> cases = {
      {"absent", PathHolds::kNothing},
      {"absent/", PathHolds::kNothing},
      {"file/inner", PathHolds::kNothing},
      {"file", PathHolds::kFile},
      {"file/", PathHolds::kFile},
      {"file//", PathHolds::kFile},
      {"dangling", PathHolds::kFile},
      {"empty", PathHolds::kEmptyDirectory},
      {"empty/", PathHolds::kEmptyDirectory},
      {"store", PathHolds::kStore},
      {"renamed-whole", PathHolds::kStore},
      {"user", PathHolds::kOther},
      {"abandoned", PathHolds::kAbandonedCreation},
      {"marker-only", PathHolds::kAbandonedCreation},
      {"abandoned-with-user-file", PathHolds::kOther},
      {"live", PathHolds::kCreation},
  };
  for (const auto& [name, holds] : cases) EXPECT_EQ(classify_path(dir.sub(name)), holds) << name;
  EXPECT_EQ(classify_path(""), PathHolds::kNothing);
  ::close(held);
  EXPECT_EQ(classify_path(dir.sub("live")), PathHolds::kAbandonedCreation);
}

// A path that is a file fails every way of opening it as the engine's open fails there, with the
// engine's own text, and the file is left as it was; named with trailing slashes, it fails as its
// own name does.
TEST(StoreDirectory, APathThatIsAFileFailsAsTheEngineOpenDoes) {
  TempDir dir;
  const std::string file = dir.sub("file");
  write_file(file, "not a store\n");
  const struct stat before = stat_of(file);
  EXPECT_EQ(engine_open_error(file), HvError(Code::Internal, "rocksdb open: IO error: `" + file + "' exists but is not a directory"));
  for (const std::string& path : {file, file + "/", file + "//"}) {
    SCOPED_TRACE(path);
    const HvError expected(Code::Internal, "rocksdb open: IO error: `" + path + "' exists but is not a directory");
    auto connected = connect(path, {});
    ASSERT_FALSE(connected.ok());
    EXPECT_EQ(connected.error(), expected);
    for (const EmptyDirectory empty : {EmptyDirectory::kRefuse, EmptyDirectory::kCreateInto}) {
      auto opened = open_or_create(path, opt(1), empty);
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), expected);
    }
    auto created = create_with(path, 1, 1, 2, 0, 0, 0);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), expected);
  }
  const struct stat after = stat_of(file);
  EXPECT_EQ(file_bytes(file), "not a store\n");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});
}

// A creation that fails names the path it was given, never its temporary directory, with the text
// the engine gives when it makes a database directory at that path; an empty path fails so before
// anything is made.
TEST(StoreDirectory, CreationFailuresNameThePathGiven) {
  TempDir dir;
  write_file(dir.sub("file"), "x");
  for (const std::string& path : {dir.sub("no/such/db"), dir.sub("no/such/db/"), dir.sub("file/db")}) {
    SCOPED_TRACE(path);
    const HvError expected = engine_open_error(path);
    EXPECT_NE(expected.message.find("While mkdir if missing: " + path + ": "), std::string::npos) << expected.message;
    auto created = create_with(path, 1, 1, 2, 0, 0, 0);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), expected);
    auto opened = open_or_create(path, opt(1), EmptyDirectory::kCreateInto);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), expected);
  }
  EXPECT_EQ(create_with(dir.sub("no/such/db"), 1, 1, 2, 0, 0, 0).error(),
            HvError(Code::Internal, "rocksdb open: IO error: No such file or directory: While mkdir if missing: " +
                                        dir.sub("no/such/db") + ": No such file or directory"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});

  // The empty path, from inside the directory: nothing is made in the working directory.
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const HvError empty_path(Code::Internal,
                           "rocksdb open: IO error: No such file or directory: While mkdir if missing: No such file or "
                           "directory");
  EXPECT_EQ(create_with("", 1, 1, 2, 0, 0, 0).error(), empty_path);
  for (const EmptyDirectory empty : {EmptyDirectory::kRefuse, EmptyDirectory::kCreateInto}) {
    EXPECT_EQ(open_or_create("", opt(1), empty).error(), empty_path);
  }
  EXPECT_EQ(connect("", {}).error(), HvError(Code::NotFound, "bootstrap MemoryOpt not found"));
  std::filesystem::current_path(working);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});
}

// ---- creation beside a new path ------------------------------------------------------------------

// Runs `body` in a child forked from this process and answers how the child ended; nothing when
// the child can open no store (forked after this process opened one: each test of this file runs
// in its own process under ctest).
std::optional<int> in_child(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (in_forked_child()) _exit(77);
    body();
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  return status;
}

bool killed(const std::optional<int>& status) { return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL; }

// The error of a result, or nothing when it holds a value.
template <typename T>
std::optional<HvError> failure(const hv::Result<T>& result) {
  if (result.ok()) return std::nullopt;
  return result.error();
}

// A creation's first write, after which its creator is killed.
std::function<hv::Status(Engine&)> killed_after_filling(uint64_t seed) {
  return [seed](Engine& engine) {
    (void)fill_with(opt(seed))(engine);
    ::raise(SIGKILL);
    return hv::Status::Ok();
  };
}

// The failure of a creation whose temporary directory holds what no creator of the path left.
HvError temporary_name_taken(const std::string& path, const std::string& temporary) {
  return HvError(Code::Internal, "rocksdb open: IO error: While creating a database at " + path +
                                     ": its temporary directory " + temporary + " holds something else");
}

// A creator whose database finds another creator's store at the path leaves that store as it is
// and nothing of its own; a failing first write leaves nothing at all.
TEST(StoreDirectory, CreationBesideLosingARaceOrFailing) {
  TempDir dir;
  const std::string path = dir.sub("db");
  auto lost = create_db_atomically(path, classify_path(path), [&](Engine&) {
    // Another creator wins while this one is still filling its database: in a directory made at
    // the path meanwhile.
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_NE(must(create_with(path, 1, 5, 6, 0, 0, 0)), nullptr);
    return hv::Status::Ok();
  });
  ASSERT_TRUE(lost.ok()) << lost.error().to_string();
  EXPECT_FALSE(*lost);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"db"});
  EXPECT_EQ(stored_seed(path), 5u);

  // An empty directory made at the path meanwhile is not replaced: it stays empty.
  const std::string raced = dir.sub("raced");
  auto kept = create_db_atomically(raced, classify_path(raced), [&](Engine&) {
    EXPECT_EQ(::mkdir(raced.c_str(), 0700), 0);
    return hv::Status::Ok();
  });
  ASSERT_TRUE(kept.ok()) << kept.error().to_string();
  EXPECT_FALSE(*kept);
  EXPECT_TRUE(names_in(raced).empty());

  const std::string other = dir.sub("other");
  auto failed = create_db_atomically(other, classify_path(other),
                                     [](Engine&) { return hv::Status(HvError(Code::Internal, "no room")); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), HvError(Code::Internal, "no room"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"db", "raced"}));
}

// Every name the file system accepts can be created: the temporary name of a long one is short,
// and what a killed creator left there is still found. A longer name fails as the rename to it
// would, before anything is built, and leaves nothing.
TEST(StoreDirectory, LongNamesAreCreatedAndTheirLeftoversFound) {
  TempDir dir;
  for (const size_t length : {64, 65, 239, 255}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    must(create_with(dir.sub(name), 1, length, 2, 0, 0, 0)).reset();
    EXPECT_EQ(stored_seed(dir.sub(name)), length);
  }
  EXPECT_EQ(names_in(dir.path()).size(), 4u);
  // The temporary directory of a 255-byte name, seen from inside its creation: "." and a
  // 16-digit hash, and the marker naming the path's whole name.
  std::string abandoned, marker;
  const std::string longest_name(255, 'm');
  const std::string longest = dir.sub(longest_name);
  auto seen = create_db_atomically(longest, classify_path(longest), [&](Engine& engine) {
    for (const std::string& entry : names_in(dir.path())) {
      if (entry.ends_with(".creating")) abandoned = entry;
    }
    marker = file_bytes(dir.sub(abandoned) + "/" + kCreationMarker);
    return fill_with(opt(1))(engine);
  });
  ASSERT_TRUE(seen.ok()) << seen.error().to_string();
  ASSERT_EQ(abandoned.size(), 1 + 16 + 9u) << abandoned;
  EXPECT_EQ(marker, "built beside its path\n" + longest_name + "\n");
  // Left as a killed creator leaves it: its marker and part of a database.
  std::filesystem::create_directory(dir.sub(abandoned));
  write_file(dir.sub(abandoned) + "/" + kCreationMarker, marker);
  write_file(dir.sub(abandoned) + "/LOCK", "");
  EXPECT_EQ(stored_seed(longest), 1u);  // opening sweeps
  EXPECT_FALSE(std::filesystem::exists(dir.sub(abandoned)));

  const std::set<std::string> before = names_in(dir.path());
  const std::string too_long = dir.sub(std::string(256, 'n'));
  const HvError expected(Code::Internal, "rocksdb open: IO error: While renaming a new database to " + too_long +
                                             ": File name too long");
  bool filled = false;
  auto refused = create_db_atomically(too_long, classify_path(too_long), [&](Engine& engine) {
    filled = true;
    return fill_with(opt(1))(engine);
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), expected);
  EXPECT_FALSE(filled);
  EXPECT_EQ(open_or_create(too_long, opt(1), EmptyDirectory::kCreateInto).error(), expected);
  EXPECT_EQ(names_in(dir.path()), before);
}

// What creators leave at a path's temporary name is removed by the next creation there and by
// every opening of the store there, and only when a creator of that path made it and no live
// creator holds it: never a directory of other files, a link, another path's creation, or a store
// renamed to that name by a creator killed before its marker went. A creation finding such a
// directory there fails and leaves it; one finding a live creator there waits for it. Nothing else
// beside the path is looked at: an earlier version's temporary directories stay.
TEST(StoreDirectory, OnlyWhatCreatorsOfThePathLeftIsRemoved) {
  TempDir dir;
  const std::string db = dir.sub("db");
  const std::string temporary = dir.sub(".db.creating");
  const std::string ours = "built beside its path\ndb\n";
  struct Leftover {
    std::string what;
    std::optional<std::string> marker;  // the marker's text, when it has one
    bool engine_files;
    std::string other_file;  // a file of someone else's, when not empty
    bool removed;
  };
  const std::vector<Leftover> leftovers = {
      {"an empty directory", std::nullopt, false, "", true},
      {"the marker and the engine's files", ours, true, "", true},
      {"the marker alone", ours, false, "", true},
      {"an unwritten marker alone", "", false, "", true},
      {"an unwritten marker and the engine's files", "", true, "", false},
      {"someone's file", std::nullopt, false, "precious.txt", false},
      {"the engine's files without a marker", std::nullopt, true, "", false},
      {"the marker, the engine's files and someone's file", ours, true, "precious.txt", false},
      {"a creation in place", "created in place\n", true, "", false},
      {"another path's creation", "built beside its path\ndbx\n", true, "", false},
      {"a store renamed to that name", "built beside its path\n.db.creating\n", true, "", false},
      {"a store an earlier version renamed to that name", "built beside its path\n", true, "", false},
  };
  // An earlier version's temporary directories, with what its sweep removed: left as they are.
  const std::vector<std::string> earlier = {".db.creating-empty1", ".db.creating-marked"};
  std::filesystem::create_directory(dir.sub(earlier[0]));
  std::filesystem::create_directory(dir.sub(earlier[1]));
  write_file(dir.sub(earlier[1]) + "/" + kCreationMarker, "built beside its path\n");
  write_file(dir.sub(earlier[1]) + "/CURRENT", "x");
  auto lay_out = [&](const Leftover& leftover) {
    std::filesystem::create_directory(temporary);
    if (leftover.marker) write_file(temporary + "/" + kCreationMarker, *leftover.marker);
    if (leftover.engine_files) {
      for (const char* name : {"CURRENT", "LOCK", "LOG", "000004.log", "MANIFEST-000005", "OPTIONS-000007.dbtmp"}) {
        write_file(temporary + "/" + name, "x");
      }
    }
    if (!leftover.other_file.empty()) write_file(temporary + "/" + leftover.other_file, "mine");
  };
  // Each way of coming to the path: a creation, the openings, a re-initialisation.
  const std::vector<std::pair<std::string, std::function<std::optional<HvError>()>>> ways = {
      {"a creation", [&] { return failure(open_or_create(db, opt(1))); }},
      {"an opening", [&] { return failure(connect(db, {})); }},
      {"an opening that may create", [&] { return failure(open_or_create(db, opt(1), EmptyDirectory::kCreateInto)); }},
      {"a re-initialisation", [&] { return failure(create_with(db, 1, 1, 2, 0, 0, 0)); }},
  };
  for (const auto& [way, come] : ways) {
    const bool creates = way == "a creation";
    for (const Leftover& leftover : leftovers) {
      SCOPED_TRACE(way + ", " + leftover.what);
      std::filesystem::remove_all(db);
      if (!creates) must(create_with(db, 1, 1, 2, 0, 0, 0)).reset();
      lay_out(leftover);
      const std::optional<HvError> came = come();
      EXPECT_EQ(std::filesystem::exists(temporary), !leftover.removed);
      if (creates && !leftover.removed) {
        EXPECT_EQ(came, temporary_name_taken(db, temporary));
      } else {
        EXPECT_EQ(came, std::nullopt);
        EXPECT_EQ(stored_seed(db), 1u);
      }
      if (!leftover.removed && !leftover.other_file.empty()) {
        EXPECT_EQ(file_bytes(temporary + "/" + leftover.other_file), "mine");
      }
      std::filesystem::remove_all(temporary);
      for (const std::string& name : earlier) EXPECT_TRUE(std::filesystem::exists(dir.sub(name))) << name;
    }
    SCOPED_TRACE(way);
    // A link there is left, and so is what it leads to.
    std::filesystem::remove_all(db);
    if (!creates) must(create_with(db, 1, 1, 2, 0, 0, 0)).reset();
    std::filesystem::create_directory(dir.sub("target"));
    write_file(dir.sub("target/") + kCreationMarker, ours);
    std::filesystem::create_directory_symlink(dir.sub("target"), temporary);
    const std::optional<HvError> came = come();
    EXPECT_EQ(came, creates ? std::optional<HvError>(temporary_name_taken(db, temporary)) : std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(temporary));
    EXPECT_EQ(names_in(dir.sub("target")), std::set<std::string>{kCreationMarker});
    std::filesystem::remove(temporary);
    std::filesystem::remove_all(dir.sub("target"));
    // A live creator's is left by openings, and waited for by a creation.
    lay_out(leftovers[1]);
    const int held = ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread creator([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(creates ? 200 : 0));
      if (creates) ::close(held);
    });
    const std::optional<HvError> while_held = come();
    creator.join();
    EXPECT_EQ(while_held, std::nullopt);
    EXPECT_EQ(std::filesystem::exists(temporary), !creates);
    if (!creates) ::close(held);
    std::filesystem::remove_all(temporary);
  }
}

// What a creator killed at a chosen moment leaves at a path goes with the next opening or creation
// there: killed while filling at a new path, killed while filling having lost a race to another
// creator's store, killed right after renaming its store into place.
TEST(StoreDirectory, WhatAKilledCreatorLeftGoesWithTheNextOpeningOrCreation) {
  TempDir dir;
  const std::string fresh = dir.sub("fresh"), raced = dir.sub("raced"), renamed = dir.sub("renamed");
  const std::optional<int> first = in_child([&] { (void)create_db_atomically(fresh, PathHolds::kNothing, killed_after_filling(1)); });
  if (!first) GTEST_SKIP() << "no child can open a store here";
  EXPECT_TRUE(killed(first));
  EXPECT_TRUE(killed(in_child([&] {
    if (!create_with(raced, 1, 2, 2, 0, 0, 0).ok()) _exit(1);
    (void)create_db_atomically(raced, PathHolds::kNothing, killed_after_filling(3));
  })));
  EXPECT_TRUE(killed(in_child([&] {
    kill_after_rename = true;
    (void)create_with(renamed, 1, 4, 2, 0, 0, 0);
  })));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{".fresh.creating", ".raced.creating", "raced", "renamed"}));
  EXPECT_EQ(names_in(dir.sub(".fresh.creating")).count("CURRENT"), 1u);
  EXPECT_EQ(file_bytes(renamed + "/" + kCreationMarker), "built beside its path\nrenamed\n");

  auto created = open_or_create(fresh, opt(5));
  ASSERT_TRUE(created.ok()) << created.error().to_string();
  EXPECT_EQ(created->opt.seed1, 5u);
  created->store.reset();
  EXPECT_EQ(stored_seed(raced), 2u);
  EXPECT_EQ(stored_seed(renamed), 4u);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"fresh", "raced", "renamed"}));
  EXPECT_EQ(names_in(renamed).count(kCreationMarker), 0u);
}

// A store whose path is like a creator's temporary one (an earlier version's, or the very
// temporary name of another path), left with its marker by a creator killed right after renaming
// it into place, is never removed by the openings and creations of the other path. A creation at a
// path whose temporary name such a store holds fails and leaves it.
TEST(StoreDirectory, AStoreUnderATemporaryNameIsNeverRemoved) {
  TempDir dir;
  const std::string db = dir.sub("db");
  const std::string earlier_like = dir.sub(".db.creating-live01"), temporary = dir.sub(".db.creating");
  const std::optional<int> first = in_child([&] {
    kill_after_rename = true;
    (void)create_with(earlier_like, 1, 7, 2, 0, 0, 0);
  });
  if (!first) GTEST_SKIP() << "no child can open a store here";
  EXPECT_TRUE(killed(first));
  EXPECT_TRUE(killed(in_child([&] {
    if (!create_with(db, 1, 1, 2, 0, 0, 0).ok()) _exit(1);
    kill_after_rename = true;
    (void)create_with(temporary, 1, 8, 2, 0, 0, 0);
  })));
  const std::set<std::string> stores{"db", ".db.creating", ".db.creating-live01"};
  EXPECT_EQ(names_in(dir.path()), stores);
  EXPECT_EQ(file_bytes(temporary + "/" + kCreationMarker), "built beside its path\n.db.creating\n");
  // As an earlier version left it.
  write_file(earlier_like + "/" + kCreationMarker, "built beside its path\n");
  for (const EmptyDirectory empty : {EmptyDirectory::kRefuse, EmptyDirectory::kCreateInto}) {
    auto opened = open_or_create(db, opt(1), empty);
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
  }
  EXPECT_EQ(stored_seed(db), 1u);
  must(create_with(db, 1, 1, 2, 0, 0, 0)).reset();
  EXPECT_EQ(names_in(dir.path()), stores);
  std::filesystem::remove_all(db);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(open_or_create(db, opt(1)).error(), temporary_name_taken(db, temporary));
  }
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{".db.creating", ".db.creating-live01"}));
  EXPECT_EQ(stored_seed(earlier_like), 7u);
  EXPECT_EQ(stored_seed(temporary), 8u);
}

// Opening and creating a store look beside its path at one name only, whatever else the parent
// holds: the parent is never listed.
TEST(StoreDirectory, OpeningsAndCreationsNeverListTheParent) {
  TempDir dir;
  for (int i = 0; i < 100; ++i) std::filesystem::create_directory(dir.sub("neighbour" + std::to_string(i)));
  std::filesystem::create_directory(dir.sub("empty"));
  const std::string db = dir.sub("db");
  recording_listings = true;
  must(create_with(db, 1, 1, 2, 0, 0, 0)).reset();
  EXPECT_TRUE(connect(db, {}).ok());
  for (const EmptyDirectory empty : {EmptyDirectory::kRefuse, EmptyDirectory::kCreateInto}) {
    EXPECT_TRUE(open_or_create(db, opt(1), empty).ok());
    EXPECT_TRUE(open_or_create(dir.sub(empty == EmptyDirectory::kRefuse ? "new1" : "new2"), opt(1), empty).ok());
  }
  must(create_with(db, 1, 1, 2, 0, 0, 0)).reset();
  EXPECT_EQ(classify_path(dir.sub("empty")), PathHolds::kEmptyDirectory);  // a directory the library lists
  recording_listings = false;
  const struct stat parent = stat_of(dir.path()), empty = stat_of(dir.sub("empty"));
  std::lock_guard<std::mutex> guard(listings_lock);
  EXPECT_EQ(std::count(listings.begin(), listings.end(), std::make_pair(parent.st_dev, parent.st_ino)), 0);
  EXPECT_GT(std::count(listings.begin(), listings.end(), std::make_pair(empty.st_dev, empty.st_ino)), 0);
}

// ---- creation in an existing empty directory ---------------------------------------------------

// An empty directory is created into in place: the directory keeps its inode, owner, group and
// permission bits, and nothing appears beside it; only openers that create do so, and a link to
// such a directory leads to it.
TEST(StoreDirectory, AnEmptyDirectoryIsCreatedIntoInPlace) {
  TempDir dir;
  const std::string empty = dir.sub("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(empty.c_str(), 0710), 0);
  if (::geteuid() == 0) {  // a service's directory
    ASSERT_EQ(::chown(empty.c_str(), kNobody, kNobody), 0);
  }
  const struct stat before = stat_of(empty);
  auto refused = open_or_create(empty, opt(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), HvError(Code::NotFound, "bootstrap MemoryOpt not found"));
  EXPECT_TRUE(names_in(empty).empty());

  const std::string full = dir.sub("full");
  std::filesystem::create_directory(full);
  write_file(full + "/notes.txt", "mine");
  auto kept = open_or_create(full, opt(1), EmptyDirectory::kCreateInto);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), HvError(Code::NotFound, "bootstrap MemoryOpt not found"));
  EXPECT_EQ(names_in(full), std::set<std::string>{"notes.txt"});

  {
    auto created = open_or_create(empty, opt(7), EmptyDirectory::kCreateInto);
    ASSERT_TRUE(created.ok()) << created.error().to_string();
    EXPECT_EQ(created->opt.seed1, 7u);
  }
  const struct stat after = stat_of(empty);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"empty", "full"}));
  EXPECT_EQ(names_in(empty).count(kCreationMarker), 0u);
  EXPECT_EQ(stored_seed(empty), 7u);

  // `create` creates in place too.
  std::filesystem::create_directory(dir.sub("second"));
  const ino_t second = stat_of(dir.sub("second")).st_ino;
  must(create_with(dir.sub("second"), 1, 8, 2, 0, 0, 0)).reset();
  EXPECT_EQ(stat_of(dir.sub("second")).st_ino, second);
  EXPECT_EQ(stored_seed(dir.sub("second")), 8u);

  std::filesystem::create_directory(dir.sub("target"));
  std::filesystem::create_directory_symlink(dir.sub("target"), dir.sub("link"));
  {
    auto created = open_or_create(dir.sub("link"), opt(9), EmptyDirectory::kCreateInto);
    ASSERT_TRUE(created.ok()) << created.error().to_string();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.sub("link")));
  EXPECT_EQ(stored_seed(dir.sub("target")), 9u);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"empty", "full", "link", "second", "target"}));
}

// The owner of a directory that root created a store in opens it and writes to it.
TEST(StoreDirectory, TheOwnerOpensTheStoreRootCreatedInItsDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string service = nobodys_directory(dir.sub("service"), 0700);
  {
    auto created = open_or_create(service, opt(4), EmptyDirectory::kCreateInto);
    ASSERT_TRUE(created.ok()) << created.error().to_string();
  }
  // Each test runs in a process of its own, so this one has opened a store: a child forked now
  // could open none. The owner's check runs in a fresh process of this test program instead.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + self +
                              " --gtest_filter=StoreDirectory.OwnerCheck 2>&1 > /dev/null";
  if (::access("/usr/bin/setpriv", X_OK) != 0 || ::access(self.c_str(), R_OK | X_OK) != 0) GTEST_SKIP();
  ::setenv("MORVENAL_OWNER_CHECK", service.c_str(), 1);
  const int status = std::system(command.c_str());
  ::unsetenv("MORVENAL_OWNER_CHECK");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) GTEST_SKIP() << "this program cannot run as nobody here";
  EXPECT_EQ(status, 0);
}

// Run by the test above as the directory's owner.
TEST(StoreDirectory, OwnerCheck) {
  const char* path = std::getenv("MORVENAL_OWNER_CHECK");
  if (path == nullptr) GTEST_SKIP() << "run by TheOwnerOpensTheStoreRootCreatedInItsDirectory";
  auto connection = connect(path, {});
  ASSERT_TRUE(connection.ok()) << connection.error().to_string();
  EXPECT_EQ(connection->opt.seed1, 4u);
  auto view = std::move(*connection->store->new_mutable_view(std::nullopt));
  ASSERT_TRUE(view->set(Cell{"8mOwner", "mine", 0}).ok());
  ASSERT_TRUE(view->commit().ok());
}

// A creation in place that fails leaves the directory empty; files that someone else put there
// meanwhile stay, and a creation that succeeds around them keeps them.
TEST(StoreDirectory, CreationInPlaceFailingOrSharingTheDirectory) {
  TempDir dir;
  const std::string path = dir.sub("folder");
  std::filesystem::create_directory(path);
  const ino_t inode = stat_of(path).st_ino;
  auto failed = create_db_atomically(path, classify_path(path), [&](Engine&) {
    EXPECT_TRUE(names_in(path).count(kCreationMarker));
    return hv::Status(HvError(Code::Internal, "no room"));
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), HvError(Code::Internal, "no room"));
  EXPECT_TRUE(names_in(path).empty());
  EXPECT_EQ(stat_of(path).st_ino, inode);

  auto made = create_db_atomically(path, classify_path(path), [&](Engine& engine) {
    write_file(path + "/notes.txt", "mine");
    return hv::Status::Ok();
  });
  ASSERT_TRUE(made.ok()) << made.error().to_string();
  EXPECT_TRUE(*made);
  EXPECT_EQ(file_bytes(path + "/notes.txt"), "mine");
  EXPECT_EQ(names_in(path).count(kCreationMarker), 0u);
  EXPECT_EQ(names_in(path).count("CURRENT"), 1u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});
}

// A second creator of the same directory waits for the first and opens its store; neither
// replaces the other's.
TEST(StoreDirectory, ASecondCreatorWaitsForTheFirst) {
  TempDir dir;
  const std::string path = dir.sub("folder");
  std::filesystem::create_directory(path);
  std::optional<hv::Result<Connection>> second;
  std::thread other;
  auto first = create_db_atomically(path, classify_path(path), [&](Engine& engine) {
    other = std::thread([&] { second.emplace(open_or_create(path, opt(6), EmptyDirectory::kCreateInto)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the other is waiting by now
    EXPECT_FALSE(second.has_value());
    return fill_with(opt(5))(engine);
  });
  other.join();
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  EXPECT_TRUE(*first);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(second->ok()) << second->error().to_string();
  EXPECT_EQ((*second)->opt.seed1, 5u);
}

// A creation in place is never seen halfway: while an empty directory is created into again and
// again (and cleared under its lock between times), every look at it finds an empty directory, a
// live creation or a store, never someone else's files.
TEST(StoreDirectory, ACreationInPlaceIsNeverSeenHalfway) {
  TempDir dir;
  const std::string path = dir.sub("folder");
  std::filesystem::create_directory(path);
  std::atomic<bool> done{false};
  std::map<PathHolds, int> seen;
  std::thread watcher([&] {
    while (!done) ++seen[classify_path(path)];
  });
  for (uint64_t round = 0; round < 40; ++round) {
    auto made = create_db_atomically(path, classify_path(path), fill_with(opt(round)));
    EXPECT_TRUE(made.ok() && *made) << (made.ok() ? "not made" : made.error().to_string());
    const int held = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const auto& entry : std::filesystem::directory_iterator(path)) std::filesystem::remove_all(entry.path());
    ::close(held);
  }
  done = true;
  watcher.join();
  EXPECT_EQ(seen.count(PathHolds::kOther), 0u);
  EXPECT_EQ(seen.count(PathHolds::kAbandonedCreation), 0u);
  EXPECT_GT(seen[PathHolds::kStore] + seen[PathHolds::kCreation], 0);
}

// A directory whose creation in place was abandoned (the marker and the engine's files) is refused
// by openers that do not create and left as it was; a creating opener clears it and creates anew
// in it. A store renamed into place whole whose marker a kill left opens, and loses the marker.
TEST(StoreDirectory, AbandonedCreationsInPlaceAndLeftMarkers) {
  TempDir dir;
  const std::string path = dir.sub("folder");
  copy_a_database(dir.sub("scratch"), path);
  write_file(path + "/" + kCreationMarker, "created in place\n");
  const std::set<std::string> before = names_in(path);
  const ino_t inode = stat_of(path).st_ino;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(open_or_create(path, opt(1)).error(), HvError(Code::NotFound, "bootstrap MemoryOpt not found"));
    EXPECT_EQ(connect(path, {}).error(), HvError(Code::NotFound, "bootstrap MemoryOpt not found"));
    EXPECT_EQ(names_in(path), before);
  }
  {
    auto created = open_or_create(path, opt(11), EmptyDirectory::kCreateInto);
    ASSERT_TRUE(created.ok()) << created.error().to_string();
    EXPECT_EQ(created->opt.seed1, 11u);
  }
  EXPECT_EQ(stat_of(path).st_ino, inode);
  EXPECT_EQ(names_in(path).count(kCreationMarker), 0u);
  EXPECT_EQ(stored_seed(path), 11u);

  const std::string renamed = dir.sub("renamed");
  copy_a_database(dir.sub("scratch2"), renamed);
  write_file(renamed + "/" + kCreationMarker, "built beside its path\n");
  EXPECT_EQ(stored_seed(renamed), 3u);
  EXPECT_EQ(names_in(renamed).count(kCreationMarker), 0u);
}

// `create` over a directory of a user's files makes its store among them; one that also holds the
// marker of a creation in place that died (with the engine's files or without) is no different:
// the store it returns opens by every opener, and the user's file stays.
TEST(StoreDirectory, CreateAmongOtherFilesLeavesAStoreEveryOpenerOpens) {
  TempDir dir;
  const std::map<std::string, std::function<void(const std::string&)>> directories = {
      {"user-file", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"marker-and-user-file",
       [](const std::string& path) {
         std::filesystem::create_directory(path);
         write_file(path + "/" + kCreationMarker, "created in place\n");
       }},
      {"abandoned-with-user-file",
       [&](const std::string& path) {
         copy_a_database(path + "-scratch", path);
         write_file(path + "/" + kCreationMarker, "created in place\n");
       }},
  };
  uint64_t seed = 20;
  for (const auto& [name, make] : directories) {
    const std::string path = dir.sub(name);
    make(path);
    write_file(path + "/notes.txt", "mine");
    ASSERT_EQ(classify_path(path), PathHolds::kOther) << name;
    must(create(path, opt(++seed))).reset();
    EXPECT_EQ(classify_path(path), PathHolds::kStore) << name;
    EXPECT_EQ(names_in(path).count(kCreationMarker), 0u) << name;
    EXPECT_EQ(stored_seed(path), seed) << name;
    for (const EmptyDirectory empty : {EmptyDirectory::kRefuse, EmptyDirectory::kCreateInto}) {
      auto opened = open_or_create(path, opt(1), empty);
      ASSERT_TRUE(opened.ok()) << name << ": " << opened.error().to_string();
      EXPECT_EQ(opened->opt.seed1, seed) << name;
    }
    EXPECT_EQ(file_bytes(path + "/notes.txt"), "mine") << name;
  }
}

// A wait for a live creator of the directory asks the caller's interruption check and ends when it
// answers true: Cancelled "interrupted", by every opener, the directory left as the creator has it.
TEST(StoreDirectory, AWaitForACreatorEndsWhenTheCallerInterruptsIt) {
  TempDir dir;
  const std::string path = dir.sub("folder");
  std::filesystem::create_directory(path);
  write_file(path + "/" + kCreationMarker, "created in place\n");
  const int held = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::set<std::string> before = names_in(path);
  auto status_of = [](const auto& result) { return result.ok() ? hv::Status::Ok() : hv::Status(result.error()); };
  const std::vector<std::pair<std::string, std::function<hv::Status()>>> openers = {
      {"connect", [&] { return status_of(connect(path, {})); }},
      {"open_or_create", [&] { return status_of(open_or_create(path, opt(1))); }},
      {"open_or_create into", [&] { return status_of(open_or_create(path, opt(1), EmptyDirectory::kCreateInto)); }},
      {"create", [&] { return status_of(create(path, opt(1))); }},
  };
  for (const auto& [name, open] : openers) {
    int asked = 0;
    hv::InterruptionScope scope([&] { return ++asked == 3; });
    const hv::Status opened = open();
    EXPECT_EQ(asked, 3) << name;
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_EQ(opened.error(), HvError(Code::Cancelled, "interrupted")) << name;
    EXPECT_EQ(names_in(path), before) << name;
  }
  ::close(held);
}

// ---- another process opening the store ---------------------------------------------------------

// The engine lists a store's partitions, from its CURRENT file and the manifest CURRENT names,
// before it takes the store's lock, while another process's opening replaces that manifest. An
// opener that read CURRENT just before meets a store busy in that process: every opener fails with
// the engine's lock error, never as a manifest gone missing, and opens the store once it is free.
TEST(StoreDirectory, AnOpenerMeetingAnotherProcessOpeningTheStoreGetsItsLockError) {
  TempDir dir;
  const std::string path = dir.sub("db");
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  // The other process, forked before this one opens a store: at each word, opens the store, says
  // whether it did, and holds it until the next word; then says it released it.
  const pid_t other = ::fork();
  if (other == 0) {
    if (in_forked_child()) _exit(77);
    ::close(go[1]);
    ::close(done[0]);
    char word;
    while (::read(go[0], &word, 1) == 1) {
      {
        auto held = connect(path, {});
        const char answer = held.ok() ? 'o' : 'f';
        (void)!::write(done[1], &answer, 1);
        if (::read(go[0], &word, 1) != 1) break;
      }
      (void)!::write(done[1], "r", 1);
    }
    _exit(0);
  }
  ::close(go[0]);
  ::close(done[1]);
  must(create_with(path, 1, 9, 2, 0, 0, 0)).reset();
  std::vector<char> answers;
  on_manifest = [&] {
    char answer = '?';
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(::read(done[0], &answer, 1), 1);
    answers.push_back(answer);
  };
  const std::vector<std::pair<std::string, std::function<std::optional<HvError>()>>> openers = {
      {"connect", [&] { return failure(connect(path, {})); }},
      {"open_or_create", [&] { return failure(open_or_create(path, opt(1))); }},
      {"open_or_create into", [&] { return failure(open_or_create(path, opt(1), EmptyDirectory::kCreateInto)); }},
  };
  const HvError busy(Code::Internal, "rocksdb open: IO error: While lock file: " + path + "/LOCK: Resource temporarily unavailable");
  for (const auto& [name, open] : openers) {
    before_next_manifest = true;
    const std::optional<HvError> refused = open();
    before_next_manifest = false;
    if (answers.empty()) break;  // the other process could open no store here
    EXPECT_EQ(answers.back(), 'o') << name;
    EXPECT_EQ(refused ? refused->to_string() : "opened", busy.to_string()) << name;
    char released = '?';
    EXPECT_EQ(::write(go[1], "r", 1), 1);
    EXPECT_EQ(::read(done[0], &released, 1), 1);
    const std::optional<HvError> reopened = failure(connect(path, {}));
    EXPECT_FALSE(reopened) << name << ": " << reopened->to_string();
  }
  ::close(go[1]);
  ::close(done[0]);
  int status = 0;
  ::waitpid(other, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no child can open a store here";
  EXPECT_EQ(answers.size(), openers.size());
  EXPECT_EQ(stored_seed(path), 9u);
}

// ---- permissions, as an unprivileged user ------------------------------------------------------

// Creation in a directory the user owns inside a parent it cannot write; a parent it can write and
// search but not read (the store is made, and says so); an empty directory it cannot write or
// search, or can search but not list (refused with "Permission denied" by every opener, and left
// empty); a parent it cannot write (nothing made), holding a leftover temporary directory (refused
// with the reason it stays, and left as it was).
TEST(StoreDirectory, PermissionsAsAnUnprivilegedUser) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string srv = dir.sub("srv");  // the superuser's (or the test user's) 0755 directory
  ASSERT_EQ(::mkdir(srv.c_str(), 0755), 0);
  const std::string app = nobodys_directory(srv + "/app", 0750);
  const std::string work = nobodys_directory(dir.sub("work"), 0755);
  const std::optional<std::string> found_as_nobody = as_unprivileged([&](Findings& found) {
    found.check(::geteuid() != 0, "runs as an unprivileged user");
    auto in_own = open_or_create(app, opt(1), EmptyDirectory::kCreateInto);
    found.check(in_own.ok(), "an own empty directory in a parent not writable: " +
                                 (in_own.ok() ? std::string() : in_own.error().to_string()));
    in_own = hv::HvError(Code::Internal, "released");

    const std::string dropbox = work + "/dropbox";
    found.check(::mkdir(dropbox.c_str(), 0311) == 0, "mkdir dropbox");
    auto made = create_with(dropbox + "/db", 1, 12, 2, 0, 0, 0);
    found.check(made.ok(), "a parent of mode 0311: " + (made.ok() ? std::string() : made.error().to_string()));
    made = hv::HvError(Code::Internal, "released");
    found.check(stored_seed(dropbox + "/db") == 12u, "the store in the 0311 parent opens");

    for (const mode_t mode : {0555, 0666, 0311, 0111}) {
      const std::string locked = work + "/mode" + std::to_string(mode);
      found.check(::mkdir(locked.c_str(), 0700) == 0 && ::chmod(locked.c_str(), mode) == 0, "mkdir " + locked);
      struct stat before {};
      ::stat(locked.c_str(), &before);
      for (int i = 0; i < 2; ++i) {
        auto refused = open_or_create(locked, opt(1), EmptyDirectory::kCreateInto);
        found.check(!refused.ok() && refused.error().code == Code::Internal &&
                        refused.error().message.find("Permission denied") != std::string::npos,
                    "mode " + std::to_string(mode) + ": " + (refused.ok() ? "created" : refused.error().to_string()));
      }
      if ((mode & 0400) == 0 && (mode & 0100) != 0) {
        // Entered but not listed: the engine finds no CURRENT by name there, and its listing fails.
        const HvError unlisted(Code::Internal, "rocksdb open: IO error: While open directory: " + locked + ": Permission denied");
        for (const auto& refused : {failure(connect(locked, {})), failure(open_or_create(locked, opt(1))),
                                    failure(open_or_create(locked, opt(1), EmptyDirectory::kCreateInto))}) {
          found.check(refused == unlisted, "mode " + std::to_string(mode) + ": " + (refused ? refused->to_string() : "opened"));
        }
      }
      ::chmod(locked.c_str(), 0700);
      struct stat after {};
      ::stat(locked.c_str(), &after);
      found.check(names_in(locked).empty() && after.st_ino == before.st_ino, "mode " + std::to_string(mode) + " left empty");
    }
    found.check(names_in(work) == std::set<std::string>{"dropbox", "mode365", "mode438", "mode201", "mode73"},
                "nothing beside");

    const std::string unwritable = work + "/unwritable";
    found.check(::mkdir(unwritable.c_str(), 0555) == 0, "mkdir unwritable");
    auto refused = create_with(unwritable + "/db", 1, 1, 2, 0, 0, 0);
    found.check(!refused.ok() && refused.error() == HvError(Code::Internal, "rocksdb open: IO error: While mkdir if missing: " +
                                                                                unwritable + "/db: Permission denied"),
                "unwritable parent: " + (refused.ok() ? std::string("created") : refused.error().to_string()));
    found.check(names_in(unwritable).empty(), "unwritable parent left empty");
    ::chmod(unwritable.c_str(), 0755);
    const std::string leftover = unwritable + "/.db.creating";
    found.check(::mkdir(leftover.c_str(), 0755) == 0 && ::chmod(unwritable.c_str(), 0555) == 0, "mkdir " + leftover);
    for (const auto& refused : {failure(create_with(unwritable + "/db", 1, 1, 2, 0, 0, 0)),
                                failure(open_or_create(unwritable + "/db", opt(1)))}) {
      found.check(refused == HvError(Code::Internal, "rocksdb open: IO error: While creating a database at " + unwritable +
                                                         "/db: its temporary directory " + leftover +
                                                         " cannot be cleared: Permission denied"),
                  "leftover in an unwritable parent: " + (refused ? refused->to_string() : "created"));
    }
    found.check(names_in(unwritable) == std::set<std::string>{".db.creating"} && names_in(leftover).empty(),
                "the leftover stays");
    ::chmod(unwritable.c_str(), 0755);
    ::chmod(dropbox.c_str(), 0755);
  });
  if (!found_as_nobody) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*found_as_nobody, "");
  EXPECT_EQ(names_in(srv), std::set<std::string>{"app"});
  EXPECT_EQ(names_in(app).count("CURRENT"), 1u);
}

}  // namespace
}  // namespace morvenal::memory::embedded
