// Timing a store beside its baseline in the same benchmark iteration, for the store benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace morvenal::bench {

// Times both sides of one iteration and reports their rates and ratio: counters
// "store_<unit>/s", "<baseline>_<unit>/s" and "ratio" (store rate over baseline rate).
class SideBySide {
 public:
  using Clock = std::chrono::steady_clock;

  // `baseline` names the baseline side in its counter ("rocksdb", "map").
  explicit SideBySide(const char* baseline) : baseline_name_(baseline) {}

  template <typename F>
  void store(F&& f) { store_ += timed(f); }
  template <typename F>
  void baseline(F&& f) { baseline_ += timed(f); }

  void report(benchmark::State& state, double items_per_iteration, const char* unit) {
    const double items = items_per_iteration * double(state.iterations());
    const double store_rate = items / std::chrono::duration<double>(store_).count();
    const double baseline_rate = items / std::chrono::duration<double>(baseline_).count();
    state.counters[std::string("store_") + unit + "/s"] = store_rate;
    state.counters[baseline_name_ + "_" + unit + "/s"] = baseline_rate;
    state.counters["ratio"] = store_rate / baseline_rate;
  }

 private:
  template <typename F>
  static Clock::duration timed(F&& f) {
    const auto start = Clock::now();
    f();
    return Clock::now() - start;
  }
  std::string baseline_name_;
  Clock::duration store_{};
  Clock::duration baseline_{};
};

}  // namespace morvenal::bench
