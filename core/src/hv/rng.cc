#include "hv/rng.h"

#include <bit>
#include <cstring>

#include "hv/hv_error.h"

namespace morvenal::hv {

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kNoBlock = ~uint64_t{0};

// PCG 128-bit multiplier and increment.
constexpr unsigned __int128 kPcgMul =
    (static_cast<unsigned __int128>(0x2360ed051fc65da4ULL) << 64) | 0x4385df649fccf645ULL;
constexpr unsigned __int128 kPcgInc =
    (static_cast<unsigned __int128>(0x5851f42d4c957f2dULL) << 64) | 0x14057b7ef767814fULL;
constexpr uint64_t kDxsmMul = 0xda942042e4dd58b5ULL;

// Philox4x64 round multipliers and Weyl key increments.
constexpr uint64_t kPhiloxM0 = 0xD2E7470EE14C6C93ULL;
constexpr uint64_t kPhiloxM1 = 0xCA5A826395121157ULL;
constexpr uint64_t kPhiloxW0 = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kPhiloxW1 = 0xBB67AE8584CAA73BULL;

uint64_t splitmix_mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool valid_hint(RngHint hint) {
  auto n = static_cast<int32_t>(hint);
  return n >= 1 && n <= 4;
}

size_t state_words(RngHint hint) {
  switch (hint) {
    case RngHint::Xoshiro256pp: return 4;
    case RngHint::Philox4x64: return 3;
    default: return 2;
  }
}

uint64_t load_be64(const uint8_t* p) {
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
  return w;
}

constexpr std::string_view kPcgTag = "pcg:";

bool has_pcg_tag(std::span<const uint8_t> bytes) {
  return bytes.size() == 20 && std::memcmp(bytes.data(), kPcgTag.data(), kPcgTag.size()) == 0;
}

}  // namespace

std::string rng_hint_name(RngHint hint) {
  switch (hint) {
    case RngHint::RngUnknown: return "RngUnknown";
    case RngHint::Xoshiro256pp: return "Xoshiro256pp";
    case RngHint::PcgDxsm: return "PcgDxsm";
    case RngHint::Philox4x64: return "Philox4x64";
    case RngHint::Xoroshiro128pp: return "Xoroshiro128pp";
  }
  return std::to_string(static_cast<int32_t>(hint));
}

std::optional<RngHint> rng_hint_from_i32_valid(int64_t n) {
  if (n < 1 || n > 4) return std::nullopt;
  return static_cast<RngHint>(n);
}

std::array<uint64_t, 4> philox4x64_10(std::array<uint64_t, 4> ctr, std::array<uint64_t, 2> key) {
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      key[0] += kPhiloxW0;
      key[1] += kPhiloxW1;
    }
    const unsigned __int128 p0 = static_cast<unsigned __int128>(kPhiloxM0) * ctr[0];
    const unsigned __int128 p1 = static_cast<unsigned __int128>(kPhiloxM1) * ctr[2];
    const uint64_t hi0 = static_cast<uint64_t>(p0 >> 64), lo0 = static_cast<uint64_t>(p0);
    const uint64_t hi1 = static_cast<uint64_t>(p1 >> 64), lo1 = static_cast<uint64_t>(p1);
    ctr = {hi1 ^ ctr[1] ^ key[0], lo1, hi0 ^ ctr[3] ^ key[1], lo0};
  }
  return ctr;
}

Rng Rng::new_with_hint(RngHint hint, uint64_t hi, uint64_t lo) {
  if (!valid_hint(hint)) stop("unknown RNG hint");
  Rng rng;
  rng.hint_ = hint;
  switch (hint) {
    case RngHint::Xoshiro256pp:
    case RngHint::Xoroshiro128pp: {
      const uint64_t c = hi ^ (lo * kGolden);
      for (size_t k = 0; k < state_words(hint); ++k) rng.s_[k] = splitmix_mix(c + (k + 1) * kGolden);
      break;
    }
    case RngHint::PcgDxsm:
      rng.s_ = {hi, lo, 0, 0};
      break;
    case RngHint::Philox4x64:
      rng.s_ = {hi, lo, 0, kNoBlock};
      break;
    default:
      break;
  }
  return rng;
}

std::optional<Rng> Rng::unmarshal_with_hint(RngHint hint, std::string_view bytes) {
  return unmarshal_with_hint(
      hint, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Rng> Rng::unmarshal_with_hint(RngHint hint, std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  RngHint kind;
  switch (hint) {
    case RngHint::Xoshiro256pp:
      if (n != 32) return std::nullopt;
      kind = hint;
      break;
    case RngHint::PcgDxsm:
      if (n != 16 && !has_pcg_tag(bytes)) return std::nullopt;
      kind = hint;
      break;
    case RngHint::Philox4x64:
      if (n != 24) return std::nullopt;
      kind = hint;
      break;
    case RngHint::Xoroshiro128pp:
      if (n != 16) return std::nullopt;
      kind = hint;
      break;
    default:
      if (n == 16 || has_pcg_tag(bytes)) {
        kind = RngHint::PcgDxsm;
      } else if (n == 24) {
        kind = RngHint::Philox4x64;
      } else if (n == 32) {
        kind = RngHint::Xoshiro256pp;
      } else {
        return std::nullopt;
      }
  }
  if (has_pcg_tag(bytes)) bytes = bytes.subspan(kPcgTag.size());
  Rng rng;
  rng.hint_ = kind;
  for (size_t k = 0; k < state_words(kind); ++k) rng.s_[k] = load_be64(bytes.data() + 8 * k);
  if (kind == RngHint::Philox4x64) rng.s_[3] = kNoBlock;
  return rng;
}

std::vector<uint8_t> Rng::marshal() const {
  const size_t words = state_words(hint_);
  std::vector<uint8_t> out(8 * words);
  for (size_t k = 0; k < words; ++k) {
    for (int i = 0; i < 8; ++i) out[8 * k + i] = static_cast<uint8_t>(s_[k] >> (56 - 8 * i));
  }
  return out;
}

uint64_t Rng::philox_next() {
  const uint64_t n = s_[2];
  const uint64_t block = n / 4;
  if (block != s_[3]) {
    block_ = philox4x64_10({block, 0, 0, 0}, {s_[0], s_[1]});
    s_[3] = block;
  }
  s_[2] = n + 1;
  return block_[n % 4];
}

uint64_t Rng::uint64() {
  switch (hint_) {
    case RngHint::Xoshiro256pp: {
      const uint64_t result = std::rotl(s_[0] + s_[3], 23) + s_[0];
      const uint64_t t = s_[1] << 17;
      s_[2] ^= s_[0];
      s_[3] ^= s_[1];
      s_[1] ^= s_[2];
      s_[0] ^= s_[3];
      s_[2] ^= t;
      s_[3] = std::rotl(s_[3], 45);
      return result;
    }
    case RngHint::Xoroshiro128pp: {
      const uint64_t s0 = s_[0];
      uint64_t s1 = s_[1];
      const uint64_t result = std::rotl(s0 + s1, 17) + s0;
      s1 ^= s0;
      s_[0] = std::rotl(s0, 49) ^ s1 ^ (s1 << 21);
      s_[1] = std::rotl(s1, 28);
      return result;
    }
    case RngHint::PcgDxsm: {
      unsigned __int128 state = (static_cast<unsigned __int128>(s_[0]) << 64) | s_[1];
      state = state * kPcgMul + kPcgInc;
      s_[0] = static_cast<uint64_t>(state >> 64);
      s_[1] = static_cast<uint64_t>(state);
      uint64_t h = s_[0];
      h ^= h >> 32;
      h *= kDxsmMul;
      h ^= h >> 48;
      h *= (s_[1] | 1);
      return h;
    }
    case RngHint::Philox4x64:
      return philox_next();
    default:
      break;
  }
  stop("unknown RNG hint");
}

}  // namespace morvenal::hv
