// Prints the process default generator kind as its number. Several threads ask for it at once
// on first use; the probe prints -1 if they disagree, and changing the environment afterwards
// must not change the answer.
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "hv/env.h"

int main() {
  using morvenal::hv::RngHint;
  constexpr int kThreads = 8;
  std::vector<RngHint> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&seen, i] { seen[i] = morvenal::hv::env::flag_rng(); });
  for (auto& t : threads) t.join();
  for (RngHint h : seen) {
    if (h != seen[0]) {
      std::printf("-1\n");
      return 0;
    }
  }
  setenv("MORVENAL_RNG", "xoroshiro++", 1);
  if (morvenal::hv::env::flag_rng() != seen[0]) {
    std::printf("-2\n");
    return 0;
  }
  std::printf("%d\n", static_cast<int>(seen[0]));
  return 0;
}
