/*
 * Exercises LazyHvCore and CompositionTrial. A LazyHvCore holds a core's metadata and a recipe,
 * composes the full core on first use, drops it on compact and recomposes on the next use. A
 * CompositionTrial runs composition whose results never reach the cells, but while the trial
 * object lives, earnest use takes its cores instead of calling the recipes. Tests count recipe
 * calls with an atomic counter to show when composition happens and compare stable hashes to show
 * the hash survives compaction. Threads sharing one record show that a cell is filled once each
 * time it is empty and that trials on separate threads stay apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "hv/lazy_hv_core.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

constexpr Model kModel = Model::Model16m12bit;

// Every call uses the same arguments and yields the same offsets, so this core's hash is the
// expected value for every cell in the file.
HvCore composed_core() {
  auto bytes = sparse_op::random_offsets(kModel, RngHint::Philox4x64, 1, 2);
  return HvCore::make(kModel, Domain::from_name("d"), Pod::from_word("p"), 1,
                      PackedOffsets::copy_of(std::span<const uint8_t>(bytes)));
}

// A lazy core whose recipe counts its calls.
LazyHvCore counting_lazy(std::atomic<int>& calls) {
  // The metadata carries no hash, so the cell learns its hash only from a composed core. The
  // lambda captures calls by reference, so the counter must outlive the cell and every copy of it.
  return LazyHvCore::with_recipe(HvCore::metadata(kModel, Domain::from_name("d"), Pod::from_word("p"), 1),
                                 [&calls] {
                                   calls.fetch_add(1);
                                   return composed_core();
                                 });
}

TEST(LazyHvCore, ComposesOnFirstUseAndKeepsTheHashThroughCompaction) {
  std::atomic<int> calls{0};
  LazyHvCore lazy = counting_lazy(calls);
  const uint64_t expected = composed_core().stable_hash();
  // Before any use no hash is known and the recipe has not run.
  EXPECT_EQ(lazy.known_hash(), 0u);
  EXPECT_EQ(lazy.metadata().stable_hash(), 0u);
  EXPECT_EQ(calls, 0);

  // Two fills call the recipe only once: the second reuses the stored core.
  EXPECT_EQ(lazy.filled()->stable_hash(), expected);
  EXPECT_EQ(lazy.filled()->stable_hash(), expected);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lazy.known_hash(), expected);

  // Compacting the copy empties the original too, because copies share one record.
  LazyHvCore copy = lazy;
  copy.compact();
  EXPECT_FALSE(lazy.is_filled());
  // The hash survived compaction, so stable_hash answers without composing and calls stays 1.
  EXPECT_EQ(lazy.stable_hash(), expected);
  EXPECT_EQ(calls, 1);
  // Filling after compaction runs the recipe again, bringing calls to 2.
  EXPECT_EQ(lazy.filled()->offsets(), composed_core().offsets());
  EXPECT_EQ(calls, 2);
}

// Composing does not hash; the hash is taken when first asked for, or when a compaction would
// otherwise lose it.
TEST(LazyHvCore, HashesOnRequestOrBeforeCompaction) {
  std::atomic<int> calls{0};
  LazyHvCore lazy = counting_lazy(calls);
  // calls is still 1 after compact and stable_hash. The hash was therefore taken during
  // compaction, not by composing again.
  EXPECT_FALSE(lazy.filled()->offsets().hash_known());
  lazy.compact();
  EXPECT_EQ(lazy.stable_hash(), composed_core().stable_hash());
  EXPECT_EQ(calls, 1);
}

TEST(LazyHvCore, FromCoreStaysFilled) {
  const HvCore core = composed_core();
  // A cell built from a finished core has no recipe, so compact keeps the core rather than leave
  // no way to rebuild it. The core still shares storage with the original.
  LazyHvCore lazy = LazyHvCore::from_core(core);
  EXPECT_FALSE(lazy.has_recipe());
  EXPECT_EQ(lazy.known_hash(), core.stable_hash());
  EXPECT_EQ(lazy.metadata().domain(), core.domain());
  lazy.compact();
  EXPECT_TRUE(lazy.is_filled());
  EXPECT_TRUE(lazy.filled()->offsets().shares_storage_with(core.offsets()));
}

TEST(LazyHvCore, FailingRecipeLeavesTheCellEmptyAndUnpoisoned) {
  int calls = 0;
  // The first recipe call throws through stop. The cell must stay empty and retry on the next
  // request instead of remembering the failure, and stable_hash makes the second, successful call.
  LazyHvCore lazy = LazyHvCore::with_recipe(HvCore::metadata(kModel, Domain{}, Pod{}, 1), [&calls]() -> HvCore {
    if (++calls == 1) stop("composition failed");
    return composed_core();
  });
  EXPECT_THROW(lazy.filled(), InternalError);
  EXPECT_FALSE(lazy.is_filled());
  EXPECT_EQ(lazy.known_hash(), 0u);
  EXPECT_EQ(lazy.stable_hash(), composed_core().stable_hash());
  EXPECT_EQ(calls, 2);
}

// A lazy core whose recipe counts its calls and composes from `inner`, as a composite from its
// member.
LazyHvCore counting_outer(std::atomic<int>& calls, LazyHvCore inner) {
  // inner is captured by value. Copies share one record, so this recipe fills the same cell the
  // test holds as inner.
  return LazyHvCore::with_recipe(HvCore::metadata(kModel, Domain::from_name("o"), Pod{}, 1), [&calls, inner] {
    calls.fetch_add(1);
    return *inner.filled();
  });
}

TEST(CompositionTrial, LeavesNoTraceAndEarnestUseTakesItsCores) {
  std::atomic<int> inner_calls{0}, outer_calls{0};
  LazyHvCore inner = counting_lazy(inner_calls);
  LazyHvCore outer = counting_outer(outer_calls, inner);
  const uint64_t expected = composed_core().stable_hash();
  {
    // Inside run both cells report composed. After run returns, neither is filled nor composed and
    // neither knows a hash, so the cores stay with the trial.
    const CompositionTrial trial;
    trial.run([&] {
      EXPECT_TRUE(CompositionTrial::running());
      EXPECT_EQ(outer.stable_hash(), expected);
      EXPECT_EQ(outer.filled()->stable_hash(), expected);
      EXPECT_TRUE(outer.is_composed() && inner.is_composed());
    });
    EXPECT_FALSE(CompositionTrial::running());
    for (const LazyHvCore* lazy : {&inner, &outer}) {
      EXPECT_FALSE(lazy->is_filled() || lazy->is_composed());
      EXPECT_EQ(lazy->known_hash(), 0u);
    }
    // Each recipe ran once; inner's ran through outer's.
    EXPECT_EQ(outer_calls, 1);
    EXPECT_EQ(inner_calls, 1);
    // In earnest, the trial's cores fill the cells the way the recipes would.
    EXPECT_EQ(outer.stable_hash(), expected);
    EXPECT_TRUE(inner.is_filled());
    EXPECT_EQ(inner.known_hash(), expected);
    EXPECT_EQ(outer_calls, 1);
    EXPECT_EQ(inner_calls, 1);
  }
  // After the trial's scope ends and both cells are compacted, filling outer runs both recipes
  // again, because outer's recipe fills inner.
  outer.compact();
  inner.compact();
  (void)outer.filled();
  EXPECT_EQ(outer_calls, 2);
  EXPECT_EQ(inner_calls, 2);
}

TEST(CompositionTrial, AFailingTrialLeavesNothingAndInnerTrialsJoinTheOpenOne) {
  std::atomic<int> calls{0};
  LazyHvCore good = counting_lazy(calls);
  LazyHvCore bad = LazyHvCore::with_recipe(HvCore::metadata(kModel, Domain{}, Pod{}, 1), [good]() -> HvCore {
    (void)good.filled();
    stop("composition failed");
  });
  const CompositionTrial outer;
  // bad's recipe fills good and then throws. The throw escapes run, and neither cell keeps a core.
  EXPECT_THROW(outer.run([&] { (void)bad.filled(); }), InternalError);
  EXPECT_FALSE(CompositionTrial::running());
  EXPECT_FALSE(good.is_filled() || bad.is_filled());
  EXPECT_EQ(good.known_hash(), 0u);
  {
    const CompositionTrial inner;
    // good's recipe does not run here: the outer trial, still alive, kept the core composed during
    // its failed run.
    inner.run([&] { (void)good.filled(); });
  }
  // The inner trial joined the outer one, which still holds what either composed.
  EXPECT_EQ(good.stable_hash(), composed_core().stable_hash());
  // Earnest use took the core the outer trial kept, so the recipe ran only during the failed run.
  EXPECT_EQ(calls, 1);
}

TEST(CompositionTrial, TrialsOnSeveralThreadsStayApart) {
  constexpr int kThreads = 8;
  std::atomic<int> calls{0};
  LazyHvCore lazy = counting_lazy(calls);
  const uint64_t expected = composed_core().stable_hash();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread opens its own trial. No thread sees another's core, every thread composes, and
      // the shared cell stays empty afterwards.
      const CompositionTrial trial;
      trial.run([&] {
        if (lazy.stable_hash() != expected) wrong.fetch_add(1);
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(calls, kThreads);  // each thread composed on its own trial
  EXPECT_FALSE(lazy.is_filled());
  EXPECT_EQ(lazy.known_hash(), 0u);
}

TEST(LazyHvCore, ConcurrentFirstUseComposesOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> calls{0};
  LazyHvCore lazy = counting_lazy(calls);
  const uint64_t expected = composed_core().stable_hash();
  std::atomic<int> wrong{0};
  // The main thread is one of the barrier's kThreads + 1 parties. Between the second wait of one
  // round and the first wait of the next, only the main thread acts, and it compacts so every
  // round starts with an empty cell.
  std::barrier sync(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        sync.arrive_and_wait();  // the cell is empty now
        if (lazy.filled()->stable_hash() != expected) wrong.fetch_add(1);
        sync.arrive_and_wait();  // every thread has read
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    // Exactly one recipe call per round, even though eight threads make their first use at once.
    EXPECT_EQ(calls.load(), r + 1) << "round " << r;
    lazy.compact();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(LazyHvCore, StressFillCompactRead) {
  constexpr int kThreads = 8;
  constexpr int kIterations = 2000;
  std::atomic<int> calls{0};
  LazyHvCore lazy = counting_lazy(calls);
  const HvCore reference = composed_core();
  std::atomic<int> compactions{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread works on its own copy, and all copies share one record. Offsetting by t staggers
    // the threads, so compaction (one step in four), hash reads (one in four) and fills (two in
    // four) interleave across threads.
    threads.emplace_back([&, t] {
      LazyHvCore mine = lazy;  // copies share the record
      for (int i = 0; i < kIterations; ++i) {
        switch ((i + t) % 4) {
          case 0:
            mine.compact();
            compactions.fetch_add(1);
            break;
          case 1:
            if (mine.stable_hash() != reference.stable_hash()) wrong.fetch_add(1);
            break;
          default: {
            LazyHvCore::Filled core = mine.filled();
            // Both the hash and the offsets must match, so a core seen only partly filled counts
            // as wrong.
            if (core->stable_hash() != reference.stable_hash() || !(core->offsets() == reference.offsets())) {
              wrong.fetch_add(1);
            }
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  // Every composition fills an empty cell: the first one, then one at most per compaction.
  EXPECT_GE(calls.load(), 1);
  EXPECT_LE(calls.load(), compactions.load() + 1);
  // The known hash matches at the end even if the last step was a compaction, because compaction
  // keeps the hash.
  EXPECT_EQ(lazy.known_hash(), reference.stable_hash());
}

}  // namespace
}  // namespace morvenal::hv
