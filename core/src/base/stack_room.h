// How much stack the running code has left, on a thread's own stack or on a fiber's.
//
// Deeply nested work (selections over nested selectors, composite walks) checks the room left
// before going one level deeper, so that it fails with an error instead of running past the end
// of a small stack. A fiber announces its stack while it runs (StackRoomScope); elsewhere the
// calling thread's own stack bounds are used.
#pragma once

#include <cstddef>

#include "base/hv_error.h"

namespace morvenal::base {

// Bytes left between the caller's frame and the low end of the stack it runs on.
std::size_t stack_room();

// Ok while at least `margin` bytes remain; ResourceExhausted "stack exhausted: ..." otherwise.
hv::Status check_stack_room(std::size_t margin);

// While alive, stack_room() on this thread measures against the stack whose low end is `low`:
// the stack a fiber switches to. Scopes nest and restore the previous stack when they end.
class StackRoomScope {
 public:
  explicit StackRoomScope(const void* low);
  ~StackRoomScope();
  StackRoomScope(const StackRoomScope&) = delete;
  StackRoomScope& operator=(const StackRoomScope&) = delete;

 private:
  const char* saved_low_;
};

}  // namespace morvenal::base
