/*
 * Tests lazy_selection, which hands over a selector's picks one at a time through next. It is
 * compared with select_all, and a probe selector records its own destruction and the status its
 * select ended with. The probe recurses through stack frames of a chosen size before each pick.
 * This shows that a suspended selection unwinds with Aborted when dropped, that an unstarted one
 * never runs, and that a step short of stack ends with ResourceExhausted.
 */
#include "select/lazy_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "memory/in_memory_substrate.h"
#include "select/literal.h"
#include "tests/cpp/select_test_util.h"

namespace morvenal::select {
namespace {

using testing::noted_chunks;

struct Fixture : ::testing::Test {
  // Each test gets a fresh store and view. The dereferences assume create and new_view succeed.
  std::unique_ptr<memory::InMemorySubstrate> store =
      std::move(*memory::InMemorySubstrate::create(hv::Model::Model64k8bit, 1, 2));
  std::unique_ptr<memory::SubstrateView> view = std::move(*store->new_view(std::nullopt));
};

using LazySelectionTest = Fixture;

TEST_F(LazySelectionTest, HandsOverEveryPickAsSelectAllDoes) {
  auto literal = std::make_shared<Literal>(noted_chunks(5));
  auto all = select_all(*view, *literal);
  ASSERT_TRUE(all.ok());
  auto lazy = lazy_selection(literal, *view);
  ASSERT_TRUE(lazy.ok());
  // The i-th pick must match select_all's i-th chunk and carry extra {i, 0}.
  for (size_t i = 0; i < all->size(); ++i) {
    auto pick = (*lazy)->next();
    ASSERT_TRUE(pick.has_value());
    EXPECT_EQ(pick->chunk.to_proto(), (*all)[i].to_proto());
    EXPECT_EQ(pick->extra, (SelectorExtra{static_cast<int32_t>(i), 0}));
  }
  // After the last pick, next yields nothing, the selection reports ended and its status is ok.
  EXPECT_FALSE((*lazy)->next().has_value());
  EXPECT_TRUE((*lazy)->ended());
  EXPECT_TRUE((*lazy)->status().ok());
}

// A selector that records whether it is alive and how its selection ended, and that descends
// `levels` frames of `frame_bytes` each before every pick.
struct Probe {
  // Set to false by the selector's destructor.
  bool alive = true;
  // Empty until select returns, then holds the status it returned.
  std::optional<hv::Status> ended;
};

class ProbeSelector final : public ChunkSelector {
 public:
  ProbeSelector(Probe* probe, int levels, size_t frame_bytes) : probe_(probe), levels_(levels), frame_(frame_bytes) {}
  ~ProbeSelector() override { probe_->alive = false; }
  std::string fmt() const override { return "Probe"; }
  hv::Result<describe::ChunkSelectorProto> to_proto() const override { return describe::ChunkSelectorProto{}; }
  hv::Status select(memory::SubstrateView&, const Visitor& visitor) const override {
    hv::Status status = hv::Status::Ok();
    // At most three picks; a status that is not ok from a descent stops the loop and becomes the
    // recorded ending.
    for (int i = 0; i < 3 && status.ok(); ++i) status = descend(levels_, visitor);
    probe_->ended = status;
    return status;
  }

 private:
  hv::Status descend(int levels, const Visitor& visitor) const {
    if (levels == 0) return visitor(testing::named_chunk("d", "p"), nullptr);
    // The volatile array puts 16 KiB of real stack in each level. memset writes frame_ bytes,
    // capped at the array size, filled with the level number.
    volatile char frame[16 * 1024];
    std::memset(const_cast<char*>(frame), levels, std::min(frame_, sizeof(frame)));
    hv::Status status = descend(levels - 1, visitor);
    // frame[0] is read after the recursive call, so the frame stays in use across the recursion.
    return frame[0] == 0 ? hv::Status::Ok() : status;
  }
  Probe* probe_;
  int levels_;
  size_t frame_;
};

TEST_F(LazySelectionTest, DroppingASuspendedSelectionUnwindsItAndDropsTheSelector) {
  Probe probe;
  auto lazy = lazy_selection(std::make_shared<ProbeSelector>(&probe, 3, 64), *view);
  ASSERT_TRUE(lazy.ok());
  // The first pick arrives while select is still inside its visitor, so the probe has not ended
  // yet.
  auto pick = (*lazy)->next();
  ASSERT_TRUE(pick.has_value());
  EXPECT_FALSE(pick->extra.has_value());
  EXPECT_FALSE(probe.ended.has_value());
  // Resetting the pointer destroys the selection. The suspended select must get Aborted from its
  // visitor, return, and release the selector.
  lazy->reset();
  ASSERT_TRUE(probe.ended.has_value());
  EXPECT_EQ(probe.ended->error().code, hv::Code::Aborted);
  EXPECT_FALSE(probe.alive);
}

TEST_F(LazySelectionTest, AnUnstartedSelectionNeverRuns) {
  Probe probe;
  // No levels and no next call.
  auto lazy = lazy_selection(std::make_shared<ProbeSelector>(&probe, 0, 0), *view);
  ASSERT_TRUE(lazy.ok());
  // Dropping the selection never starts select, yet the selector is still destroyed.
  lazy->reset();
  EXPECT_FALSE(probe.ended.has_value());
  EXPECT_FALSE(probe.alive);
}

TEST_F(LazySelectionTest, AStepWithoutEnoughStackEndsTheSelection) {
  // 28 frames of 16 KiB leave less than the step margin of the 512 KiB stack, but do not reach
  // its guard page.
  Probe probe;
  auto lazy = lazy_selection(std::make_shared<ProbeSelector>(&probe, 28, 16 * 1024), *view);
  ASSERT_TRUE(lazy.ok());
  EXPECT_FALSE((*lazy)->next().has_value());
  // The stack failure is reported both by the selection's status and as the status select itself
  // returned.
  EXPECT_EQ((*lazy)->status().error().code, hv::Code::ResourceExhausted);
  EXPECT_EQ(probe.ended->error().code, hv::Code::ResourceExhausted);
}

}  // namespace
}  // namespace morvenal::select
