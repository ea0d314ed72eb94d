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

HvCore composed_core() {
  auto bytes = sparse_op::random_offsets(kModel, RngHint::Philox4x64, 1, 2);
  return HvCore::make(kModel, Domain::from_name("d"), Pod::from_word("p"), 1,
                      PackedOffsets::copy_of(std::span<const uint8_t>(bytes)));
}

// A lazy core whose recipe counts its calls.
LazyHvCore counting_lazy(std::atomic<int>& calls) {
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
  EXPECT_EQ(lazy.known_hash(), 0u);
  EXPECT_EQ(lazy.metadata().stable_hash(), 0u);
  EXPECT_EQ(calls, 0);

  EXPECT_EQ(lazy.filled()->stable_hash(), expected);
  EXPECT_EQ(lazy.filled()->stable_hash(), expected);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lazy.known_hash(), expected);

  LazyHvCore copy = lazy;
  copy.compact();
  EXPECT_FALSE(lazy.is_filled());
  EXPECT_EQ(lazy.stable_hash(), expected);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lazy.filled()->offsets(), composed_core().offsets());
  EXPECT_EQ(calls, 2);
}

// Composing does not hash; the hash is taken when first asked for, or when a compaction would
// otherwise lose it.
TEST(LazyHvCore, HashesOnRequestOrBeforeCompaction) {
  std::atomic<int> calls{0};
  LazyHvCore lazy = counting_lazy(calls);
  EXPECT_FALSE(lazy.filled()->offsets().hash_known());
  lazy.compact();
  EXPECT_EQ(lazy.stable_hash(), composed_core().stable_hash());
  EXPECT_EQ(calls, 1);
}

TEST(LazyHvCore, FromCoreStaysFilled) {
  const HvCore core = composed_core();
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

TEST(LazyHvCore, ConcurrentFirstUseComposesOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> calls{0};
  LazyHvCore lazy = counting_lazy(calls);
  const uint64_t expected = composed_core().stable_hash();
  std::atomic<int> wrong{0};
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
  EXPECT_EQ(lazy.known_hash(), reference.stable_hash());
}

}  // namespace
}  // namespace morvenal::hv
