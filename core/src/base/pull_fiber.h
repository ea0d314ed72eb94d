// A pull-style producer run on a fiber: a body that pushes items from deep inside its own call
// stack is driven one item at a time by `next`, never running ahead of its caller.
//
// The body runs on a stack of its own (512 KiB with a guard page), obtained when the fiber is
// made. Each call of the yield function it is given hands one item to the waiting `next` and
// suspends the body. Dropping a fiber whose body is suspended cancels it by value: the pending
// yield returns Aborted, so the body unwinds through ordinary returns (every frame releases what
// it holds) before the destructor returns. Once cancelled, every further yield returns Aborted
// at once. A fiber dropped before its first `next` ends without running its body. No exception
// leaves the body: a refused composition that reaches the entry ends it with the refusal's own
// error, any other exception with an Internal error.
//
// In AddressSanitizer builds the fiber tells the sanitizer what it does with stacks: the shadow
// of a stack is cleared when the stack is obtained and before it is given back (frames that never
// return leave their redzones behind), and every switch onto and off the fiber's stack is
// announced, so that the sanitizer checks and unwinds against the stack that really runs. Other
// builds carry none of it.
#pragma once

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "base/fiber_stack_notices.h"
#include "base/hv_error.h"
#include "base/stack_room.h"

namespace morvenal::base {

inline constexpr std::size_t kPullFiberStackBytes = 512 * 1024;

template <typename Item>
class PullFiber {
 public:
  using Yield = std::function<hv::Status(Item&&)>;
  using Body = std::function<hv::Status(const Yield&)>;

  // The fiber with its stack; ResourceExhausted when the stack cannot be obtained.
  static hv::Result<std::unique_ptr<PullFiber>> make(Body body) {
    std::unique_ptr<PullFiber> fiber(new PullFiber(std::move(body)));
    try {
      fiber->start();
    } catch (const std::exception& e) {
      return hv::make_error(hv::Code::ResourceExhausted,
                            std::string("cannot obtain a fiber stack: ") + e.what());
    }
    return fiber;
  }

  ~PullFiber() {
    if (!body_fiber_) return;
    cancelled_ = true;
    resume();
  }

  PullFiber(const PullFiber&) = delete;
  PullFiber& operator=(const PullFiber&) = delete;

  // Runs the body to its next item. Nothing once the body has ended; `status` then tells how.
  std::optional<Item> next() {
    if (!body_fiber_) return std::nullopt;
    resume();
    if (pending_) {
      std::optional<Item> item = std::move(pending_);
      pending_.reset();
      return item;
    }
    return std::nullopt;
  }

  // Whether the body has ended (or was never able to run).
  bool ended() const { return !body_fiber_; }
  // How the body ended; Ok while it runs.
  const hv::Status& status() const { return status_; }

 private:
  // Hands out one stack obtained in advance, so that its failure shows when the fiber is made.
  struct OwnedStack {
    boost::context::stack_context* sctx;
    boost::context::protected_fixedsize_stack* alloc;
    boost::context::stack_context allocate() { return *sctx; }
    void deallocate(boost::context::stack_context& s) { give_back(*alloc, s); }
  };

  static void give_back(boost::context::protected_fixedsize_stack& alloc,
                        boost::context::stack_context& s) {
    FiberStackNotices::clear(stack_low(s), s.size);
    alloc.deallocate(s);
  }

  // The low end of a stack, its guard page included.
  static const char* stack_low(const boost::context::stack_context& s) {
    return static_cast<const char*>(s.sp) - s.size;
  }

  explicit PullFiber(Body body) : body_(std::move(body)) {}

  void start() {
    stack_ = alloc_.allocate();
    FiberStackNotices::clear(stack_low(stack_), stack_.size);
    try {
      // Making the fiber visits its stack once: the entry jumps straight back.
      notices_.enter(stack_low(stack_), stack_.size);
      body_fiber_ = boost::context::fiber(
          std::allocator_arg, OwnedStack{&stack_, &alloc_},
          [this](boost::context::fiber&& caller) { return run(std::move(caller)); });
      notices_.back_from_visit();
    } catch (...) {
      notices_.back_from_visit();
      give_back(alloc_, stack_);
      throw;
    }
    yield_ = [this](Item&& item) { return hand_over(std::move(item)); };
  }

  boost::context::fiber run(boost::context::fiber&& caller) {
    notices_.arrived();
    caller_ = std::move(caller);
    if (!cancelled_) {
      try {
        status_ = body_(yield_);
      } catch (const boost::context::detail::forced_unwind&) {
        throw;
      } catch (const hv::CompositionRefused& e) {
        status_ = e.error();
      } catch (const std::exception& e) {
        status_ = hv::make_error(hv::Code::Internal, std::string("selection failed: ") + e.what());
      } catch (...) {
        status_ = hv::make_error(hv::Code::Internal, "selection failed: unknown exception");
      }
    }
    notices_.leave_for_good();
    return std::move(caller_);
  }

  hv::Status hand_over(Item&& item) {
    if (cancelled_) return hv::make_error(hv::Code::Aborted, "selection cancelled");
    pending_.emplace(std::move(item));
    notices_.leave();
    caller_ = std::move(caller_).resume();
    notices_.arrived();
    if (cancelled_) return hv::make_error(hv::Code::Aborted, "selection cancelled");
    return hv::Status::Ok();
  }

  void resume() {
    // The lowest page of the stack is its guard page.
    StackRoomScope scope(stack_low(stack_) + boost::context::stack_traits::page_size());
    notices_.enter(stack_low(stack_), stack_.size);
    body_fiber_ = std::move(body_fiber_).resume();
    notices_.returned();
  }

  Body body_;
  Yield yield_;
  boost::context::protected_fixedsize_stack alloc_{kPullFiberStackBytes};
  boost::context::stack_context stack_{};
  boost::context::fiber body_fiber_;
  boost::context::fiber caller_;
  std::optional<Item> pending_;
  [[no_unique_address]] FiberStackNotices notices_;
  hv::Status status_;
  bool cancelled_ = false;
};

}  // namespace morvenal::base
