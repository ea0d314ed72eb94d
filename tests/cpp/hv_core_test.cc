/*
 * Tests the aligned, shareable byte storage for offsets and the HvCore values built on it, looping
 * over five models. Storage is checked for alignment, a zero tail past its logical end, sharing
 * between plain copies but not deep copies, and reuse of released blocks that start with zero
 * padding and no cached hash. HvCore tests cover the collapse of all-zero or empty offsets to the
 * identity, the lazily computed stable hash that copies share, also across threads, and powers
 * whose exponent wraps to 32 bits while the offsets act modulo the segment size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <limits>
#include <random>
#include <vector>

#include "hv/bit_ops.h"
#include "base/hash.h"
#include "hv/hv_core.h"
#include "hv/operators.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

// The models every loop below runs over; Model::Unknown is left out here and is checked on its own
// where a test needs it.
const Model kModels[] = {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit, Model::Model256m14bit,
                         Model::Model4g16bit};

// Draws offsets with the Philox4x64 generator for the given seed and copies them into aligned
// packed storage, so different seeds give different offsets of the model's full length.
PackedOffsets random_offsets(Model model, uint64_t seed) {
  auto bytes = sparse_op::random_offsets(model, RngHint::Philox4x64, 7, seed);
  return PackedOffsets::copy_of(std::span<const uint8_t>(bytes));
}

TEST(PackedOffsets, AlignedWithZeroedTailAndSharedCopies) {
  // Sizes from one byte upward, both odd and even, so alignment and the zero tail are checked
  // whatever the remainder of the logical length.
  for (size_t size : {size_t{1}, size_t{63}, size_t{64}, size_t{256}, size_t{1280}}) {
    std::vector<uint8_t> src(size, 0xab);
    PackedOffsets p = PackedOffsets::copy_of(std::span<const uint8_t>(src));
    ASSERT_EQ(p.size(), size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.data()) % kOffsetsAlignment, 0u);
    // At least one whole zero word past the logical end.
    for (size_t i = 0; i < kOffsetsAlignment; ++i) EXPECT_EQ(p.data()[size + i], 0) << size << "+" << i;
    // A plain copy must point at the same block, while deep_copy must allocate its own block that
    // still compares equal byte for byte.
    PackedOffsets copy = p;
    EXPECT_TRUE(copy.shares_storage_with(p));
    PackedOffsets deep = p.deep_copy();
    EXPECT_FALSE(deep.shares_storage_with(p));
    EXPECT_EQ(deep, p);
  }
  // An empty span yields empty offsets instead of a zero-length allocation being treated as data.
  EXPECT_TRUE(PackedOffsets::copy_of(std::span<const uint8_t>()).empty());
}

// Each model's identity hash is the hash of offsets_total_byte zero bytes; the lengths differ by
// model, so the test also expects no two models to share a hash.
TEST(HvCore, IdentityHashesAreTheHashOfZeroBytes) {
  std::vector<uint64_t> seen;
  for (Model m : kModels) {
    std::vector<uint8_t> zeros(offsets_total_byte(m), 0);
    EXPECT_EQ(identity_hash(m), hash::hash64_from_bytes(zeros));
    for (uint64_t h : seen) EXPECT_NE(h, identity_hash(m));
    seen.push_back(identity_hash(m));
  }
  EXPECT_THROW(identity_hash(Model::Unknown), InternalError);
}

TEST(HvCore, IdentityCollapse) {
  const Domain d = Domain::from_name("dom");
  const Pod p = Pod::from_word("pod");
  for (Model m : kModels) {
    std::vector<uint8_t> zeros(offsets_total_byte(m), 0);
    struct Case {
      const char* what;
      PackedOffsets offsets;
    } cases[] = {
        {"all-zero offsets", PackedOffsets::copy_of(std::span<const uint8_t>(zeros))},
        {"empty offsets", PackedOffsets{}},
    };
    for (auto& c : cases) {
      // Both full-length zeros and default empty offsets collapse to the identity: the requested
      // exponent 7 is dropped to 1, but domain and pod are kept.
      HvCore core = HvCore::make(m, d, p, 7, c.offsets);
      EXPECT_TRUE(core.is_identity()) << c.what;
      EXPECT_EQ(core.exponent(), 1) << c.what;
      EXPECT_EQ(core.stable_hash(), identity_hash(m)) << c.what;
      EXPECT_EQ(core.domain(), d);
      EXPECT_EQ(core.pod(), p);
    }
    // Non-identity offsets keep exponent 7, and their stable hash is the plain hash of their
    // bytes.
    HvCore random = HvCore::make(m, d, p, 7, random_offsets(m, 1));
    EXPECT_FALSE(random.is_identity());
    EXPECT_EQ(random.exponent(), 7);
    EXPECT_EQ(random.stable_hash(), hash::hash64_from_bytes(random.offsets().bytes()));
  }
}

// Stable hashes wait for their first request and are then shared by every copy; they are always
// the XXH64 of the offsets, and only the model's full length of zero bytes is the identity.
TEST(HvCore, StableHashIsLazyAndShared) {
  const Domain d = Domain::from_name("dom");
  for (Model m : kModels) {
    const HvCore x = HvCore::make(m, d, Pod{}, 1, random_offsets(m, 2));
    const HvCore y = HvCore::make(m, d, Pod{}, 1, random_offsets(m, 3));
    const HvCore cores[] = {x, y};
    const HvCore bound = operators::bind(d, Pod::from_word("b"), cores).value();
    // A freshly bound core has not hashed its offsets yet.
    EXPECT_FALSE(bound.offsets().hash_known());
    const HvCore copy = bound;
    const uint64_t want = hash::hash64_from_bytes(bound.offsets().bytes());
    // Hashing through the copy fills the cache that the original sees, because both hold the same
    // storage.
    EXPECT_EQ(copy.stable_hash(), want);
    EXPECT_TRUE(bound.offsets().hash_known());
    EXPECT_EQ(bound.stable_hash(), want);
    // The identity written by a bind is recognised without a hash.
    const HvCore minus_x = x.power(-1);
    const HvCore inverse_pair[] = {x, minus_x};
    const HvCore id = operators::bind(d, Pod{}, inverse_pair).value();
    EXPECT_TRUE(id.is_identity());
    EXPECT_EQ(id.stable_hash(), identity_hash(m));
    // Zero bytes of another length stay a (malformed) non-identity core, as their hash says.
    const std::vector<uint8_t> short_zeros(offsets_total_byte(m) - 1, 0);
    const HvCore odd = HvCore::make(m, d, Pod{}, 3, PackedOffsets::copy_of(std::span<const uint8_t>(short_zeros)));
    EXPECT_FALSE(odd.is_identity());
    EXPECT_EQ(odd.stable_hash(), hash::hash64_from_bytes(short_zeros));
  }
}

// Released storage is reused for later offsets of the same size, on any thread: a reused block
// starts with zero padding and no cached hash.
TEST(PackedOffsets, ReusedStorageStartsAfresh) {
  for (Model m : kModels) {
    const size_t size = offsets_total_byte(m);
    // The lambda drops p at its closing brace, releasing a block of this size for later reuse.
    const uint64_t first_hash = [&] {
      PackedOffsets p = random_offsets(m, 5);
      return p.hash();
    }();
    std::thread([&] {
      // Released on another thread than the one that made it, which then ends.
      PackedOffsets p = random_offsets(m, 6);
      EXPECT_NE(p.hash(), first_hash);
    }).join();
    // Eight rounds ask for the same size again, so released blocks come back; every round must
    // start with no cached hash.
    for (int round = 0; round < 8; ++round) {
      OffsetsBuffer b = OffsetsBuffer::uninitialized(size);
      // Filling with 0xff makes any padding byte left nonzero by a previous user, or overwritten
      // here, show up in the tail check below.
      std::memset(b.data(), 0xff, size);
      PackedOffsets p = std::move(b).freeze();
      EXPECT_FALSE(p.hash_known());
      std::vector<uint8_t> ones(size, 0xff);
      EXPECT_EQ(p.hash(), hash::hash64_from_bytes(ones));
      for (size_t i = 0; i < kOffsetsAlignment; ++i) ASSERT_EQ(p.data()[size + i], 0) << size << "+" << i;
      // zeroed must clear the padding as well as the logical bytes.
      OffsetsBuffer z = OffsetsBuffer::zeroed(size);
      EXPECT_TRUE(std::all_of(z.data(), z.data() + size + kOffsetsAlignment, [](uint8_t x) { return x == 0; }));
    }
  }
}

// Threads that share a bound core ask its hash at once while binding, copying and dropping
// their own results (whose storage each thread reuses): every thread sees the hash of the bytes.
TEST(HvCore, LazyHashesAndReusedStorageAcrossThreads) {
  const Domain d = Domain::from_name("dom");
  for (Model m : kModels) {
    const HvCore x = HvCore::make(m, d, Pod{}, 1, random_offsets(m, 2));
    const HvCore y = HvCore::make(m, d, Pod{}, 1, random_offsets(m, 3));
    const HvCore cores[] = {x, y};
    for (int round = 0; round < 20; ++round) {
      // A new bound core each round, so its hash starts uncomputed and the six threads race to
      // fill it.
      const HvCore shared = operators::bind(d, Pod{}, cores).value();
      // The expected hash is taken from a vector copy of the bytes, not from the core's cache.
      const uint64_t want = hash::hash64_from_bytes(std::vector<uint8_t>(shared.offsets().bytes().begin(),
                                                                        shared.offsets().bytes().end()));
      std::vector<std::thread> threads;
      std::atomic<int> wrong{0};
      for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < 50; ++i) {
            const HvCore copy = shared;
            if (copy.stable_hash() != want) ++wrong;
            // Odd-numbered threads bind with x and even ones with y, so threads produce and
            // release results of two different contents.
            const HvCore pair[] = {copy, t % 2 ? x : y};
            const HvCore own = operators::bind(d, Pod{}, pair).value();
            if (own.stable_hash() != hash::hash64_from_bytes(std::vector<uint8_t>(own.offsets().bytes().begin(),
                                                                                   own.offsets().bytes().end()))) {
              ++wrong;
            }
          }
        });
      }
      for (std::thread& t : threads) t.join();
      EXPECT_EQ(wrong.load(), 0);
      // After the race the cached hash must still be the one computed from the bytes.
      EXPECT_EQ(shared.stable_hash(), want);
    }
  }
}

TEST(HvCore, PowerRules) {
  const Domain d = Domain::from_name("dom");
  const Pod p = Pod::from_word("pod");
  for (Model m : kModels) {
    const HvCore x = HvCore::make(m, d, p, 1, random_offsets(m, 2));
    // Made without offsets, so this is the identity core.
    const HvCore ident = HvCore::make(m, d, p, 1);
    // Exponents are taken modulo s on the offsets: x^s cancels to the identity, while x^(s+1)
    // keeps exponent s+1 yet has x's offsets.
    const int64_t s = segment_size(m);
    struct Case {
      const char* what;
      const HvCore& base;
      int64_t n;
      bool identity;
      int32_t exponent;
    } cases[] = {
        {"x^0", x, 0, true, 1},
        {"identity^5", ident, 5, true, 1},
        {"x^S", x, s, true, 1},
        {"x^2^32", x, int64_t{1} << 32, true, 1},
        {"x^-2^32", x, -(int64_t{1} << 32), true, 1},
        {"x^1", x, 1, false, 1},
        {"x^(S+1)", x, s + 1, false, static_cast<int32_t>(s + 1)},
        {"x^(2^32+3)", x, (int64_t{1} << 32) + 3, false, 3},
        {"x^min", x, std::numeric_limits<int64_t>::min() + 3, false, 3},
    };
    for (const auto& c : cases) {
      HvCore r = c.base.power(c.n);
      EXPECT_EQ(r.is_identity(), c.identity) << c.what << " model " << static_cast<int>(m);
      EXPECT_EQ(r.exponent(), c.exponent) << c.what;
      EXPECT_EQ(r.domain(), d);
      EXPECT_EQ(r.pod(), p);
      EXPECT_EQ(r.model(), m);
    }
    // S+1 and 2^32+3 act as 1 and 3 on the offsets.
    EXPECT_EQ(x.power(s + 1).offsets(), x.offsets());
    EXPECT_EQ(x.power((int64_t{1} << 32) + 3).offsets(), x.power(3).offsets());

    HvCore inv = x.power(-1);
    EXPECT_EQ(inv.exponent(), -1);
    // Samples every 97th segment; the inverse offset is (s - o) mod s, so offset 0 stays 0 rather
    // than becoming s.
    for (uint64_t seg = 0; seg < cardinality(m); seg += 97) {
      uint32_t o = bit_ops::get_offset(m, x.offsets().bytes(), seg);
      EXPECT_EQ(bit_ops::get_offset(m, inv.offsets().bytes(), seg), (s - o) % s);
    }
    // Inverting twice must restore exponent 1, the same offsets and the same hash.
    HvCore back = inv.power(-1);
    EXPECT_EQ(back.exponent(), 1);
    EXPECT_EQ(back.offsets(), x.offsets());
    EXPECT_EQ(back.stable_hash(), x.stable_hash());
  }
}

TEST(HvCore, ExponentProductsWrapWithoutOverflow) {
  const HvCore x = HvCore::make(Model::Model64k8bit, Domain{}, Pod{}, 1, random_offsets(Model::Model64k8bit, 3));
  const HvCore big = x.power(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(big.exponent(), std::numeric_limits<int32_t>::max());
  // INT32_MAX * 3 wraps to 2^31 - 3 ... in 32 bits: 0x7fffffff * 3 = 0x17ffffffd -> 0x7ffffffd.
  EXPECT_EQ(big.power(3).exponent(), 0x7ffffffd);
  // INT32_MIN times -1 wraps back to INT32_MIN instead of overflowing.
  EXPECT_EQ(wrapping_exponent_product(std::numeric_limits<int32_t>::min(), -1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(wrapping_exponent_product(-3, 2), -6);
  // 65536 * 65536 = 2^32, whose low 32 bits are 0.
  EXPECT_EQ(wrapping_exponent_product(65536, 65536), 0);
}

TEST(HvCore, CopiesShareOffsetsDeepCopiesDoNot) {
  const HvCore x = HvCore::make(Model::Model1m10bit, Domain{}, Pod{}, 1, random_offsets(Model::Model1m10bit, 4));
  // clone shares the offset block; clone_deep copies it, yet both compare and hash equal.
  EXPECT_TRUE(x.clone().offsets().shares_storage_with(x.offsets()));
  HvCore deep = x.clone_deep();
  EXPECT_FALSE(deep.offsets().shares_storage_with(x.offsets()));
  EXPECT_EQ(deep.offsets(), x.offsets());
  EXPECT_EQ(deep.stable_hash(), x.stable_hash());
}

}  // namespace
}  // namespace morvenal::hv
