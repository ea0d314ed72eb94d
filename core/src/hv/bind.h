// Binding on packed offsets: the segment-wise sum of the operands' offsets modulo 2^b. Binding is
// commutative and associative, the identity vector (the empty string) is its neutral element, and
// binding a vector with its inverse gives the identity vector (all offsets 0).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/hv_error.h"
#include "hv/kernel_path.h"
#include "hv/model.h"

namespace morvenal::hv::operators {

// A list of packed offset strings; an empty string is an identity operand.
using PackedOperands = std::span<const std::span<const uint8_t>>;

// The bound packed offsets of the operands: a fresh string of `offsets_total_byte(model)` bytes.
// No operand gives all zeros. An operand that is neither empty nor of the model's full length is
// refused with InvalidArgument "offsets size mismatch" before any byte is read.
Result<std::vector<uint8_t>> bind_raw(Model model, PackedOperands operands);

// Writes the bound offsets of the operands into `out`, which must be exactly
// `offsets_total_byte(model)` bytes (otherwise a programming error: stops with
// "buf size mismatch?"). Operand lengths are checked as in `bind_raw`; on a refusal `out` is left
// untouched. `out` may be one of the operands; it must not partially overlap one. Allocates
// nothing.
Status bind_into(Model model, std::span<uint8_t> out, PackedOperands operands);

// The same on one given path, with lengths already checked (anything else stops). Returns whether
// any written offset is not 0 (false: `out` holds the identity vector). Every byte of `out` is
// written, so it may start uninitialised.
bool bind_into_on(KernelPath path, Model model, std::span<uint8_t> out, PackedOperands operands);

}  // namespace morvenal::hv::operators
