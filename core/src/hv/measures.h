// Similarity measures over hypervectors of any kind, through the `HyperBinary` interface.
//
// Operands of different models are refused (InvalidArgument "model mismatch") before any core is
// composed or any offset read. Composites are composed as needed.
#pragma once

#include <cstdint>

#include "hv/hyper_binary.h"
#include "hv/hyper_binary_kind.h"

namespace morvenal::hv::hyper_binary {

// The number of segments in which x and y have the same offset.
Result<uint32_t> overlap(const HyperBinary& x, const HyperBinary& y);
// The number of ON bits in which the two differ: card(x) + card(y) - 2 * overlap.
Result<uint32_t> hamming(const HyperBinary& x, const HyperBinary& y);
// hamming / overlap as doubles (+inf when nothing overlaps).
Result<double> jaccard_distance(const HyperBinary& x, const HyperBinary& y);
// 1 - jaccard_distance.
Result<double> jaccard_index(const HyperBinary& x, const HyperBinary& y);
// Equal stable hashes (composing where needed); models are not compared.
bool equal(const HyperBinary& x, const HyperBinary& y);
// The same measures of two materialised cores.
Result<uint32_t> overlap(const HvCore& x, const HvCore& y);
Result<uint32_t> hamming(const HvCore& x, const HvCore& y);
Result<double> jaccard_distance(const HvCore& x, const HvCore& y);
Result<double> jaccard_index(const HvCore& x, const HvCore& y);
// The model test every measure starts with: InvalidArgument "model mismatch".
Status same_model(Model x, Model y);

// The vector raised to -1 (every offset negated modulo 2^b); the result has the kind of x.
HyperBinaryKind inverse(const HyperBinary& x);
// Whether the materialised core of x carries no offsets (composes x if needed).
bool is_identity(const HyperBinary& x);

}  // namespace morvenal::hv::hyper_binary
