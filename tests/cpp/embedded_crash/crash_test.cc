#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "crash_chunks.h"
#include "memory/embedded/embedded_substrate.h"
#include "temp_dir.h"

namespace morvenal::crash {
namespace {

// Every key a scan delivers.
class Keys final : public memory::CellConsumer {
 public:
  bool value_needed() const override { return true; }
  hv::Status consume(memory::Cell cell) override { return consume_borrowed(cell.key, cell.value, cell.expiration); }
  hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t) override {
    cells.emplace(key, value);
    return hv::Status::Ok();
  }
  std::map<std::string, std::string> cells;
};

// A writer process; killed and reaped when the object goes, whatever happened meanwhile.
class Writer {
 public:
  Writer(const std::string& path, const std::string& first) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      execl(EMBEDDED_CRASH_WRITER, EMBEDDED_CRASH_WRITER, path.c_str(), first.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Writer() {
    if (pid_ > 0) kill_and_wait();
  }
  bool started() const { return pid_ > 0; }
  // Kills the writer and answers its wait status.
  int kill_and_wait() {
    int status = 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Reopens the store and checks that it holds exactly the effect of commits 0 to some last one:
// every commit whole, none half applied. Answers the number of the next commit.
uint64_t verify(const std::string& path) {
  auto connection = memory::embedded::connect(path, {});
  EXPECT_TRUE(connection.ok()) << connection.error().to_string();
  if (!connection.ok()) return 0;
  auto view = std::move(*connection->store->new_view(std::nullopt));
  Keys items, postings;
  EXPECT_TRUE(view->scan(memory::PrefixSelector("8m"), items).ok());
  EXPECT_TRUE(view->scan(memory::PrefixSelector("8i"), postings).ok());

  // Commits by their items; the last commit is never deleted, so it is the highest present.
  std::map<uint64_t, std::set<uint32_t>> commits;
  for (const auto& [key, value] : items.cells) {
    unsigned long long c = 0;
    unsigned j = 0;
    EXPECT_EQ(std::sscanf(value.c_str(), "commit %llu item %u", &c, &j), 2) << value;
    EXPECT_EQ(key, item_key(c, j));
    EXPECT_EQ(value, item_value(c, j));
    commits[c].insert(j);
  }
  if (commits.empty()) {
    EXPECT_TRUE(postings.cells.empty()) << "postings without items";
    return 0;
  }
  const uint64_t last = commits.rbegin()->first;
  std::set<std::string> expected_postings;
  for (uint64_t c = 0; c <= last; ++c) {
    const bool deleted = deletes_earlier(c + 4) && c + 4 <= last;
    if (deleted) {
      EXPECT_FALSE(commits.contains(c)) << "commit " << c << " should have been deleted by " << c + 4;
      continue;
    }
    if (!commits.contains(c)) {
      ADD_FAILURE() << "commit " << c << " missing before " << last;
      return last + 1;
    }
    EXPECT_EQ(commits[c].size(), items_in(c)) << "commit " << c << " half applied";
    for (uint32_t j = 0; j < items_in(c); ++j) {
      for (std::string& key : posting_keys_of(c, j)) expected_postings.insert(std::move(key));
    }
  }
  std::set<std::string> stored_postings;
  for (const auto& [key, value] : postings.cells) stored_postings.insert(key);
  EXPECT_EQ(stored_postings.size(), expected_postings.size());
  EXPECT_TRUE(stored_postings == expected_postings) << "postings and items disagree";
  return last + 1;
}

TEST(EmbeddedCrash, KilledWritersLeaveWholeCommits) {
  morvenal::testing::TempDir dir;
  const std::string path = dir.sub("db");
  ASSERT_TRUE(memory::embedded::create_with(path, 1, 1, 2, 0, 0, 0).ok());
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  uint64_t next = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Writer writer(path, std::to_string(next));
    ASSERT_TRUE(writer.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + rng() % 200));
    const int status = writer.kill_and_wait();
    // Killed by us, not ended on its own (an exit would mean the writer failed).
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited with " << WEXITSTATUS(status);
    next = verify(path);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(next, 0u) << "no commit was made in any round";
}

}  // namespace
}  // namespace morvenal::crash
