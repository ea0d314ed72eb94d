/*
 * Seeds, advances, serializes and restores four kinds of 64-bit generator held in one Rng value.
 * `new_with_hint` or `unmarshal_with_hint` sets `hint_` and the state words in `s_`; `uint64` and
 * `fill` then dispatch on `hint_` to a step function that updates `s_` in place, and `marshal`
 * writes back the first `state_words(hint_)` words. Philox is counter based: `s_[2]` counts draws,
 * and one computed output block is cached in `block_`, valid for the block number held in `s_[3]`.
 */
#include "hv/rng.h"

#include <bit>
#include <cstring>

#include "base/hv_error.h"

namespace morvenal::hv {

namespace {

// Multiplies `lo` in the seed mix and spaces the SplitMix64 inputs of successive state words.
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
// Marks that no Philox block is held. A real block number is n / 4, at most 2^62 - 1, so it never
// equals all ones, and the first draw always computes a block.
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

// With inputs c + (k + 1) * kGolden for k = 0, 1, ..., this gives the seeded state words.
uint64_t splitmix_mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The enum is open, so a hint cast from any number can reach here; only 1..4 pass.
bool valid_hint(RngHint hint) {
  auto n = static_cast<int32_t>(hint);
  return n >= 1 && n <= 4;
}

// The number of words each kind keeps in `s_` and writes in `marshal`; the default of 2 serves
// both PCG-DXSM and Xoroshiro128++.
size_t state_words(RngHint hint) {
  switch (hint) {
    case RngHint::Xoshiro256pp: return 4;
    case RngHint::Philox4x64: return 3;
    default: return 2;
  }
}

// Big-endian: the bytes 01 02 .. 08 give 0x0102030405060708. Eight readable bytes are required.
uint64_t load_be64(const uint8_t* p) {
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
  return w;
}

constexpr std::string_view kPcgTag = "pcg:";

// Only a 20-byte input can be the tag plus 16 state bytes; any other length counts as untagged,
// even if it starts with "pcg:".
bool has_pcg_tag(std::span<const uint8_t> bytes) {
  return bytes.size() == 20 && std::memcmp(bytes.data(), kPcgTag.data(), kPcgTag.size()) == 0;
}

// One Philox4x64-10 block in place: `ctr` becomes the output of counter `ctr` under `key`.
inline void philox_block(std::array<uint64_t, 4>& ctr, std::array<uint64_t, 2> key) {
  // The key advances by the Weyl increments before every round but the first, so the ten rounds
  // use key, key + W, ..., key + 9W.
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      key[0] += kPhiloxW0;
      key[1] += kPhiloxW1;
    }
    const unsigned __int128 p0 = static_cast<unsigned __int128>(kPhiloxM0) * ctr[0];
    const unsigned __int128 p1 = static_cast<unsigned __int128>(kPhiloxM1) * ctr[2];
    const uint64_t hi0 = static_cast<uint64_t>(p0 >> 64), lo0 = static_cast<uint64_t>(p0);
    const uint64_t hi1 = static_cast<uint64_t>(p1 >> 64), lo1 = static_cast<uint64_t>(p1);
    // Words 0 and 2 are multiplied; the high halves, xored with the other two words and the round
    // key, become new words 0 and 2, and the low halves become words 3 and 1.
    ctr = {hi1 ^ ctr[1] ^ key[0], lo1, hi0 ^ ctr[3] ^ key[1], lo0};
  }
}

// Philox blocks of L consecutive counters (first, 0, 0, 0) .. (first + L - 1, 0, 0, 0) under one
// key, computed side by side so that their multiplications overlap.
template <int L>
inline void philox_blocks(uint64_t first, std::array<uint64_t, 2> key, uint64_t* out) {
  // The rounds are the same as in `philox_block`, run lane by lane; lane l's block lands in
  // out[4l..4l+3].
  uint64_t c[L][4];
  for (int l = 0; l < L; ++l) {
    c[l][0] = first + static_cast<uint64_t>(l);
    c[l][1] = c[l][2] = c[l][3] = 0;
  }
#pragma GCC unroll 10
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      key[0] += kPhiloxW0;
      key[1] += kPhiloxW1;
    }
#pragma GCC unroll 8
    for (int l = 0; l < L; ++l) {
      const unsigned __int128 p0 = static_cast<unsigned __int128>(kPhiloxM0) * c[l][0];
      const unsigned __int128 p1 = static_cast<unsigned __int128>(kPhiloxM1) * c[l][2];
      const uint64_t hi0 = static_cast<uint64_t>(p0 >> 64), lo0 = static_cast<uint64_t>(p0);
      const uint64_t hi1 = static_cast<uint64_t>(p1 >> 64), lo1 = static_cast<uint64_t>(p1);
      const uint64_t n0 = hi1 ^ c[l][1] ^ key[0], n2 = hi0 ^ c[l][3] ^ key[1];
      c[l][0] = n0;
      c[l][1] = lo1;
      c[l][2] = n2;
      c[l][3] = lo0;
    }
  }
  for (int l = 0; l < L; ++l)
    for (int k = 0; k < 4; ++k) out[4 * l + k] = c[l][k];
}

// The published "++" steps and the PCG 128-bit step with DXSM output, on the state words.
inline uint64_t xoshiro256pp_step(std::array<uint64_t, 4>& s) {
  const uint64_t result = std::rotl(s[0] + s[3], 23) + s[0];
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = std::rotl(s[3], 45);
  return result;
}

inline uint64_t xoroshiro128pp_step(std::array<uint64_t, 4>& s) {
  const uint64_t s0 = s[0];
  uint64_t s1 = s[1];
  const uint64_t result = std::rotl(s0 + s1, 17) + s0;
  s1 ^= s0;
  s[0] = std::rotl(s0, 49) ^ s1 ^ (s1 << 21);
  s[1] = std::rotl(s1, 28);
  return result;
}

inline uint64_t pcg_dxsm_step(std::array<uint64_t, 4>& s) {
  // The state is s[0] high and s[1] low; it advances before the output is taken from the new
  // value.
  unsigned __int128 state = (static_cast<unsigned __int128>(s[0]) << 64) | s[1];
  state = state * kPcgMul + kPcgInc;
  s[0] = static_cast<uint64_t>(state >> 64);
  s[1] = static_cast<uint64_t>(state);
  uint64_t h = s[0];
  h ^= h >> 32;
  h *= kDxsmMul;
  h ^= h >> 48;
  h *= (s[1] | 1);
  return h;
}

template <typename Step>
void fill_with(std::array<uint64_t, 4>& s, std::span<uint64_t> out, Step step) {
  // The step runs on a copy, and the state is written back once after all words are drawn.
  std::array<uint64_t, 4> local = s;  // kept in registers across the loop
  for (uint64_t& w : out) w = step(local);
  s = local;
}

}  // namespace

// Falls back to the decimal number when the wire enum has no name for the value.
std::string rng_hint_name(RngHint hint) {
  const auto n = static_cast<int32_t>(hint);
  if (auto name = proto::rng_hint_debug_name(n)) return std::string(*name);
  return std::to_string(n);
}

std::optional<RngHint> rng_hint_from_i32_valid(int64_t n) {
  if (n < 1 || n > 4) return std::nullopt;
  return static_cast<RngHint>(n);
}

std::array<uint64_t, 4> philox4x64_10(std::array<uint64_t, 4> ctr, std::array<uint64_t, 2> key) {
  philox_block(ctr, key);
  return ctr;
}

Rng Rng::new_with_hint(RngHint hint, uint64_t hi, uint64_t lo) {
  if (!valid_hint(hint)) stop("unknown RNG hint");
  Rng rng;
  rng.hint_ = hint;
  switch (hint) {
    case RngHint::Xoshiro256pp:
    case RngHint::Xoroshiro128pp: {
      // Both words are mixed into one SplitMix64 input, and the kind takes state_words(hint)
      // outputs from it: 4 for Xoshiro and 2 for Xoroshiro.
      const uint64_t c = hi ^ (lo * kGolden);
      for (size_t k = 0; k < state_words(hint); ++k) rng.s_[k] = splitmix_mix(c + (k + 1) * kGolden);
      break;
    }
    case RngHint::PcgDxsm:
      rng.s_ = {hi, lo, 0, 0};
      break;
    case RngHint::Philox4x64:
      // Key (hi, lo), draw count 0 and no held block.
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
  // An explicit hint only checks the length. Any other hint picks the kind by length, and 16 bytes
  // pick PCG, not Xoroshiro.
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
  // The tag is dropped before loading, so a tagged and an untagged PCG state restore the same
  // words.
  if (has_pcg_tag(bytes)) bytes = bytes.subspan(kPcgTag.size());
  Rng rng;
  rng.hint_ = kind;
  for (size_t k = 0; k < state_words(kind); ++k) rng.s_[k] = load_be64(bytes.data() + 8 * k);
  // `block_` starts zeroed and holds no computed block, so the tag is reset and the next draw
  // recomputes block n / 4.
  if (kind == RngHint::Philox4x64) rng.s_[3] = kNoBlock;
  return rng;
}

std::vector<uint8_t> Rng::marshal() const {
  // Philox writes k0, k1 and n only; neither the cached block nor its number is saved.
  const size_t words = state_words(hint_);
  std::vector<uint8_t> out(8 * words);
  for (size_t k = 0; k < words; ++k) {
    for (int i = 0; i < 8; ++i) out[8 * k + i] = static_cast<uint8_t>(s_[k] >> (56 - 8 * i));
  }
  return out;
}

uint64_t Rng::philox_next() {
  const uint64_t n = s_[2];
  // Draw n is word n % 4 of block n / 4: n = 6 reads word 2 of block 1, and that block is computed
  // only if it is not already held.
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
    case RngHint::Xoshiro256pp: return xoshiro256pp_step(s_);
    case RngHint::Xoroshiro128pp: return xoroshiro128pp_step(s_);
    case RngHint::PcgDxsm: return pcg_dxsm_step(s_);
    case RngHint::Philox4x64: return philox_next();
    default: break;
  }
  stop("unknown RNG hint");
}

void Rng::fill(std::span<uint64_t> out) {
  switch (hint_) {
    case RngHint::Xoshiro256pp: return fill_with(s_, out, xoshiro256pp_step);
    case RngHint::Xoroshiro128pp: return fill_with(s_, out, xoroshiro128pp_step);
    case RngHint::PcgDxsm: return fill_with(s_, out, pcg_dxsm_step);
    case RngHint::Philox4x64: break;
    default: stop("unknown RNG hint");
  }
  // Philox: single draws up to a block boundary, then whole blocks straight into `out`.
  size_t i = 0;
  while (i < out.size() && s_[2] % 4 != 0) out[i++] = philox_next();
  // After the single draws, n is a multiple of 4. Four-lane batches of 16 words run while at least
  // 20 words remain, then whole blocks that update the held block, then single draws. For example,
  // n = 2 and 30 words give 2 singles, one batch and three blocks. Batches leave `s_[3]` and
  // `block_` as they were, and that pair stays consistent because a block depends only on its
  // number and the key.
  constexpr int kLanes = 4;
  while (out.size() - i >= 4 * kLanes + 4) {
    philox_blocks<kLanes>(s_[2] / 4, {s_[0], s_[1]}, out.data() + i);
    s_[2] += 4 * kLanes;
    i += 4 * kLanes;
  }
  while (out.size() - i >= 4) {
    const uint64_t block = s_[2] / 4;
    std::array<uint64_t, 4> ctr = {block, 0, 0, 0};
    philox_block(ctr, {s_[0], s_[1]});
    for (int k = 0; k < 4; ++k) out[i + k] = ctr[k];
    block_ = ctr;
    s_[3] = block;
    s_[2] += 4;
    i += 4;
  }
  while (i < out.size()) out[i++] = philox_next();
}

}  // namespace morvenal::hv
