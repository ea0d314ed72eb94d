// The wall clock of the stores and the expiry and session rules built on it.
#pragma once

#include <cstdint>
#include <optional>

namespace morvenal::memory {

// Now, in microseconds since the Unix epoch: whole seconds × 1,000,000 plus the sub-second
// nanoseconds / 1000. A wall clock set before the epoch reads as 0; it never stops the process.
int64_t now_micros();

// A cell is expired when 0 < expiration < now; an expiration equal to now is still live.
constexpr bool is_expired(int64_t expiration, int64_t now) { return expiration > 0 && expiration < now; }

// The same test against the wall clock; the clock is read only for a positive expiration.
inline bool is_expired(int64_t expiration) { return expiration > 0 && expiration < now_micros(); }

// The wall clock, read once and only when a cell with a positive expiration asks for it: a scan
// keeps one for its whole walk, so every cell it meets is judged against the same now.
class LazyNow {
 public:
  bool expired(int64_t expiration) {
    if (expiration <= 0) return false;
    if (now_ < 0) now_ = now_micros();
    return is_expired(expiration, now_);
  }

 private:
  int64_t now_ = -1;
};

// Now plus the given number of whole seconds, in microseconds.
int64_t micros_after_seconds(int64_t seconds);

// The session rule of mutable views: a cell staged with expiration exactly 0 in a view whose
// session s is at least 1 expires s seconds from now; any other cell keeps its expiration.
int64_t apply_session(std::optional<int32_t> session, int64_t expiration);

}  // namespace morvenal::memory
