// Learner pools: the worked values of the thresholds, the lifecycle, the choice of the member a
// write goes to, widening and saturation, releases, the metadata, and the invariants of a large
// pool written and read many times.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <cstring>
#include <random>
#include <set>

#include "hv/bind.h"
#include "hv/dart.h"
#include "hv/learner_pool.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"
#include "proto/codec.h"

namespace morvenal::hv {
namespace {

constexpr Model kM1 = Model::Model64k8bit;
constexpr const char* kNotInit = "pool not initialized: call init or hydrate first";

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

LearnerPool make_pool(uint32_t total, Model model = kM1, std::string domain = "pool") {
  return LearnerPool::make(model, Domain::from_name(domain), total, RngHint::Philox4x64, 1, 2).value();
}

std::vector<uint64_t> roster(const LearnerPool& pool) {
  Rng g = pool.roster_rng();
  std::vector<uint64_t> p(pool.total());
  for (auto& x : p) x = g.uint64();
  return p;
}

SparseSegmented raw(Model model, const std::vector<uint32_t>& offsets) {
  return SparseSegmented::from_offsets(model, offsets).value();
}

std::vector<uint32_t> offsets_of(const HyperBinary& v) { return SparseSegmented(v.core()).offsets_vec(); }

// A random raw vector.
SparseSegmented random_vec(std::mt19937_64& g, Model model = kM1) {
  std::vector<uint32_t> o(cardinality(model));
  for (auto& x : o) x = static_cast<uint32_t>(g() % segment_size(model));
  return raw(model, o);
}

// The address vector of member i.
HyperBinaryKind member_address(const LearnerPool& pool, uint64_t pod_seed) {
  return HyperBinaryKind(Sparkle::make(pool.model(), pool.member_domain(), Pod::from_seed(pod_seed)));
}

TEST(LearnerPoolThresholds, PoissonTails) {
  const auto& t = poisson_tails();
  EXPECT_EQ(t[0], 1.0);
  EXPECT_EQ(bits(t[1]), 0x3FE43A54E4E98864u);
  EXPECT_EQ(t[2], 0.26424111765711533);
  EXPECT_EQ(t[3], 0.08030139707139416);
  EXPECT_EQ(bits(t[18]), 0x3C7B85661FC07080u);
  EXPECT_EQ(bits(t[19]), 0xBC835CE0BEDB6D68u);
  for (int k : {30, 31, 32}) EXPECT_EQ(bits(t[k]), 0xBC853299672B93A1u) << k;
}

TEST(LearnerPoolThresholds, BaseTau) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {12, 3}, {13, 4}, {100, 5}, {1000, 6}, {10000, 7},
      {100000, 9}, {1000000, 10}, {4294967295u, 13},
  };
  for (const auto& [total, tau] : cases) {
    // The threshold needs no allocation of the roster, whatever the total.
    EXPECT_EQ(make_pool(total).base_tau(), tau) << total;
    // The same rule on the table directly, for every total.
    uint32_t k = 1;
    while (k <= 32 && !(poisson_tails()[k] * static_cast<double>(total) <= 1.0)) ++k;
    EXPECT_EQ(k, tau) << total;
  }
}

TEST(LearnerPoolThresholds, ExpectedAccessCircleSize) {
  struct Case {
    uint64_t total;
    uint32_t tau;
    uint64_t size;
  };
  const Case cases[] = {
      {1000, 6, 0}, {1000, 0, 1000}, {1000, 33, 0}, {1000000000, 12, 0}, {1000, 1, 632},
      {UINT64_MAX, 0, UINT64_MAX}, {UINT64_MAX, 100, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(expected_access_circle_size(c.total, c.tau), c.size) << c.total << " " << c.tau;
  for (uint32_t tau = 19; tau <= 32; ++tau) EXPECT_EQ(expected_access_circle_size(UINT64_MAX, tau), 0u) << tau;
}

TEST(LearnerPool, RefusesBeforeInitAndInitsOnce) {
  LearnerPool pool = make_pool(8);
  std::mt19937_64 g(1);
  const auto x = random_vec(g);
  EXPECT_FALSE(pool.initialized());
  EXPECT_EQ(pool.bundle(nullptr, x, 1).error(), HvError(Code::FailedPrecondition, kNotInit));
  EXPECT_EQ(pool.read(x).error(), HvError(Code::FailedPrecondition, kNotInit));
  EXPECT_EQ(pool.load().error(), HvError(Code::FailedPrecondition, kNotInit));
  ASSERT_TRUE(pool.init().ok());
  ASSERT_TRUE(pool.bundle(nullptr, x, 3).ok());
  EXPECT_EQ(pool.load().value(), 3u);
  ASSERT_TRUE(pool.init().ok());  // a second init keeps the members of the first
  EXPECT_EQ(pool.load().value(), 3u);
  // Members carry the member domain and the roster's pod seeds.
  const auto seeds = roster(pool);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(pool.members()[i]->domain(), pool.member_domain());
    EXPECT_EQ(pool.members()[i]->pod(), Pod::from_seed(seeds[i]));
  }
}

TEST(LearnerPool, EmptyPool) {
  LearnerPool pool = make_pool(0);
  EXPECT_EQ(pool.load().value(), 0u);  // no member to miss
  ASSERT_TRUE(pool.init().ok());
  std::mt19937_64 g(2);
  const auto x = random_vec(g);
  // No member to take a write: refused as saturated, with or without an address, any weight.
  const HvError saturated(Code::ResourceExhausted, "LearnerPool saturated: all 0 members full");
  EXPECT_EQ(pool.bundle(nullptr, x, 1).error(), saturated);
  EXPECT_EQ(pool.bundle(&x, x, 0).error(), saturated);
  EXPECT_EQ(pool.load().value(), 0u);
  auto read = pool.read(x);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->circle().empty());
  EXPECT_EQ(read->support(x).value(), 0u);
  auto it = read->member_iter();
  EXPECT_FALSE(it.next().value().has_value());
  EXPECT_EQ(pool.unique_estimated(), 0.0);
}

TEST(LearnerPool, WriteUnderItselfAndRelease) {
  LearnerPool pool = make_pool(100);
  ASSERT_TRUE(pool.init().ok());
  std::mt19937_64 g(3);
  const HyperBinaryKind x(random_vec(g));
  const HyperBinaryKind y(random_vec(g));
  ASSERT_TRUE(pool.bundle(nullptr, x, 1).ok());
  auto read = pool.read(x);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->circle().size(), 1u);
  EXPECT_EQ(read->support(x).value(), 255u);  // S - 1: the member holds x^-1 (x) x
  EXPECT_LT(read->support(y).value(), 16u);
  auto it = read->member_iter();
  auto first = it.next().value();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->first, 0u);
  EXPECT_TRUE(HyperBinaryKind::equal(first->second, x));
  EXPECT_FALSE(it.next().value().has_value());
}

TEST(LearnerPool, ModelRefusals) {
  LearnerPool pool = make_pool(4);
  ASSERT_TRUE(pool.init().ok());
  std::mt19937_64 g(4);
  const auto a1 = random_vec(g);
  const auto a2 = random_vec(g, Model::Model1m10bit);
  const HvError mismatch(Code::FailedPrecondition, "mismatched model");
  EXPECT_EQ(pool.bundle(nullptr, a2, 1).error(), mismatch);
  EXPECT_EQ(pool.bundle(&a1, a2, 1).error(), mismatch);
  EXPECT_EQ(pool.bundle(&a2, a1, 1).error(), mismatch);
  EXPECT_EQ(pool.read(a2).error(), mismatch);
  EXPECT_EQ(pool.load().value(), 0u);
  auto read = pool.read(a1);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->support(a2).error(), mismatch);
}

TEST(LearnerPool, RosterDoesNotDependOnThePoolSeed) {
  auto a = LearnerPool::make(kM1, Domain::from_name("d"), 16, RngHint::Xoshiro256pp, 1, 2).value();
  auto b = LearnerPool::make(kM1, Domain::from_name("d"), 16, RngHint::Xoshiro256pp, 7, 9).value();
  auto c = LearnerPool::make(kM1, Domain::from_name("d"), 16, RngHint::PcgDxsm, 1, 2).value();
  ASSERT_TRUE(a.init().ok() && b.init().ok() && c.init().ok());
  EXPECT_EQ(roster(a), roster(b));
  EXPECT_NE(roster(a), roster(c));
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(a.members()[i]->pod(), b.members()[i]->pod());
    EXPECT_EQ(member_address(a, roster(a)[i]).stable_hash(), member_address(b, roster(b)[i]).stable_hash());
  }
}

// An address sharing segments 0..127 with member i's address vector and 128..255 with member j's,
// so both are in its circle, i first.
SparseSegmented two_member_address(const LearnerPool& pool, uint32_t i, uint32_t j, uint32_t tweak) {
  const auto seeds = roster(pool);
  auto oi = offsets_of(member_address(pool, seeds[i]));
  auto oj = offsets_of(member_address(pool, seeds[j]));
  for (size_t s = 128; s < 256; ++s) oi[s] = oj[s];
  oi[127] = (oi[127] + tweak) % 256;  // changes the hash, keeps both members in the circle
  return raw(pool.model(), oi);
}

// The member whose age changed between two snapshots of the ages.
std::vector<uint32_t> changed(const std::vector<uint64_t>& before, const LearnerPool& pool) {
  std::vector<uint32_t> out;
  for (uint32_t m = 0; m < pool.total(); ++m) {
    if (pool.members()[m]->age() != before[m]) out.push_back(m);
  }
  return out;
}

std::vector<uint64_t> ages(const LearnerPool& pool) {
  std::vector<uint64_t> out;
  for (const auto& m : pool.members()) out.push_back(m->age());
  return out;
}

TEST(LearnerPool, WritesGoToTheLowestScoreOrIntoAStronglySupportingMember) {
  LearnerPool pool = make_pool(16);
  ASSERT_TRUE(pool.init().ok());
  const auto seeds = roster(pool);
  std::mt19937_64 g(5);
  const HyperBinaryKind x(random_vec(g));

  // Among untrained members, the lowest score (address hash XOR pod seed) takes the write.
  const auto a = two_member_address(pool, 3, 9, 0);
  auto before = ages(pool);
  ASSERT_TRUE(pool.bundle(&a, x, 1).ok());
  const uint64_t h = a.stable_hash();
  const uint32_t low = (h ^ seeds[3]) < (h ^ seeds[9]) ? 3 : 9;
  const uint32_t high = low == 3 ? 9 : 3;
  EXPECT_EQ(changed(before, pool), std::vector<uint32_t>{low});

  // An address over the same two members whose lowest score is the other member, with data making
  // the same Dart: the Dart's support in `low` is S - 1, so it goes there all the same.
  std::optional<SparseSegmented> b;
  for (uint32_t tweak = 1; tweak < 256 && !b; ++tweak) {
    auto cand = two_member_address(pool, 3, 9, tweak);
    const uint64_t hb = cand.stable_hash();
    if ((hb ^ seeds[high]) < (hb ^ seeds[low])) b = cand;
  }
  ASSERT_TRUE(b.has_value());
  const HvCore dart_core = compose_dart(Seed128::zero(), HyperBinaryKind(a), x, 1).core();
  const std::span<const uint8_t> ops[] = {b->core().offsets().bytes(), dart_core.offsets().bytes()};
  const auto y_bytes = operators::bind_raw(kM1, ops).value();
  const SparseSegmented y = SparseSegmented::make(kM1, Domain{}, Pod{}, PackedOffsets::copy_of(std::span<const uint8_t>(y_bytes))).value();
  before = ages(pool);
  ASSERT_TRUE(pool.bundle(&*b, y, 1).ok());
  EXPECT_EQ(changed(before, pool), std::vector<uint32_t>{low});
  EXPECT_EQ(pool.members()[low]->entries().size(), 1u);  // the same Dart: its weight grew
  EXPECT_EQ(pool.members()[low]->weights(), std::vector<uint64_t>{2});

  // A different Dart under b: supports below 16, so the lowest score for b takes it.
  const HyperBinaryKind z(random_vec(g));
  before = ages(pool);
  ASSERT_TRUE(pool.bundle(&*b, z, 1).ok());
  EXPECT_EQ(changed(before, pool), std::vector<uint32_t>{high});
  // Multiple 0 chooses a member but changes nothing.
  before = ages(pool);
  ASSERT_TRUE(pool.bundle(&*b, z, 0).ok());
  EXPECT_TRUE(changed(before, pool).empty());
}

// A buffer-mode learner for member position i whose margin is `margin` (below 16: full).
Learner stored_learner(const LearnerPool& pool, uint64_t pod_seed, uint32_t margin, uint64_t age,
                       const std::vector<uint8_t>& buffer) {
  return Learner::full(pool.model(), Seed128{pool.member_domain(), Pod::from_seed(pod_seed)}, age, margin,
                       std::nullopt, std::span<const uint8_t>(buffer))
      .value();
}

std::vector<uint8_t> random_buffer(std::mt19937_64& g, Model model = kM1) {
  const auto v = random_vec(g, model);
  const auto b = v.core().offsets().bytes();
  return {b.begin(), b.end()};
}

TEST(LearnerPool, WideningReachesTheOneOpenMemberAndSaturationChangesNothing) {
  for (uint32_t open_member : {0u, 5u, 11u, 12u}) {  // 12: none open
    LearnerPool pool = make_pool(12);
    std::mt19937_64 g(6 + open_member);
    // Every member full (margin 3) except a blank one, which stays open while it lists entries.
    const auto seeds = roster(pool);
    ASSERT_TRUE(pool.hydrate([&](const Domain&, uint64_t p) -> Result<std::optional<Learner>> {
                      if (open_member < 12 && seeds[open_member] == p) return std::optional<Learner>();
                      return std::optional(stored_learner(pool, p, 3, 20, random_buffer(g)));
                    }).ok());
    for (int w = 0; w < 5; ++w) {
      const auto before = pool.to_proto();
      std::vector<proto::HyperBinaryProto> members_before;
      for (const auto& m : pool.members()) members_before.push_back(m->to_proto());
      const HyperBinaryKind x(random_vec(g));
      const Status s = pool.bundle(nullptr, x, 1);
      std::vector<proto::HyperBinaryProto> members_after;
      for (const auto& m : pool.members()) members_after.push_back(m->to_proto());
      if (open_member == 12) {
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), HvError(Code::ResourceExhausted, "LearnerPool saturated: all 12 members full"));
        EXPECT_EQ(members_after, members_before);
      } else {
        ASSERT_TRUE(s.ok()) << s.error().to_string();
        for (uint32_t m = 0; m < 12; ++m) {
          EXPECT_EQ(members_after[m] == members_before[m], m != open_member) << m;
        }
      }
    }
  }
}

TEST(LearnerPool, BufferModeMemberReleasesTheBoundVector) {
  LearnerPool pool = make_pool(6);
  const auto seeds = roster(pool);
  std::mt19937_64 g(7);
  const HyperBinaryKind addr = member_address(pool, seeds[2]);
  const HyperBinaryKind x(random_vec(g));
  // Member 2 holds addr^-1 (x) x as its buffer.
  const HvCore dart = compose_dart(Seed128::zero(), addr, x, 1).core();
  const std::vector<uint8_t> buffer(dart.offsets().bytes().begin(), dart.offsets().bytes().end());
  ASSERT_TRUE(pool.hydrate([&](const Domain&, uint64_t p) -> Result<std::optional<Learner>> {
                    if (p != seeds[2]) return std::optional<Learner>();
                    return std::optional(stored_learner(pool, p, 200, 2, buffer));
                  }).ok());
  auto read = pool.read(addr);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->circle(), std::vector<uint32_t>{2});
  EXPECT_EQ(read->support(x).value(), 255u);
  auto it = read->member_iter();
  auto got = it.next().value();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->second.holds<SparseSegmented>());
  EXPECT_EQ(got->second.stable_hash(), x.stable_hash());
  EXPECT_EQ(got->second.domain(), Domain{});
  EXPECT_FALSE(it.next().value().has_value());
}

TEST(LearnerPool, ReleasingRefusesNonDartEntries) {
  LearnerPool pool = make_pool(3);
  const auto seeds = roster(pool);
  std::mt19937_64 g(8);
  const HyperBinaryKind addr = member_address(pool, seeds[1]);
  ASSERT_TRUE(pool.hydrate([&](const Domain& d, uint64_t p) -> Result<std::optional<Learner>> {
                    if (p != seeds[1]) return std::optional<Learner>();
                    const HyperBinaryKind entry(random_vec(g));
                    return std::optional(Learner::make(kM1, Seed128{d, Pod::from_seed(p)}, &entry).value());
                  }).ok());
  auto read = pool.read(addr);
  ASSERT_TRUE(read.ok());
  auto it = read->member_iter();
  EXPECT_EQ(it.next().error(), HvError(Code::FailedPrecondition, "pool data must be Darts"));
}

TEST(LearnerPool, Hydrate) {
  // A loader with nothing gives the members of init; the loader sees the member domain and seeds.
  LearnerPool a = make_pool(10), b = make_pool(10);
  ASSERT_TRUE(a.init().ok());
  std::vector<uint64_t> asked;
  ASSERT_TRUE(b.hydrate([&](const Domain& d, uint64_t p) -> Result<std::optional<Learner>> {
                 EXPECT_EQ(d, b.member_domain());
                 asked.push_back(p);
                 return std::optional<Learner>();
               }).ok());
  EXPECT_EQ(asked, roster(b));
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(a.members()[i]->to_proto(), b.members()[i]->to_proto());
  // Once initialised, hydrate does not call the loader.
  ASSERT_TRUE(a.hydrate([](const Domain&, uint64_t) -> Result<std::optional<Learner>> {
                 ADD_FAILURE() << "loader called";
                 return std::optional<Learner>();
               }).ok());

  struct Case {
    const char* name;
    HvError error;
  };
  const Case cases[] = {
      {"pod", HvError(Code::FailedPrecondition, "pod mismatch")},
      {"model", HvError(Code::FailedPrecondition, "model mismatch")},
      {"error", HvError(Code::Aborted, "loader raised")},
  };
  for (const auto& c : cases) {
    LearnerPool pool = make_pool(10);
    int calls = 0;
    std::mt19937_64 bg(12);
    const Status s = pool.hydrate([&](const Domain& d, uint64_t p) -> Result<std::optional<Learner>> {
      // The first four are full, so widened circles go on to the absent positions.
      if (calls++ < 4) return std::optional(stored_learner(pool, p, 3, 20, random_buffer(bg)));
      if (std::string(c.name) == "pod") return std::optional(Learner::untrained(kM1, Seed128{d, Pod::from_seed(p + 1)}));
      if (std::string(c.name) == "model") {
        return std::optional(Learner::untrained(Model::Model1m10bit, Seed128{d, Pod::from_seed(p)}));
      }
      return HvError(Code::Aborted, "loader raised");
    });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    // The four members placed before the failure stay, the index stays, the rest is absent.
    EXPECT_TRUE(pool.initialized());
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(pool.members()[i].has_value(), i < 4) << c.name;
    EXPECT_EQ(pool.load().error(), HvError(Code::FailedPrecondition, kNotInit));
    ASSERT_TRUE(pool.init().ok());  // does nothing
    EXPECT_FALSE(pool.members()[4].has_value());
    // Writes that reach an absent member are refused with the not-initialised error, never a stop;
    // reads keep only trained members.
    std::mt19937_64 g(9);
    int refused = 0;
    for (int w = 0; w < 20; ++w) {
      const auto x = random_vec(g);
      const Status ws = pool.bundle(nullptr, x, 1);
      if (!ws.ok()) {
        EXPECT_EQ(ws.error(), HvError(Code::FailedPrecondition, kNotInit));
        ++refused;
      }
      ASSERT_TRUE(pool.read(x).ok());
    }
    EXPECT_GT(refused, 0);
  }
}

TEST(LearnerPool, Metadata) {
  struct Case {
    Domain domain;
    std::optional<proto::Domain> wire;
  };
  const Case cases[] = {
      {Domain{}, std::nullopt},
      {Domain::from_name("nlp"), proto::Domain{0, "nlp", 0}},
      {Domain::from_prefix(3, "en"), proto::Domain{3, "en", 0}},
      {Domain::from_id(77), proto::Domain{0, "", 77}},
  };
  for (const auto& c : cases) {
    auto pool = LearnerPool::make(Model::Model1m10bit, c.domain, 33, RngHint::PcgDxsm, 5, 6).value();
    const auto msg = pool.to_proto();
    EXPECT_EQ(msg, (proto::LearnerPoolProto{2, 2, 5, 6, c.wire, 33}));
    auto back = LearnerPool::from_proto(proto::decode<proto::LearnerPoolProto>(proto::encode(msg)).value()).value();
    EXPECT_EQ(back.to_proto(), msg);
    EXPECT_EQ(back.member_domain(), c.domain);
    EXPECT_FALSE(back.initialized());
  }
  proto::LearnerPoolProto example{1, 3, 0, 5, std::nullopt, 16};
  EXPECT_EQ(proto::encode(example), std::string("\x08\x01\x10\x03\x21\x05\x00\x00\x00\x00\x00\x00\x00\x38\x10", 15));
  EXPECT_EQ(LearnerPool::from_proto(example).value().to_proto(), example);

  const std::pair<proto::LearnerPoolProto, std::string> refusals[] = {
      {{0, 3, 0, 0, std::nullopt, 1}, "unknown model"}, {{6, 3, 0, 0, std::nullopt, 1}, "unknown model"},
      {{1, 0, 0, 0, std::nullopt, 1}, "unknown RNG hint"}, {{1, 5, 0, 0, std::nullopt, 1}, "unknown RNG hint"},
      {{}, "unknown model"},
  };
  for (const auto& [msg, text] : refusals) {
    EXPECT_EQ(LearnerPool::from_proto(msg).error(), HvError(Code::FailedPrecondition, text));
  }
  EXPECT_EQ(make_pool(64, kM1, "nlp").fmt(), "LearnerPool{🔗nlp,total=64}");
  EXPECT_EQ(LearnerPool::make(kM1, Domain{}, 0, RngHint::Philox4x64, 0, 0).value().fmt(), "LearnerPool{(d0),total=0}");
}

TEST(LearnerPool, UnallocatableTotalsAreRefused) {
  // Postings past 32-bit positions, and (model 3, 2^20 - 1 members: about 70 GiB) more than the
  // machine's memory.
  const std::pair<Model, uint32_t> cases[] = {
      {kM1, 4294967295u}, {kM1, 1u << 24}, {Model::Model4g16bit, 65536}, {Model::Model16m12bit, 10000000},
      {Model::Model16m12bit, (1u << 20) - 1},
  };
  // Making the pool is metadata only; `init` and `hydrate` refuse and leave it uninitialised.
  for (const auto& [model, total] : cases) {
    proto::LearnerPoolProto msg{static_cast<int32_t>(model), 3, 0, 0, std::nullopt, total};
    LearnerPool pool = LearnerPool::from_proto(msg).value();
    EXPECT_EQ(pool.total(), total);
    const HvError want(Code::ResourceExhausted, "LearnerPool of " + std::to_string(total) + " members cannot be allocated");
    EXPECT_EQ(pool.init().error(), want);
    EXPECT_EQ(pool.hydrate([](const Domain&, uint64_t) -> Result<std::optional<Learner>> { return std::optional<Learner>(); })
                  .error(),
              want);
    EXPECT_FALSE(pool.initialized());
    EXPECT_TRUE(pool.members().empty());
    EXPECT_EQ(pool.load().error().code, Code::FailedPrecondition);
  }
}

// Every member keeps the learner's bounds; the total weight written is the pool's load.
void check_invariants(const LearnerPool& pool, uint64_t written) {
  const Model model = pool.model();
  uint64_t load = 0;
  for (const auto& m : pool.members()) {
    ASSERT_TRUE(m.has_value());
    ASSERT_LE(m->entries().size(), list_capacity(model));
    ASSERT_EQ(m->entries().size(), m->weights().size());
    if (m->buffer()) {
      ASSERT_EQ(m->buffer()->size(), offsets_total_byte(model));
    }
    ASSERT_LE(m->diversity_margin(), cardinality(model));
    load += m->age();
  }
  ASSERT_EQ(load, written);
  ASSERT_EQ(pool.load().value(), written);
}

bool all_full(const LearnerPool& pool) {
  for (const auto& m : pool.members()) {
    if (m->diversity_margin() >= LearnerPool::kMarginFloor) return false;
  }
  return true;
}

TEST(LearnerPool, SmallPoolFillsUpUntilSaturated) {
  LearnerPool pool = make_pool(24);
  ASSERT_TRUE(pool.init().ok());
  std::mt19937_64 g(10);
  uint64_t written = 0;
  int saturated = 0;
  for (int w = 0; w < 3000 && saturated < 20; ++w) {
    const auto a = random_vec(g);
    const auto x = random_vec(g);
    const uint64_t m = 1 + g() % 2;
    const Status s = pool.bundle(&a, x, m);
    if (s.ok()) {
      written += m;
    } else {
      ASSERT_EQ(s.error().code, Code::ResourceExhausted);
      ASSERT_TRUE(all_full(pool));  // only when no member anywhere has room
      ++saturated;
    }
  }
  EXPECT_EQ(saturated, 20);
  check_invariants(pool, written);
}

TEST(LearnerPool, LargePoolKeepsItsInvariants) {
  LearnerPool pool = make_pool(65536);
  ASSERT_TRUE(pool.init().ok());
  std::mt19937_64 g(11);
  std::vector<std::pair<SparseSegmented, SparseSegmented>> pairs;
  std::map<uint64_t, int> writes_under;  // address hash -> writes
  uint64_t written = 0;
  for (int w = 0; w < 3000; ++w) {
    // Fresh pairs, and pairs written again under the same address with new data.
    const auto a = pairs.empty() || w % 3 ? random_vec(g) : pairs[g() % pairs.size()].first;
    const auto x = random_vec(g);
    const Status s = pool.bundle(&a, x, 1);
    if (!s.ok()) {
      ASSERT_EQ(s.error().code, Code::ResourceExhausted);
      ASSERT_TRUE(all_full(pool));
      continue;
    }
    ++written;
    pairs.emplace_back(a, x);
    ++writes_under[a.stable_hash()];
  }
  check_invariants(pool, written);
  // Every value written under an address that its member still lists (at most the list capacity
  // of 8 writes) is released from that address exactly and supported there.
  for (size_t k = 0; k < pairs.size(); k += 7) {
    const auto& [a, x] = pairs[k];
    if (writes_under[a.stable_hash()] > 8) continue;
    auto read = pool.read(a);
    ASSERT_TRUE(read.ok());
    EXPECT_GE(read->support(x).value(), 16u);
    bool found = false;
    auto it = read->member_iter();
    while (true) {
      auto next = it.next();
      ASSERT_TRUE(next.ok());
      if (!next->has_value()) break;
      found = found || (*next)->second.stable_hash() == x.stable_hash();
    }
    EXPECT_TRUE(found) << k;
  }
}


namespace reference {

// The pool's choice of member written out step by step from its definition, reading the pool
// only through its public state: levels are counted segment by segment against every member's
// address vector, the circle is ordered by the segment at which a member reaches tau, and the
// widening sorts its candidates in full.
struct Model1Pool {
  const LearnerPool& pool;
  std::vector<std::vector<uint32_t>> addresses;  // per roster position; empty while absent
  std::vector<uint64_t> pods;                    // 0 while absent

  explicit Model1Pool(const LearnerPool& p) : pool(p) {
    for (const auto& m : pool.members()) {
      if (m) {
        addresses.push_back(offsets_of(HyperBinaryKind(Sparkle::make(m->model(), m->domain(), m->pod()))));
        pods.push_back(m->pod().seed);
      } else {
        addresses.emplace_back();
        pods.push_back(0);
      }
    }
  }
  const std::optional<Learner>& at(uint32_t m) const { return pool.members()[m]; }
  bool open(uint32_t m) const { return !at(m) || at(m)->diversity_margin() >= 16; }
  bool trained(uint32_t m) const { return at(m) && at(m)->age() != 0; }
  bool roomy(uint32_t m, uint64_t w) const {
    return at(m)->unique_estimated() < 2.0 || 256.0 > 1.5 * static_cast<double>(8 * (at(m)->age() + w));
  }
  // Shared segments with the address, and the segment at which the tau-th was met.
  std::pair<uint32_t, uint32_t> level(uint32_t m, const std::vector<uint32_t>& a, uint32_t tau) const {
    uint32_t n = 0, reached = 0;
    if (addresses[m].empty()) return {0, 0};
    for (uint32_t s = 0; s < a.size(); ++s) {
      if (addresses[m][s] == a[s] && ++n == tau) reached = s;
    }
    return {n, reached};
  }
  std::vector<uint32_t> collect(const std::vector<uint32_t>& a, uint32_t tau) const {
    std::vector<std::pair<uint32_t, uint32_t>> in;  // (segment reached, member)
    for (uint32_t m = 0; m < pool.total(); ++m) {
      const auto [n, reached] = level(m, a, tau);
      if (n >= tau) in.emplace_back(reached, m);
    }
    std::sort(in.begin(), in.end());
    std::vector<uint32_t> out;
    for (const auto& [s, m] : in) out.push_back(m);
    return out;
  }
  std::vector<uint32_t> expand(const std::vector<uint32_t>& a, uint32_t tau, uint64_t h, int* any_branch) const {
    std::vector<uint32_t> clipped(pool.total());
    uint32_t f = 0;
    bool any = false;
    for (uint32_t m = 0; m < pool.total(); ++m) {
      clipped[m] = std::min(level(m, a, tau).first, tau);
      if (clipped[m] != 0 && open(m)) any = true, f = std::max(f, clipped[m]);
    }
    std::vector<uint32_t> circle;
    std::vector<std::pair<uint64_t, uint32_t>> candidates;
    for (uint32_t m = 0; m < pool.total(); ++m) {
      const bool touched = clipped[m] != 0;
      if (any ? (touched && clipped[m] > f) : touched) circle.push_back(m);
      if (any ? (touched && clipped[m] == f) : !touched) candidates.emplace_back(h ^ pods[m], m);
    }
    if (any) ++*any_branch;
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [score, m] : candidates) {
      circle.push_back(m);
      if (open(m)) break;
    }
    return circle;
  }
  // The member that absorbs the dart by support, if any.
  std::optional<uint32_t> coalesce(const std::vector<uint32_t>& circle, const HyperBinaryKind& dart, uint64_t w) const {
    std::optional<uint32_t> best;
    uint32_t best_support = 0;
    for (const uint32_t m : circle) {
      if (!trained(m) || !roomy(m, w)) continue;
      const uint32_t s = at(m)->support(dart).value();
      if (s > best_support) best = m, best_support = s;
    }
    if (best && best_support >= 16) return best;
    return std::nullopt;
  }
  // The member a write goes to; nothing for saturation.
  std::optional<uint32_t> place(const std::vector<uint32_t>& circle, uint64_t h, const HyperBinaryKind& dart,
                                uint64_t w, int* absorbed) const {
    if (auto m = coalesce(circle, dart, w)) return ++*absorbed, m;
    std::optional<std::pair<uint64_t, uint32_t>> roomy_pick, any_pick;
    for (const uint32_t m : circle) {
      if (!at(m) || at(m)->diversity_margin() < 16) continue;
      const std::pair<uint64_t, uint32_t> key(h ^ pods[m], m);
      if (!any_pick || key < *any_pick) any_pick = key;
      if (roomy(m, w) && (!roomy_pick || key < *roomy_pick)) roomy_pick = key;
    }
    if (roomy_pick) return roomy_pick->second;
    if (any_pick) return any_pick->second;
    return std::nullopt;
  }
};

}  // namespace reference

TEST(LearnerPool, ChoicesMatchTheDefinition) {
  // Rosters of blank, listing, open and full buffer-mode members; addresses that share a few
  // segments with chosen members, so levels below, at and above tau all occur; data that repeats
  // earlier writes, so supports reach the floor. Every write and every read is predicted from the
  // definition before it runs.
  int widened = 0, any_branch = 0, absorbed = 0, saturated = 0, writes = 0;
  for (uint64_t seed = 0; seed < 12; ++seed) {
    LearnerPool pool = make_pool(12);  // tau 3
    std::mt19937_64 g(100 + seed);
    ASSERT_TRUE(pool.hydrate([&](const Domain& d, uint64_t p) -> Result<std::optional<Learner>> {
                      const Seed128 s{d, Pod::from_seed(p)};
                      // Every third roster holds full members only.
                      switch (seed % 3 == 2 ? 3 : g() % 4) {
                        case 0: return std::optional<Learner>();
                        case 1: {
                          const HyperBinaryKind dart(compose_dart(Seed128::zero(), HyperBinaryKind(random_vec(g)),
                                                                  HyperBinaryKind(random_vec(g)), 1));
                          return std::optional(Learner::make(kM1, s, &dart).value());
                        }
                        default: {
                          const bool full = seed % 3 == 2 || g() % 3 == 0;
                          const uint32_t margin = static_cast<uint32_t>(full ? g() % 16 : 16 + g() % 200);
                          return std::optional(Learner::full(kM1, s, 2 + g() % 40, margin, std::nullopt,
                                                             std::span<const uint8_t>(random_buffer(g)))
                                                   .value());
                        }
                      }
                    }).ok());
    const reference::Model1Pool ref(pool);
    std::vector<std::pair<SparseSegmented, SparseSegmented>> written;
    for (int w = 0; w < 60; ++w) {
      // The address: random, then a few segments copied from the addresses of a few members.
      std::vector<uint32_t> a = offsets_of(random_vec(g));
      for (int k = 0, n = static_cast<int>(g() % 4); k < n; ++k) {
        const auto& from = ref.addresses[g() % 12];
        for (uint32_t c = 0, copies = static_cast<uint32_t>(g() % 6); c < copies; ++c) {
          const uint32_t s = static_cast<uint32_t>(g() % 256);
          a[s] = from[s];
        }
      }
      SparseSegmented addr = raw(kM1, a), data = random_vec(g);
      if (!written.empty() && g() % 3 == 0) std::tie(addr, data) = written[g() % written.size()];
      a = offsets_of(addr);
      const uint64_t weight = 1 + g() % 3;
      const HyperBinaryKind dart(compose_dart(Seed128::zero(), HyperBinaryKind(addr), HyperBinaryKind(data), 1));
      const uint64_t h = addr.stable_hash();

      // Reading first: the circle kept for support queries.
      std::vector<uint32_t> read_circle = ref.collect(a, 3);
      if (std::all_of(read_circle.begin(), read_circle.end(), [&](uint32_t m) { return !ref.open(m); })) {
        read_circle = ref.expand(a, 3, h, &any_branch);
      }
      std::erase_if(read_circle, [&](uint32_t m) { return !ref.trained(m); });
      auto read = pool.read(addr);
      ASSERT_TRUE(read.ok());
      ASSERT_EQ(read->circle(), read_circle) << seed << " " << w;

      // Then the write.
      std::optional<uint32_t> want;
      const auto circle = ref.collect(a, 3);
      if (std::any_of(circle.begin(), circle.end(), [&](uint32_t m) { return ref.open(m); })) {
        want = ref.place(circle, h, dart, weight, &absorbed);
      } else if (auto m = ref.coalesce(circle, dart, weight)) {
        want = m;
        ++absorbed;
      } else {
        ++widened;
        want = ref.place(ref.expand(a, 3, h, &any_branch), h, dart, weight, &absorbed);
      }
      const auto before = ages(pool);
      const Status s = pool.bundle(&addr, data, weight);
      if (!want) {
        ASSERT_FALSE(s.ok()) << seed << " " << w;
        EXPECT_EQ(s.error().code, Code::ResourceExhausted);
        EXPECT_EQ(ages(pool), before);
        ++saturated;
        continue;
      }
      ASSERT_TRUE(s.ok()) << seed << " " << w << " " << s.error().to_string();
      ASSERT_EQ(changed(before, pool), std::vector<uint32_t>{*want}) << seed << " " << w;
      written.emplace_back(addr, data);
      ++writes;
    }
  }
  // The cases the definition distinguishes all occurred.
  EXPECT_GT(widened, 0);
  EXPECT_GT(any_branch, 0);
  EXPECT_GT(absorbed, 0);
  EXPECT_GT(saturated, 0);
  EXPECT_GT(writes, 0);
}

TEST(LearnerPool, EqualSupportsGoToTheFirstMemberOfTheCircle) {
  // Two trained open members hold the same Dart; an address reaching tau with one of them first
  // writes the Dart again into that one, whichever has the lower score.
  const std::pair<uint32_t, uint32_t> orders[] = {{2, 7}, {7, 2}, {0, 11}, {11, 0}};
  for (const auto& [first, second] : orders) {
    LearnerPool pool = make_pool(12);
    std::mt19937_64 g(first * 13 + second);
    const auto addr = two_member_address(pool, first, second, 0);
    const HyperBinaryKind x(random_vec(g));
    const HvCore dart = compose_dart(Seed128::zero(), HyperBinaryKind(addr), x, 1).core();
    const std::vector<uint8_t> buffer(dart.offsets().bytes().begin(), dart.offsets().bytes().end());
    const auto seeds = roster(pool);
    ASSERT_TRUE(pool.hydrate([&](const Domain&, uint64_t p) -> Result<std::optional<Learner>> {
                      if (p != seeds[first] && p != seeds[second]) return std::optional<Learner>();
                      return std::optional(stored_learner(pool, p, 200, 2, buffer));
                    }).ok());
    const auto before = ages(pool);
    ASSERT_TRUE(pool.bundle(&addr, x, 1).ok());
    EXPECT_EQ(changed(before, pool), std::vector<uint32_t>{first}) << first << " " << second;
  }
}

}  // namespace
}  // namespace morvenal::hv

namespace morvenal::hv {
namespace {

// Widening through the collect's marks, and circles recalled for addresses asked before, give
// what the pass over the whole roster gives with every address collected anew: the pools take the
// same writes until they saturate and must agree on every answer and member.
TEST(LearnerPool, WideningByMarksAndRecalledCirclesEqualTheFullPass) {
  const std::pair<Model, uint32_t> cases[] = {
      {kM1, 24}, {kM1, 300}, {kM1, 2000}, {Model::Model1m10bit, 40}, {Model::Model1m10bit, 1500},
      {Model::Model16m12bit, 200},
  };
  for (const auto& [model, total] : cases) {
    // fast: marks and recalls; full: the full pass over recalled circles; reference: neither.
    LearnerPool fast = make_pool(total, model), full = make_pool(total, model), reference = make_pool(total, model);
    full.widen_by_full_pass_for_test();
    reference.widen_by_full_pass_for_test();
    reference.collect_every_time_for_test();
    ASSERT_TRUE(fast.init().ok());
    ASSERT_TRUE(full.init().ok());
    ASSERT_TRUE(reference.init().ok());
    std::mt19937_64 g(total);
    std::vector<SparseSegmented> addrs;
    int saturated = 0;
    for (int w = 0; w < 4000 && saturated < 10; ++w) {
      // New addresses, addresses written before, and member addresses (deep circles).
      const uint64_t pick = g() % 4;
      SparseSegmented a = pick == 0 && !addrs.empty() ? addrs[g() % addrs.size()]
                          : pick == 1 ? SparseSegmented(member_address(fast, roster(fast)[g() % total]).core())
                                      : random_vec(g, model);
      addrs.push_back(a);
      const auto x = random_vec(g, model);
      const uint64_t m = 1 + g() % 3;
      const Status s1 = fast.bundle(&a, x, m), s2 = full.bundle(&a, x, m), s3 = reference.bundle(&a, x, m);
      ASSERT_EQ(s1.ok(), s3.ok()) << total << " write " << w;
      ASSERT_EQ(s2.ok(), s3.ok()) << total << " write " << w;
      if (!s1.ok()) ++saturated;
      if (w % 50 == 0) {
        const auto r1 = fast.read(a), r2 = full.read(a), r3 = reference.read(a);
        ASSERT_EQ(r1->circle(), r3->circle()) << total << " write " << w;
        ASSERT_EQ(r2->circle(), r3->circle()) << total << " write " << w;
      }
    }
    for (uint32_t i = 0; i < total; ++i) {
      ASSERT_EQ(fast.members()[i]->to_proto(), reference.members()[i]->to_proto()) << total << " member " << i;
      ASSERT_EQ(full.members()[i]->to_proto(), reference.members()[i]->to_proto()) << total << " member " << i;
    }
  }
}

}  // namespace
}  // namespace morvenal::hv
