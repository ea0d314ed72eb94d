// What AddressSanitizer is told of the stacks a fiber switches between.
//
// The sanitizer keeps one set of stack bounds per thread and a shadow byte for every 8 bytes of
// memory. A program that switches stacks must tell it so, or it checks and unwinds against the
// wrong stack (a C++ exception on a fiber, for example, cannot clear the redzones of the frames
// it unwinds), and frames that never return leave their redzones poisoned in the stack's memory,
// where a later stack mapped over it finds them. One `FiberStackNotices` belongs to one fiber:
//
//   caller side                      fiber side
//   enter(stack)  ── switch on ──▶  arrived()
//   returned()   ◀── switch off ──  leave()  or, when the stack will not be resumed, leave_for_good()
//
// `clear` empties the shadow of a stack when it is obtained and before it is given back. In
// builds without the sanitizer the class is empty and every call is a no-op.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define MORVENAL_FIBER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVENAL_FIBER_SANITIZER 1
#endif
#endif

#if defined(MORVENAL_FIBER_SANITIZER)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace morvenal::base {

#if defined(MORVENAL_FIBER_SANITIZER)

class FiberStackNotices {
 public:
  // Marks [low, low + size) addressable: the memory of a stack obtained or about to be given back.
  static void clear(const void* low, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(low, size); }

  // Caller side, just before switching onto the fiber's stack [low, low + size).
  void enter(const void* low, std::size_t size) {
    __sanitizer_start_switch_fiber(&caller_fake_stack_, low, size);
  }
  // Caller side, just after the fiber switched back.
  void returned() { __sanitizer_finish_switch_fiber(caller_fake_stack_, nullptr, nullptr); }
  // Caller side, after a visit to the fiber's stack that ran none of the fiber's code: making a
  // fiber jumps onto its stack and straight back, with no point on the fiber's side to announce
  // the way back. The sanitizer is told of both switches once the caller runs again.
  void back_from_visit() {
    const void* low = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber(caller_fake_stack_, &low, &size);
    __sanitizer_start_switch_fiber(&caller_fake_stack_, low, size);
    __sanitizer_finish_switch_fiber(caller_fake_stack_, nullptr, nullptr);
  }

  // Fiber side, first thing after arriving on the fiber's stack; learns the caller's stack, which
  // may differ from one resumption to the next.
  void arrived() {
    __sanitizer_finish_switch_fiber(fiber_fake_stack_, &caller_low_, &caller_size_);
  }
  // Fiber side, just before switching back to the caller.
  void leave() { __sanitizer_start_switch_fiber(&fiber_fake_stack_, caller_low_, caller_size_); }
  // Fiber side, before the last switch off a stack that is then given back.
  void leave_for_good() { __sanitizer_start_switch_fiber(nullptr, caller_low_, caller_size_); }

 private:
  void* caller_fake_stack_ = nullptr;
  void* fiber_fake_stack_ = nullptr;
  const void* caller_low_ = nullptr;
  std::size_t caller_size_ = 0;
};

#else

class FiberStackNotices {
 public:
  static void clear(const void*, std::size_t) {}
  void enter(const void*, std::size_t) {}
  void returned() {}
  void back_from_visit() {}
  void arrived() {}
  void leave() {}
  void leave_for_good() {}
};

#endif

}  // namespace morvenal::base
