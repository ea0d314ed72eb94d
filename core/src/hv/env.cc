/*
 * Picks the process default random generator kind from the MORVENAL_RNG environment variable, and
 * turns the wall clock into a 64-bit seed. rng_from_setting is the pure mapping from a value to a
 * kind. flag_rng reads the variable once and keeps the answer in a function-local static, so later
 * changes to the environment are never seen. curr_time_as_seed passes each live clock reading
 * through time_as_seed, so a live reading and a given time follow one rule.
 */
#include "hv/env.h"

#include <unicode/ustring.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/unicode_case.h"

namespace morvenal::hv {

namespace env {

namespace {

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  // With a null destination and capacity 0, ICU only measures the input. Well-formed input reports
  // U_BUFFER_OVERFLOW_ERROR (no room), or a success or warning status when there is nothing to
  // write. Malformed input reports a real error.
  u_strFromUTF8(nullptr, 0, &needed, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

}  // namespace

RngHint rng_from_setting(std::optional<std::string_view> value) {
  if (!value || !valid_utf8(*value)) return RngHint::Philox4x64;
  // Lower-casing first makes "PCG" and "Xoshiro++" select the same kinds as their lower-case
  // forms.
  const std::string v = lower_case(*value);
  if (v == "xoshiro++") return RngHint::Xoshiro256pp;
  if (v == "pcg") return RngHint::PcgDxsm;
  if (v == "xoroshiro++") return RngHint::Xoroshiro128pp;
  return RngHint::Philox4x64;
}

RngHint flag_rng() {
  // A function-local static is initialised exactly once; concurrent first callers wait for it.
  static const RngHint kind = [] {
    const char* value = std::getenv("MORVENAL_RNG");
    return rng_from_setting(value ? std::optional<std::string_view>(value) : std::nullopt);
  }();
  return kind;
}

}  // namespace env

Result<uint64_t> time_as_seed(int64_t seconds, int64_t nanoseconds) {
  if (seconds < 0 || nanoseconds < 0) {
    return HvError(Code::InvalidArgument, "system clock is set before the Unix epoch");
  }
  // Example: 2 seconds and 500 nanoseconds give 2,000,000,500. The arithmetic is unsigned, so an
  // overflow wraps instead of failing.
  return static_cast<uint64_t>(seconds) * 1'000'000'000ULL + static_cast<uint64_t>(nanoseconds);
}

Result<uint64_t> curr_time_as_seed() {
  timespec ts{};
  // CLOCK_REALTIME is wall time and can be set backwards, so successive seeds are not guaranteed
  // to increase.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    return HvError(Code::Internal, "cannot read the system clock");
  }
  return time_as_seed(static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec));
}

}  // namespace morvenal::hv
