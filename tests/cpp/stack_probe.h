// Measures how much of a stack a piece of work touches: for checks that a deep recursion fits the
// stack it will run on (a lazy-iteration coroutine's 512 KiB, for instance).
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>

namespace morvenal::testing {

// Runs `work` on a new thread whose stack of `stack_size` bytes was filled with a pattern, and
// returns how many bytes of it the thread touched (thread bookkeeping at the stack's top included).
inline size_t stack_bytes_used(size_t stack_size, const std::function<void()>& work) {
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) {
    ADD_FAILURE() << "mmap of the probe stack failed";
    return stack_size;
  }
  std::memset(stack, 0xA5, stack_size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, stack_size);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)) == 0;
  EXPECT_TRUE(started);
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const auto* bytes = static_cast<const unsigned char*>(stack);
  size_t untouched = 0;
  while (untouched < stack_size && bytes[untouched] == 0xA5) ++untouched;
  munmap(stack, stack_size);
  return stack_size - untouched;
}

}  // namespace morvenal::testing
