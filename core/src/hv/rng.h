// Deterministic random generators. All randomness of the library is reproducible: a generator
// is seeded from two 64-bit words (in practice a Seed128: domain id high, pod seed low), and the
// vectors, shuffles and rosters drawn from it are part of the persistent meaning of stored data.
//
// Four kinds, each the published algorithm; what this library adds is fixed here and must not
// change:
//   - seeding: c = hi ^ (lo * 0x9E3779B97F4A7C15); SplitMix64 from state c gives the words of
//     Xoshiro256++ (4) and Xoroshiro128++ (2); PCG-DXSM takes state = hi:lo unmixed;
//     Philox4x64-10 takes key = (hi, lo) and starts at draw 0;
//   - PCG-DXSM: advance the 128-bit LCG first, then output DXSM of the new state;
//   - Philox4x64-10: draw n is word n % 4 of the block of counter (n / 4, 0, 0, 0);
//   - state bytes (`marshal`): every word big-endian; Xoshiro s0..s3 (32 bytes), PCG hi, lo
//     (16 bytes), Philox k0, k1, n (24 bytes), Xoroshiro s0, s1 (16 bytes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/enums.h"

namespace morvenal::hv {

// The wire enum `GlobalEnv.RngHint`. Enums are open: a value read from outside may hold any
// number; only 1..4 name a generator.
using proto::RngHint;

// The text name of a hint ("Philox4x64"), or the signed decimal number for an unlisted value.
std::string rng_hint_name(RngHint hint);

// The hint for n in 1..4, otherwise nothing: the validation step for hints from outside.
std::optional<RngHint> rng_hint_from_i32_valid(int64_t n);

// One generator of one of the four kinds. A plain owned value; drawing changes it in place.
class Rng {
 public:
  // Seeds a generator of the given kind. Hint 0 (or any value outside 1..4) is a programming
  // error that stops with "unknown RNG hint".
  static Rng new_with_hint(RngHint hint, uint64_t hi, uint64_t lo);

  // Restores a generator from the bytes `marshal` wrote. Never stops; wrong lengths give nothing.
  //   hint 1: 32 bytes; hint 2: 16 bytes, or 20 bytes "pcg:" + 16; hint 3: 24 bytes; hint 4:
  //   16 bytes; any other hint: the kind from the length (16 or "pcg:"+16 -> PCG-DXSM,
  //   24 -> Philox4x64, 32 -> Xoshiro256++).
  // A restored Philox holds no block: its next draw recomputes the block of counter n / 4.
  static std::optional<Rng> unmarshal_with_hint(RngHint hint, std::span<const uint8_t> bytes);
  static std::optional<Rng> unmarshal_with_hint(RngHint hint, std::string_view bytes);

  // The next 64-bit word.
  uint64_t uint64();
  // The next out.size() words, in order: the same words and the same final state as that many
  // calls of `uint64`.
  void fill(std::span<uint64_t> out);

  // The state as bytes, every word big-endian (see the file comment for the layouts).
  std::vector<uint8_t> marshal() const;

  // The kind of this generator (1..4).
  RngHint hint() const { return hint_; }

 private:
  Rng() = default;
  uint64_t philox_next();

  RngHint hint_ = RngHint::RngUnknown;
  // Xoshiro256++: s[0..3]; Xoroshiro128++: s[0..1]; PCG-DXSM: s[0] = hi, s[1] = lo;
  // Philox4x64: s[0] = k0, s[1] = k1, s[2] = n (words drawn so far), s[3] = held block number
  // (all ones: none), `block` = the held output block.
  std::array<uint64_t, 4> s_{};
  std::array<uint64_t, 4> block_{};
};

// Philox4x64 with 10 rounds: the output block of one counter under one key.
std::array<uint64_t, 4> philox4x64_10(std::array<uint64_t, 4> counter, std::array<uint64_t, 2> key);

}  // namespace morvenal::hv
