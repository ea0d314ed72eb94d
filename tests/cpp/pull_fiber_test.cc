#include "base/pull_fiber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stack_room.h"

namespace morvenal::base {
namespace {

using hv::Code;
using hv::Status;

// Counts the frames that were entered and left, to show that cancelling unwinds by returns.
struct Trace {
  int produced = 0;
  int released = 0;
  int after_abort = 0;
};

struct Holder {
  Trace* trace;
  ~Holder() { trace->released++; }
};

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
  EXPECT_EQ(attempts, 10);
}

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

// Recurses until the room check refuses; returns the depth reached.
Status recurse(int depth, int* deepest) {
  if (Status s = check_stack_room(64 * 1024); !s.ok()) return s;
  volatile char frame[1024];
  frame[0] = char(depth);
  *deepest = depth + frame[0] - char(depth);
  return recurse(depth + 1, deepest);
}

TEST(PullFiber, TheRoomCheckSeesTheFiberStackAndStopsBeforeItsEnd) {
  int deepest = 0;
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
