#include "memory/item_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace morvenal::memory {
namespace {

// Growth from the smallest table, item id 0, repeated adds and the floor, against a plain map.
TEST(ItemTally, CountsLikeAMapThroughGrowth) {
  std::mt19937_64 rng(7);
  for (size_t expected : {size_t{0}, size_t{5000}}) {
    ItemTally tally(expected);
    std::map<uint64_t, uint32_t> model;
    for (int i = 0; i < 20000; ++i) {
      // Few distinct small ids (0 among them) and many random ones.
      const uint64_t id = (i % 3 == 0) ? rng() % 7 : rng();
      tally.add(id);
      ++model[id];
    }
    tally.add(0, 5);
    model[0] += 5;
    EXPECT_EQ(tally.size(), model.size());
    for (uint32_t floor : {0u, 1u, 2u, 1000u}) {
      std::vector<ItemCount> got;
      tally.collect(floor, got);
      std::sort(got.begin(), got.end(), [](const ItemCount& x, const ItemCount& y) { return x.item_id < y.item_id; });
      std::vector<ItemCount> want;
      for (const auto& [id, count] : model) {
        if (count >= std::max(floor, 1u)) want.push_back(ItemCount{id, count});
      }
      EXPECT_EQ(got, want) << "floor " << floor;
    }
  }
}

}  // namespace
}  // namespace morvenal::memory
