// Process-wide settings taken from the environment, and the wall clock as a seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/hv_error.h"
#include "hv/rng.h"

namespace morvenal::hv {

namespace env {

// The process default generator kind, decided on the first call and never changed afterwards
// (thread-safe; concurrent first callers all see the same kind). From "MORVENAL_RNG", fully
// Unicode lower-cased and compared exactly: "xoshiro++" -> Xoshiro256pp, "pcg" -> PcgDxsm,
// "xoroshiro++" -> Xoroshiro128pp; unset, not valid UTF-8, or anything else -> Philox4x64.
RngHint flag_rng();

// The kind a value of "MORVENAL_RNG" selects (nothing: the variable is unset). Pure.
RngHint rng_from_setting(std::optional<std::string_view> value);

}  // namespace env

// The wall-clock time as nanoseconds since the Unix epoch (seconds * 1e9 + nanoseconds,
// wrapping). A clock set before the epoch is refused with InvalidArgument.
Result<uint64_t> curr_time_as_seed();
// The same rule for a given time (tv_sec, tv_nsec as the system clock reports them).
Result<uint64_t> time_as_seed(int64_t seconds, int64_t nanoseconds);

}  // namespace morvenal::hv
