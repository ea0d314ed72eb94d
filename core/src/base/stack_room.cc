#include "base/stack_room.h"

#include <pthread.h>

#include <string>

namespace morvenal::base {
namespace {

// Low end of the stack that the current code runs on, when a fiber announced one.
thread_local const char* t_fiber_low = nullptr;

// Low end of this thread's own stack, looked up once per thread.
const char* thread_stack_low() {
  thread_local const char* low = [] {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &addr, &size);
      pthread_attr_destroy(&attr);
    }
    return static_cast<const char*>(addr);
  }();
  return low;
}

}  // namespace

std::size_t stack_room() {
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  const char* low = t_fiber_low != nullptr ? t_fiber_low : thread_stack_low();
  if (low == nullptr || here <= low) return low == nullptr ? SIZE_MAX : 0;
  return static_cast<std::size_t>(here - low);
}

hv::Status check_stack_room(std::size_t margin) {
  std::size_t room = stack_room();
  if (room >= margin) return hv::Status::Ok();
  return hv::make_error(hv::Code::ResourceExhausted,
                        "stack exhausted: " + std::to_string(room) + " bytes left, " +
                            std::to_string(margin) + " needed");
}

StackRoomScope::StackRoomScope(const void* low) : saved_low_(t_fiber_low) {
  t_fiber_low = static_cast<const char*>(low);
}

StackRoomScope::~StackRoomScope() { t_fiber_low = saved_low_; }

}  // namespace morvenal::base
