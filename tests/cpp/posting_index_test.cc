// The posting index against a plain reference (a hash map from key to member list, as the index
// is defined), plus its edge cases.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "hv/posting_index.h"
#include "hv/sparse_segmented.h"

namespace morvenal::hv {
namespace {

// The index as defined: a map from (segment << 32) | offset to member lists, levels stamped by
// epochs.
class ReferenceIndex {
 public:
  void add(const std::vector<uint32_t>& offsets) {
    const uint32_t id = count_++;
    levels_.push_back(0);
    epochs_.push_back(0);
    for (uint64_t s = 0; s < offsets.size(); ++s) postings_[(s << 32) | offsets[s]].push_back(id);
  }
  std::vector<uint32_t> collect(const std::vector<uint32_t>& query, uint16_t tau) {
    if (++epoch_ == 0) {
      std::fill(epochs_.begin(), epochs_.end(), 0);
      epoch_ = 1;
    }
    std::vector<uint32_t> circle;
    if (tau == 0) {
      for (uint32_t m = 0; m < count_; ++m) circle.push_back(m);
      return circle;
    }
    for (uint64_t s = 0; s < query.size(); ++s) {
      auto it = postings_.find((s << 32) | query[s]);
      if (it == postings_.end()) continue;
      for (uint32_t m : it->second) {
        const uint16_t level = epochs_[m] == epoch_ ? static_cast<uint16_t>(levels_[m] + 1) : uint16_t{1};
        epochs_[m] = epoch_;
        levels_[m] = level;
        if (level == tau) circle.push_back(m);
      }
    }
    return circle;
  }
  std::vector<uint16_t> levels_;
  std::vector<uint32_t> epochs_;
  uint32_t epoch_ = 0;

 private:
  std::unordered_map<uint64_t, std::vector<uint32_t>> postings_;
  uint32_t count_ = 0;
};

SparseSegmented vec(Model model, const std::vector<uint32_t>& offsets) {
  return SparseSegmented::from_offsets(model, offsets).value();
}

std::vector<uint32_t> draw(std::mt19937_64& g, Model model, uint32_t alphabet) {
  std::vector<uint32_t> o(cardinality(model));
  for (auto& x : o) x = static_cast<uint32_t>(g() % alphabet);
  return o;
}

TEST(PostingIndex, MatchesTheReferenceForEveryModel) {
  struct Case {
    Model model;
    uint32_t members;
    uint32_t alphabet;  // offsets drawn from 0..alphabet-1, so addresses share many segments
    uint16_t tau;
  };
  const Case cases[] = {
      {Model::Model64k8bit, 300, 256, 1},  {Model::Model64k8bit, 300, 256, 2},
      {Model::Model64k8bit, 200, 8, 40},   {Model::Model1m10bit, 100, 1024, 1},
      {Model::Model1m10bit, 60, 6, 180},   {Model::Model16m12bit, 40, 5, 900},
      {Model::Model16m12bit, 40, 4096, 1}, {Model::Model256m14bit, 12, 3, 5500},
      {Model::Model4g16bit, 5, 2, 32000},
  };
  for (const auto& c : cases) {
    std::mt19937_64 g(c.members * 31 + c.tau);
    PostingIndex index(c.model, c.members / 2);
    ReferenceIndex ref;
    std::vector<std::vector<uint32_t>> addresses;
    // Adds and queries interleaved: half the members, queries, the other half, queries.
    for (int round = 0; round < 2; ++round) {
      for (uint32_t i = 0; i < c.members / 2; ++i) {
        addresses.push_back(draw(g, c.model, c.alphabet));
        EXPECT_EQ(index.add(vec(c.model, addresses.back())), addresses.size() - 1);
        ref.add(addresses.back());
      }
      for (int q = 0; q < 6; ++q) {
        // Queries: a member's own address, a fresh vector, the identity.
        std::vector<uint32_t> query = q % 3 == 0   ? addresses[g() % addresses.size()]
                                      : q % 3 == 1 ? draw(g, c.model, c.alphabet)
                                                   : std::vector<uint32_t>(cardinality(c.model), 0);
        const auto got = index.collect(vec(c.model, query), c.tau);
        const auto want = ref.collect(query, c.tau);
        ASSERT_EQ(std::vector<uint32_t>(got.circle.begin(), got.circle.end()), want) << model_debug(c.model);
        for (uint32_t m = 0; m < index.count(); ++m) {
          const bool current = ref.epochs_[m] == ref.epoch_;
          ASSERT_EQ(index.epoch_of(m) == index.epoch(), current);
          if (current) {
            ASSERT_EQ(got.levels[m], ref.levels_[m]);
          }
        }
      }
    }
  }
}

TEST(PostingIndex, EdgeCases) {
  const Model m1 = Model::Model64k8bit;
  std::vector<uint32_t> a(256), b(256);
  for (uint32_t s = 0; s < 256; ++s) a[s] = s, b[s] = (s + 1) % 256;
  PostingIndex index(m1, 0);  // grows one member at a time
  EXPECT_EQ(index.add(vec(m1, a)), 0u);
  EXPECT_EQ(index.add(vec(m1, b)), 1u);
  EXPECT_EQ(index.add(vec(m1, a)), 2u);  // same address as member 0

  // Equal address: level S; same-address members enter together, in order of addition.
  auto r = index.collect(vec(m1, a), 256);
  EXPECT_EQ(std::vector<uint32_t>(r.circle.begin(), r.circle.end()), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(r.levels[0], 256);
  EXPECT_FALSE(index.touched(1));
  // No shared segment: empty for any tau > 0; tau = 0 lists everyone and leaves the stamps alone.
  std::vector<uint32_t> c(256);
  for (uint32_t s = 0; s < 256; ++s) c[s] = (s + 7) % 256;
  EXPECT_TRUE(index.collect(vec(m1, c), 1).circle.empty());
  const uint32_t before = index.epoch();
  r = index.collect(vec(m1, c), 0);
  EXPECT_EQ(std::vector<uint32_t>(r.circle.begin(), r.circle.end()), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(index.epoch(), before + 1);
  // tau = 1: listed in the order of the first shared segment.
  std::vector<uint32_t> q = c;
  q[9] = b[9];
  q[200] = a[200];
  r = index.collect(vec(m1, q), 1);
  EXPECT_EQ(std::vector<uint32_t>(r.circle.begin(), r.circle.end()), (std::vector<uint32_t>{1, 0, 2}));

  // The epoch wraps after 2^32 - 1 queries: stamps cleared, counting from 1, same results.
  index.set_epoch_for_test(UINT32_MAX);
  r = index.collect(vec(m1, q), 1);
  EXPECT_EQ(index.epoch(), 1u);
  EXPECT_EQ(std::vector<uint32_t>(r.circle.begin(), r.circle.end()), (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(r.levels[1], 1);
}

TEST(PostingIndex, Model5LevelWrapsAfterEnteringTheCircle) {
  const Model m5 = Model::Model4g16bit;
  PostingIndex index(m5, 1);
  index.add(SparseSegmented::identity(m5));
  for (uint16_t tau : {1, 65535}) {
    auto r = index.collect(SparseSegmented::identity(m5), tau);
    EXPECT_EQ(r.circle.size(), 1u);
    EXPECT_EQ(r.levels[0], 0);  // 65,536 matches wrap to 0
    EXPECT_FALSE(index.touched(0));
  }
}

}  // namespace
}  // namespace morvenal::hv
