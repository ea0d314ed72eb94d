// Binding of materialised cores: the segment-wise sum of offsets modulo 2^b.
//
// Binding is commutative and associative, the identity vector is its neutral element, and
// binding a vector with its inverse gives the identity vector.
#pragma once

#include <span>

#include "hv/bind.h"
#include "hv/hv_core.h"

namespace morvenal::hv::operators {

// The bound vector of the operands, named by `domain` and `pod`:
//   - no operand: InvalidArgument "bind: no operands";
//   - operands of different models: InvalidArgument "model mismatch" (before any offset is read);
//   - offsets of another length than the model's: InvalidArgument "offsets size mismatch";
//   - one operand: that core renamed (offsets, stable hash and exponent kept);
//   - two or more: the sum of their offsets as a raw vector with exponent 1 (a sum that is 0 in
//     every segment is the identity vector).
Result<HvCore> bind(const Domain& domain, const Pod& pod, std::span<const HvCore> operands);
// The same for operands held elsewhere (no core is copied).
Result<HvCore> bind_held(const Domain& domain, const Pod& pod, std::span<const HvCore* const> operands);

}  // namespace morvenal::hv::operators
