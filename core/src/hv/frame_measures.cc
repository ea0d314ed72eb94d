/*
 * Measures how alike two weighted member sets are, or how strongly a set holds one probe, from
 * overlap counts between the members' materialised cores. Each public measure first refuses
 * mismatched models. It then composes every member's core once with member_cores, adds overlap
 * times weights in fixed member order, and divides by frame_denominator. frame_correlation reuses
 * the unchecked inner product three times. frame_cross_noise builds on the checked
 * frame_inner_product.
 */
#include "hv/frame_measures.h"

#include <cmath>
#include <vector>

#include "hv/hyper_binary_kind.h"
#include "hv/overlap.h"

namespace morvenal::hv::hyper_binary_set {

namespace {

Status same_model(Model a, Model b) {
  if (a != b) return make_error(Code::InvalidArgument, "model mismatch");
  return Status::Ok();
}

// (1 - 2^-b) * S, which equals S - 1 exactly.
double frame_denominator(Model model) {
  // Example: with 8 sparsity bits and a segment size of 256, this gives (1 - 1/256) * 256 = 255.
  return (1.0 - std::ldexp(1.0, -static_cast<int>(sparsity_bits(model)))) * static_cast<double>(segment_size(model));
}

// Each member's core, composed once.
std::vector<HvCore> member_cores(const HyperBinarySet& set) {
  std::vector<HvCore> cores;
  cores.reserve(set.count());
  for (const HyperBinaryKind& m : set.members()) cores.push_back(m.core());
  return cores;
}

uint32_t count_overlap(Model model, const HvCore& x, const HvCore& y) {
  Result<uint32_t> n = hyper_binary::overlap_raw(model, x.offsets().bytes(), y.offsets().bytes());
  // The models were already checked equal, so differing lengths are treated as a broken invariant
  // and stop the process instead of returning an error.
  if (!n.ok()) stop("member of another length");
  return *n;
}

// The cross sum C(A, B): ((overlap(a_i, b_j) * u_i) * v_j) added in member order.
double cross_sum(const HyperBinarySet& a, const HyperBinarySet& b) {
  const Model model = a.model();
  const std::vector<HvCore> ca = member_cores(a);
  const std::vector<HvCore> cb = member_cores(b);
  double sum = 0.0;
  for (size_t i = 0; i < ca.size(); ++i) {
    const double u = a.weight_at(i);
    for (size_t j = 0; j < cb.size(); ++j) {
      // The grouping (overlap * u) * v is fixed so that rounding matches on every build.
      sum += (static_cast<double>(count_overlap(model, ca[i], cb[j])) * u) * b.weight_at(j);
    }
  }
  return sum;
}

double inner_product_unchecked(const HyperBinarySet& a, const HyperBinarySet& b) {
  // Worked case: a one-member set of weight 1 against itself has overlap S, so the result is (S -
  // 1) / (S - 1) = 1.
  return (cross_sum(a, b) - 1.0) / frame_denominator(a.model());
}

}  // namespace

Result<double> frame_inner_product(const HyperBinarySet& a, const HyperBinarySet& b) {
  HV_TRY(same_model(a.model(), b.model()));
  return inner_product_unchecked(a, b);
}

Result<double> frame_cross(const HyperBinarySet& a, const HyperBinarySet& b) {
  HV_TRY(same_model(a.model(), b.model()));
  // For the same one-member set against itself, the result is (S - S) / (S - 1) = 0, the mirror of
  // the inner product.
  return (static_cast<double>(segment_size(a.model())) - cross_sum(a, b)) / frame_denominator(a.model());
}

Result<double> frame_correlation(const HyperBinarySet& a, const HyperBinarySet& b) {
  HV_TRY(same_model(a.model(), b.model()));
  const double ab = inner_product_unchecked(a, b);
  // Each set is paired with itself here, so these two calls need no model check of their own.
  const double aa = inner_product_unchecked(a, a);
  const double bb = inner_product_unchecked(b, b);
  return ab / std::sqrt(aa * bb);
}

Result<double> frame_cross_noise(const HyperBinarySet& a, const HyperBinarySet& b) {
  HV_ASSIGN_OR_RETURN(double ip, frame_inner_product(a, b));
  // The counts are multiplied as integers and converted to double once.
  return static_cast<double>(a.count() * b.count()) - ip;
}

Result<double> frame_coefficient(const HyperBinarySet& set, const HyperBinary& probe) {
  HV_TRY(same_model(probe.model(), set.model()));
  const Model model = set.model();
  const HvCore p = probe.core();
  const std::vector<HvCore> cores = member_cores(set);
  double sum = 0.0;
  for (size_t i = 0; i < cores.size(); ++i) {
    // The probe's core is composed once before the loop. Each member adds overlap * weight, so the
    // sum is a single-sided version of the cross sum.
    sum += static_cast<double>(count_overlap(model, cores[i], p)) * set.weight_at(i);
  }
  return (sum - 1.0) / frame_denominator(model);
}

}  // namespace morvenal::hv::hyper_binary_set
