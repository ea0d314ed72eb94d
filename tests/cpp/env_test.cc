// The setting rule of the default generator kind and the wall clock as a seed. The once-per-
// process reading of "MORVENAL_RNG" itself is tested in subprocesses (tests/cpp/rng_env).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "hv/env.h"

namespace morvenal::hv {
namespace {

TEST(Env, SettingSelectsKind) {
  struct Case {
    std::optional<std::string> value;
    RngHint kind;
  };
  const Case cases[] = {
      {std::nullopt, RngHint::Philox4x64},
      {"", RngHint::Philox4x64},
      {"pcg", RngHint::PcgDxsm},
      {"PCG", RngHint::PcgDxsm},
      {"PcG", RngHint::PcgDxsm},
      {" pcg", RngHint::Philox4x64},
      {"pcg ", RngHint::Philox4x64},
      {"xoshiro++", RngHint::Xoshiro256pp},
      {"XOSHIRO++", RngHint::Xoshiro256pp},
      {"xoshiro", RngHint::Philox4x64},
      {"Xoroshiro++", RngHint::Xoroshiro128pp},
      {"xoroshiro", RngHint::Philox4x64},
      {"philox", RngHint::Philox4x64},
      {"\xff" "pcg", RngHint::Philox4x64},       // not valid UTF-8
      {"\xEF\xBC\xB0" "CG", RngHint::Philox4x64},  // fullwidth P lower-cases to fullwidth p
      {std::string("pcg\0", 4), RngHint::Philox4x64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(env::rng_from_setting(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt), c.kind)
        << (c.value ? *c.value : "(unset)");
  }
}

TEST(Env, FlagIsStableWithinTheProcess) { EXPECT_EQ(env::flag_rng(), env::flag_rng()); }

TEST(TimeSeed, Rule) {
  EXPECT_EQ(*time_as_seed(0, 0), 0u);
  EXPECT_EQ(*time_as_seed(1, 5), 1'000'000'005u);
  // Wrapping 64-bit arithmetic far in the future.
  const int64_t far = int64_t{1} << 62;
  EXPECT_EQ(*time_as_seed(far, 7), static_cast<uint64_t>(far) * 1'000'000'000ULL + 7);
  auto before_epoch = time_as_seed(-1, 999'999'999);
  ASSERT_FALSE(before_epoch.ok());
  EXPECT_EQ(before_epoch.error().code, Code::InvalidArgument);
}

TEST(TimeSeed, FollowsTheWallClock) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto seed = curr_time_as_seed();
  ASSERT_TRUE(seed.ok());
  const int64_t diff = static_cast<int64_t>(*seed) - now;
  EXPECT_LT(diff < 0 ? -diff : diff, int64_t{60} * 1'000'000'000);
}

}  // namespace
}  // namespace morvenal::hv
