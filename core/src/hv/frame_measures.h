// Frame measures: similarities of two member sets seen as weighted collections of nearly
// orthogonal vectors, normalised against the overlap that unrelated vectors share (about one
// segment).
//
// Every measure keeps one fixed floating-point order (the build forbids contraction into fused
// multiply-add), so results are bit for bit reproducible. Sets, or a set and a probe, of
// different models are refused with InvalidArgument "model mismatch" before any core is composed.
#pragma once

#include "hv/hyper_binary.h"
#include "hv/hyper_binary_set.h"

namespace morvenal::hv::hyper_binary_set {

// (C(A, B) - 1) / ((1 - 2^-b) * S), with C the cross sum of overlap(a_i, b_j) * u_i * v_j: about
// 0 for unrelated sets, 1 for a one-member set against itself.
Result<double> frame_inner_product(const HyperBinarySet& a, const HyperBinarySet& b);
// (S - C(A, B)) / ((1 - 2^-b) * S): 0 for a one-member set against itself, about 1 for unrelated
// sets.
Result<double> frame_cross(const HyperBinarySet& a, const HyperBinarySet& b);
// IP(A, B) / sqrt(IP(A, A) * IP(B, B)), the three inner products taken in that order.
Result<double> frame_correlation(const HyperBinarySet& a, const HyperBinarySet& b);
// count(A) * count(B) - IP(A, B).
Result<double> frame_cross_noise(const HyperBinarySet& a, const HyperBinarySet& b);
// (sum of overlap(a_i, probe) * u_i, less 1) / ((1 - 2^-b) * S): the weight with which the probe
// is held in the set.
Result<double> frame_coefficient(const HyperBinarySet& set, const HyperBinary& probe);

}  // namespace morvenal::hv::hyper_binary_set

namespace morvenal::hv {
// The measures are also reachable from the library namespace itself.
using hyper_binary_set::frame_coefficient;
using hyper_binary_set::frame_correlation;
using hyper_binary_set::frame_cross;
using hyper_binary_set::frame_cross_noise;
using hyper_binary_set::frame_inner_product;
}  // namespace morvenal::hv
