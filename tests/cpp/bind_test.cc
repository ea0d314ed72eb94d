/*
 * Tests the hypervector bind operation. Every available kernel path must write the same bytes as
 * the reference path, for operand lists with no operands, empty spans, repeats, an output that is
 * also an operand, and hundreds of operands. Other tests check the returned non-zero flag, the
 * algebraic laws (order, grouping, identity, inverse), preservation of overlap, a
 * largest-then-smallest model sequence on one thread, and the refusal of mismatched lengths. The
 * helpers bound and bound_on wrap bind_raw and bind_into_on, so each test compares plain byte
 * vectors.
 */
#include "hv/bind.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/overlap.h"
#include "packed_test_util.h"

namespace morvenal::hv {
namespace {

using operators::bind_into;
using operators::bind_into_on;
using operators::bind_raw;
using testing::kAllModels;
using testing::negated;
using testing::perturbed;
using testing::random_packed;
using Bytes = std::vector<uint8_t>;
using Operands = std::vector<std::span<const uint8_t>>;

// A failed bind records a test failure and yields an empty vector, so the caller's comparison
// fails too but the test goes on.
Bytes bound(Model model, const Operands& operands) {
  Result<Bytes> r = bind_raw(model, operands);
  if (!r.ok()) ADD_FAILURE() << r.error().to_string();
  return r.ok() ? *r : Bytes();
}

Bytes bound_on(KernelPath path, Model model, const Operands& operands) {
  Bytes out(offsets_total_byte(model), 0xa5);  // garbage: the kernel must overwrite every byte
  // The non-zero flag returned by bind_into_on is dropped here; only the written bytes are
  // compared.
  bind_into_on(path, model, out, operands);
  return out;
}

TEST(Bind, EveryPathEqualsReference) {
  // A fixed seed makes every run draw the same vectors.
  std::mt19937_64 rng(5);
  for (Model model : kAllModels) {
    std::vector<Bytes> v;
    for (int i = 0; i < 8; ++i) v.push_back(random_packed(model, rng));
    // As an operand list, {} means no operands and {{}} means one empty span. The cases mix empty
    // spans among real ones and pair v[0] with itself.
    const std::vector<Operands> cases = {
        {},
        {v[0]},
        {{}},
        {v[0], v[1]},
        {v[0], {}},
        {{}, v[1]},
        {{}, {}},
        {v[0], v[0]},
        {v[0], {}, v[1], {}, v[2]},
        {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]},
    };
    for (const Operands& operands : cases) {
      const Bytes expected = bound_on(KernelPath::Reference, model, operands);
      for (KernelPath path : available_kernel_paths()) {
        EXPECT_EQ(bound_on(path, model, operands), expected)
            << model_debug(model) << " " << kernel_path_name(path) << " " << operands.size() << " operands";
      }
    }
    // The output may be one of the operands.
    const Bytes expected = bound_on(KernelPath::Reference, model, {v[0], v[1], v[2]});
    for (KernelPath path : available_kernel_paths()) {
      // out starts as a copy of v[1] and is passed as the middle operand, so the kernel reads and
      // writes the same buffer.
      Bytes out = v[1];
      bind_into_on(path, model, out, Operands{v[0], out, v[2]});
      EXPECT_EQ(out, expected) << model_debug(model) << " " << kernel_path_name(path);
    }
  }
}

// Every path reports whether it wrote anything but the identity vector, for results that cancel
// out and for results with one non-zero offset anywhere (the leading, block and trailing windows).
TEST(Bind, EveryPathReportsTheIdentityItWrites) {
  std::mt19937_64 rng(11);
  for (Model model : kAllModels) {
    // x and its negation cancel, so those cases must produce the all-zero identity.
    const Bytes x = random_packed(model, rng), minus_x = negated(model, x);
    const Bytes zeros(offsets_total_byte(model), 0);
    std::vector<Operands> cases = {{}, {{}}, {zeros}, {x, minus_x}, {minus_x, {}, x}, {x}};
    std::vector<Bytes> lone;
    const uint64_t s = cardinality(model);
    // These segments sit near the start, the middle and the end. For a cardinality of 1000 they
    // are 0, 1, 5, 503, 991, 998 and 999.
    for (uint64_t segment : {uint64_t{0}, uint64_t{1}, uint64_t{5}, s / 2 + 3, s - 9, s - 2, s - 1}) {
      Bytes one = zeros;
      // Sets one offset to the full segment mask and leaves the rest zero.
      bit_ops::set_offset(model, one, segment, segment_mask(model));
      lone.push_back(one);
    }
    for (const Bytes& one : lone) {
      cases.push_back({one});
      // Each lone vector also appears with a zero operand, which must change neither the result
      // nor the flag.
      cases.push_back({one, zeros});
    }
    for (const Operands& operands : cases) {
      for (KernelPath path : available_kernel_paths()) {
        Bytes out(offsets_total_byte(model), 0xa5);
        // The flag must be true exactly when the written bytes differ from zeros. out starts as
        // 0xa5, so a byte the kernel did not write would show.
        const bool nonzero = bind_into_on(path, model, out, operands);
        EXPECT_EQ(nonzero, out != zeros) << model_debug(model) << " " << kernel_path_name(path);
      }
    }
  }
}

// More operands than the fast paths sum between two cuts back to fields (255), and more than the
// vector path gathers (256).
TEST(Bind, ManyOperandsEqualReference) {
  std::mt19937_64 rng(9);
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit, Model::Model256m14bit}) {
    // 256 and 600 operands go past the 255 and 256 limits named above.
    for (size_t count : {256, 600}) {
      if (count > 256 && model == Model::Model256m14bit) continue;  // keeps the reference quick
      std::vector<Bytes> v;
      for (size_t i = 0; i < count; ++i) {
        // All-ones offsets carry out of every field on every addition.
        v.push_back(i % 3 == 0 ? Bytes(offsets_total_byte(model), 0xff) : random_packed(model, rng));
      }
      const Operands operands(v.begin(), v.end());
      const Bytes expected = bound_on(KernelPath::Reference, model, operands);
      for (KernelPath path : available_kernel_paths()) {
        EXPECT_EQ(bound_on(path, model, operands), expected)
            << model_debug(model) << " " << kernel_path_name(path) << " " << count;
      }
    }
  }
}

TEST(Bind, AlgebraicLaws) {
  std::mt19937_64 rng(13);
  for (Model model : kAllModels) {
    const Bytes x = random_packed(model, rng), y = random_packed(model, rng), z = random_packed(model, rng);
    const Bytes zeros(offsets_total_byte(model), 0);
    // The order of operands does not matter.
    EXPECT_EQ(bound(model, {x, y}), bound(model, {y, x}));
    const Bytes xyz = bound(model, {x, y, z});
    // Grouping does not matter: binding a partial result with the rest equals binding all three at
    // once.
    EXPECT_EQ(bound(model, {bound(model, {x, y}), z}), xyz);
    EXPECT_EQ(bound(model, {x, bound(model, {y, z})}), xyz);
    EXPECT_EQ(bound(model, {z, x, y}), xyz);
    // An empty operand acts as the identity, and binding a single vector returns it unchanged.
    EXPECT_EQ(bound(model, {x, {}}), x);
    EXPECT_EQ(bound(model, {x}), x);
    // With no operands the result is the all-zero vector.
    EXPECT_EQ(bound(model, {}), zeros);
    EXPECT_EQ(bound(model, {x, negated(model, x)}), zeros) << model_debug(model);
    // Binding with the inverse undoes binding.
    EXPECT_EQ(bound(model, {xyz, negated(model, z)}), bound(model, {x, y}));
  }
}

// Binding with a common vector preserves the overlap exactly.
TEST(Bind, PreservesOverlap) {
  std::mt19937_64 rng(17);
  for (Model model : kAllModels) {
    // Two values of keep for perturbed. overlap_raw must be the same before and after both vectors
    // are bound with z.
    for (double keep : {0.0, 0.5}) {
      const Bytes x = random_packed(model, rng), z = random_packed(model, rng);
      const Bytes y = perturbed(model, x, keep, rng);
      EXPECT_EQ(*hyper_binary::overlap_raw(model, bound(model, {x, z}), bound(model, {y, z})),
                *hyper_binary::overlap_raw(model, x, y))
          << model_debug(model);
    }
  }
}

TEST(Bind, LargestThenSmallestModelOnOneThread) {
  std::mt19937_64 rng(19);
  // Runs the largest model and then the smallest on the same thread, each checked against the
  // reference path.
  for (Model model : {Model::Model4g16bit, Model::Model64k8bit}) {
    const Bytes x = random_packed(model, rng), y = random_packed(model, rng);
    const Operands operands = {x, y};
    EXPECT_EQ(bound(model, operands), bound_on(KernelPath::Reference, model, operands));
  }
}

TEST(Bind, RefusesOperandsOfAnotherLength) {
  std::mt19937_64 rng(23);
  const Model model = Model::Model16m12bit;
  const Bytes x = random_packed(model, rng);
  // One operand is six bytes short and one is six bytes long.
  const Bytes short_x(x.begin(), x.end() - 6), long_x = Bytes(x.size() + 6, 1);
  for (const Bytes& bad : {short_x, long_x}) {
    Result<Bytes> r = bind_raw(model, Operands{x, bad});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), HvError(Code::InvalidArgument, "offsets size mismatch"));
    Bytes out(x.size(), 7);
    // The bad operand goes first here, so both positions are checked.
    Status s = bind_into(model, out, Operands{bad, x});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "offsets size mismatch");
    // A refused bind leaves the output untouched.
    EXPECT_EQ(out, Bytes(x.size(), 7));
  }
  // A wrong output size is not reported through Status. bind_into throws InternalError instead,
  // and the test checks its message.
  Bytes wrong_out(x.size() - 1);
  try {
    (void)bind_into(model, wrong_out, Operands{x});
    ADD_FAILURE() << "no stop";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "buf size mismatch?");
  }
  // Model::Unknown also throws, even with no operands.
  EXPECT_THROW((void)bind_raw(Model::Unknown, {}), InternalError);
}

}  // namespace
}  // namespace morvenal::hv
