// Each setting of MORVENAL_RNG in a fresh process selects its generator kind.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

// Read so the child's environment can be built from the current one.
extern char** environ;

namespace {

// Runs the probe with MORVENAL_RNG set to `value` (or removed) and returns what it prints.
std::string run_probe(const std::optional<std::string>& value) {
  // Copies the current environment minus any MORVENAL_RNG entry, so the parent's own setting
  // cannot leak into a case; rfind at position 0 is a prefix test.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("MORVENAL_RNG=", 0) != 0) env.emplace_back(*e);
  }
  // nullopt leaves the variable unset, while an empty string sets it to empty.
  if (value) env.push_back("MORVENAL_RNG=" + *value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char probe[] = RNG_ENV_PROBE;
  char* argv[] = {probe, nullptr};
  pid_t pid;
  const int rc = posix_spawn(&pid, probe, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read() sees end of file once the probe exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return "spawn failed";
  }
  std::string out;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A crash or non-zero exit comes back as text that matches no expected kind.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "probe failed";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(DefaultRng, ChosenOncePerProcessFromEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::string kind;  // RngHint number
  };
  // Matching ignores letter case; unset, empty, a leading space, a partial name, an unlisted name
  // and invalid bytes all fall back to 3. Each case runs in a new process because the choice is
  // fixed once per process.
  const Case cases[] = {
      {std::nullopt, "3"},     {"", "3"},           {"xoshiro++", "1"},  {"XoShIrO++", "1"},
      {"pcg", "2"},            {"PCG", "2"},        {" pcg", "3"},       {"xoshiro", "3"},
      {"xoroshiro++", "4"},    {"XOROSHIRO++", "4"}, {"philox", "3"},    {"\xff\xfe", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_probe(c.value), c.kind) << (c.value ? *c.value : "(unset)");
}

}  // namespace
