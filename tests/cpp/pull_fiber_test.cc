/*
 * Tests a fiber that runs a body on its own stack and hands the caller one yielded value per
 * next() call, never running ahead. The body gets a yield callable whose Status tells it whether
 * to go on. Destroying a suspended fiber makes yield fail, so the body unwinds by ordinary
 * returns, while a fiber that was never resumed never enters its body. The body's error or thrown
 * exception ends the fiber and shows in status(), stacks go back to be handed out again, and the
 * stack room check measures the fiber's own stack while the body runs.
 */
#include "base/pull_fiber.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/stack_room.h"

namespace morvenal::base {
namespace {

using hv::Code;
using hv::Status;

// Counts the frames that were entered and left, to show that cancelling unwinds by returns.
struct Trace {
  // Yields attempted by the body, counted just before each one.
  int produced = 0;
  // Destructions of the body's Holder, one for each time its frame was left.
  int released = 0;
  // Yields that returned a failing status, that is, cancels the body saw.
  int after_abort = 0;
};

struct Holder {
  Trace* trace;
  ~Holder() { trace->released++; }
};

// Yields 0 to count-1 and returns a failing yield's status unchanged, which is how a cancel
// travels out of the body.
PullFiber<int>::Body counting_body(Trace* trace, int count) {
  return [trace, count](const PullFiber<int>::Yield& yield) -> Status {
    Holder held{trace};
    for (int i = 0; i < count; i++) {
      trace->produced++;
      Status s = yield(int(i));
      if (!s.ok()) {
        trace->after_abort++;
        return s;
      }
    }
    return Status::Ok();
  };
}

// Each next() resumes the body only up to its following yield, so produced equals the items handed
// over. The fourth next() runs the body to its return, ending the fiber and destroying the Holder;
// later calls stay empty rather than restarting.
TEST(PullFiber, HandsOverOneItemPerNextAndNeverRunsAhead) {
  Trace trace;
  auto fiber = PullFiber<int>::make(counting_body(&trace, 3));
  ASSERT_TRUE(fiber.ok());
  EXPECT_EQ(trace.produced, 0);
  for (int i = 0; i < 3; i++) {
    auto item = (*fiber)->next();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, i);
    EXPECT_EQ(trace.produced, i + 1);
  }
  EXPECT_FALSE((*fiber)->next().has_value());
  EXPECT_TRUE((*fiber)->ended());
  EXPECT_TRUE((*fiber)->status().ok());
  EXPECT_EQ(trace.released, 1);
  EXPECT_FALSE((*fiber)->next().has_value());
}

// Leaving the scope while the body is suspended after one item makes that yield fail: the body
// counts the abort and returns, so the Holder is destroyed and nothing more is produced.
TEST(PullFiber, DroppingASuspendedBodyUnwindsItByOrdinaryReturns) {
  Trace trace;
  {
    auto fiber = PullFiber<int>::make(counting_body(&trace, 100));
    ASSERT_TRUE(fiber.ok());
    ASSERT_TRUE((*fiber)->next().has_value());
    EXPECT_EQ(trace.released, 0);
  }
  EXPECT_EQ(trace.produced, 1);
  EXPECT_EQ(trace.after_abort, 1);
  EXPECT_EQ(trace.released, 1);
}

// A fiber that is never resumed never enters its body, so no Holder is built or destroyed.
TEST(PullFiber, DroppingAnUnstartedFiberRunsNothing) {
  Trace trace;
  { auto fiber = PullFiber<int>::make(counting_body(&trace, 5)); }
  EXPECT_EQ(trace.produced, 0);
  EXPECT_EQ(trace.released, 0);
}

TEST(PullFiber, ABodyThatIgnoresTheCancelEndsWithoutSuspendingAgain) {
  int attempts = 0;
  {
    auto fiber = PullFiber<int>::make([&](const PullFiber<int>::Yield& yield) -> Status {
      for (int i = 0; i < 10; i++) {
        attempts++;
        (void)yield(int(i));
      }
      return Status::Ok();
    });
    ASSERT_TRUE(fiber.ok());
    ASSERT_TRUE((*fiber)->next().has_value());
  }
  // After the cancel each further yield returns at once: one attempt before the drop and nine
  // during it make 10.
  EXPECT_EQ(attempts, 10);
}

// A body's error code passes through to status(); a thrown exception becomes Internal with the
// exception text kept in the message.
TEST(PullFiber, ErrorsAndExceptionsOfTheBodyEndIt) {
  auto failing = PullFiber<int>::make([](const PullFiber<int>::Yield&) -> Status {
    return hv::make_error(Code::NotFound, "nothing picked");
  });
  ASSERT_TRUE(failing.ok());
  EXPECT_FALSE((*failing)->next().has_value());
  EXPECT_EQ((*failing)->status().error().code, Code::NotFound);

  auto throwing = PullFiber<int>::make([](const PullFiber<int>::Yield&) -> Status {
    throw std::runtime_error("boom");
  });
  ASSERT_TRUE(throwing.ok());
  EXPECT_FALSE((*throwing)->next().has_value());
  EXPECT_EQ((*throwing)->status().error().code, Code::Internal);
  EXPECT_NE((*throwing)->status().error().message.find("boom"), std::string::npos);
}

// Fills `depth` frames, each holding an array that checked builds fence with guard marks, and
// throws from the deepest.
int throw_from_depth(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  if (depth == 0) throw std::runtime_error("deep");
  return throw_from_depth(depth - 1) + frame[0];
}

// Writes every byte of an array in each of `depth` frames: the same stretch of stack, cut
// differently, so that a guard mark left behind there is met.
int write_through(int depth) {
  volatile char frame[200];
  for (auto& c : frame) c = char(depth);
  // Depth 0 returns 0 and each level adds its own depth, so depth 100 gives 5050.
  return depth == 0 ? frame[199] : write_through(depth - 1) + frame[0];
}

TEST(PullFiber, AStackUnwoundByAnExceptionServesTheNextFiberWhole) {
  for (int round = 0; round < 4; round++) {
    auto throwing = PullFiber<int>::make([](const PullFiber<int>::Yield&) -> Status {
      (void)throw_from_depth(40);
      return Status::Ok();
    });
    ASSERT_TRUE(throwing.ok());
    EXPECT_FALSE((*throwing)->next().has_value());
    // The exception text reaches status() behind the "selection failed: " prefix.
    EXPECT_EQ((*throwing)->status().error().message, "selection failed: deep");
    (*throwing).reset();  // its stack goes back, to be handed out again

    auto writing = PullFiber<int>::make([](const PullFiber<int>::Yield& yield) -> Status {
      return yield(write_through(100));
    });
    ASSERT_TRUE(writing.ok());
    EXPECT_EQ((*writing)->next(), std::optional<int>(5050));  // 1 + 2 + ... + 100
  }
}

// Recurses until the room check refuses; returns the depth reached.
Status recurse(int depth, int* deepest) {
  // The check runs before each 1 KiB frame with a 64 KiB margin; its refusal is returned up
  // through every level, ending the recursion.
  if (Status s = check_stack_room(64 * 1024); !s.ok()) return s;
  volatile char frame[1024];
  frame[0] = char(depth);
  *deepest = depth + frame[0] - char(depth);
  return recurse(depth + 1, deepest);
}

TEST(PullFiber, TheRoomCheckSeesTheFiberStackAndStopsBeforeItsEnd) {
  int deepest = 0;
  // Inside the body the room is below the fiber stack size but within 16 KiB of it, so the body
  // starts near the top of that stack; the refusal code leaves the fiber as an int through yield.
  auto fiber = PullFiber<int>::make([&](const PullFiber<int>::Yield& yield) -> Status {
    EXPECT_LT(stack_room(), kPullFiberStackBytes);
    EXPECT_GT(stack_room(), kPullFiberStackBytes - 16 * 1024);
    Status s = recurse(0, &deepest);
    (void)yield(int(s.ok() ? 0 : static_cast<int>(s.error().code)));
    return Status::Ok();
  });
  ASSERT_TRUE(fiber.ok());
  auto code = (*fiber)->next();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, static_cast<int>(Code::ResourceExhausted));
  EXPECT_GT(deepest, 300);
  EXPECT_GT(stack_room(), kPullFiberStackBytes);  // back on the thread's own stack
}

}  // namespace
}  // namespace morvenal::base
