#include "memory/clock.h"

#include <chrono>

namespace morvenal::memory {

int64_t now_micros() {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Whole seconds × 10^6 + sub-second nanoseconds / 1000 is ns / 1000 for a clock after the epoch.
  return ns < 0 ? 0 : ns / 1000;
}

int64_t micros_after_seconds(int64_t seconds) { return now_micros() + seconds * 1'000'000; }

int64_t apply_session(std::optional<int32_t> session, int64_t expiration) {
  if (expiration != 0 || !session || *session < 1) return expiration;
  return micros_after_seconds(*session);
}

}  // namespace morvenal::memory
