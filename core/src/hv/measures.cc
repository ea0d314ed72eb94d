/*
 * Implements the similarity measures once as templates over both operand forms and exposes thin
 * overloads for each. Every measure goes through overlap_of, which checks the models before any
 * offset is read. Hamming and the Jaccard values are then derived from the overlap count and the
 * model's cardinality.
 */
#include "hv/measures.h"

#include "hv/overlap.h"

namespace morvenal::hv::hyper_binary {

namespace {

// These overloads let the templates borrow a core that is already materialised and build a
// HyperBinary's core otherwise.
const HvCore& materialised(const HvCore& core) { return core; }
HvCore materialised(const HyperBinary& x) { return x.core(); }

// The measures for either operand form: models first, then the cores (composed where needed).
template <typename V>
Result<uint32_t> overlap_of(const V& x, const V& y) {
  HV_TRY(same_model(x.model(), y.model()));
  // A returned temporary bound to a const reference lives until the function ends, so both forms
  // read valid offsets.
  const auto& a = materialised(x);
  const auto& b = materialised(y);
  return overlap_raw(a.model(), a.offsets().bytes(), b.offsets().bytes());
}

template <typename V>
Result<uint32_t> hamming_of(const V& x, const V& y) {
  HV_ASSIGN_OR_RETURN(uint32_t common, overlap_of(x, y));
  const uint64_t card = cardinality(x.model());
  // Each vector has card ON bits, so shared bits are subtracted twice; e.g. model 1 has card 256,
  // and overlap 200 gives 512 - 400 = 112.
  return static_cast<uint32_t>(card + card - 2 * uint64_t{common});
}

template <typename V>
Result<double> jaccard_distance_of(const V& x, const V& y) {
  HV_ASSIGN_OR_RETURN(uint32_t common, overlap_of(x, y));
  const uint64_t card = cardinality(x.model());
  const auto differ = static_cast<uint32_t>(card + card - 2 * uint64_t{common});
  // With overlap 0 the double division gives +inf; with the numbers above it gives 112 / 200 =
  // 0.56.
  return static_cast<double>(differ) / static_cast<double>(common);
}

template <typename V>
Result<double> jaccard_index_of(const V& x, const V& y) {
  HV_ASSIGN_OR_RETURN(double distance, jaccard_distance_of(x, y));
  return 1.0 - distance;
}

}  // namespace

Status same_model(Model x, Model y) {
  if (x != y) return make_error(Code::InvalidArgument, "model mismatch");
  return Status::Ok();
}

Result<uint32_t> overlap(const HyperBinary& x, const HyperBinary& y) { return overlap_of(x, y); }
Result<uint32_t> hamming(const HyperBinary& x, const HyperBinary& y) { return hamming_of(x, y); }
Result<double> jaccard_distance(const HyperBinary& x, const HyperBinary& y) { return jaccard_distance_of(x, y); }
Result<double> jaccard_index(const HyperBinary& x, const HyperBinary& y) { return jaccard_index_of(x, y); }
Result<uint32_t> overlap(const HvCore& x, const HvCore& y) { return overlap_of(x, y); }
Result<uint32_t> hamming(const HvCore& x, const HvCore& y) { return hamming_of(x, y); }
Result<double> jaccard_distance(const HvCore& x, const HvCore& y) { return jaccard_distance_of(x, y); }
Result<double> jaccard_index(const HvCore& x, const HvCore& y) { return jaccard_index_of(x, y); }

bool equal(const HyperBinary& x, const HyperBinary& y) { return x.stable_hash() == y.stable_hash(); }

HyperBinaryKind inverse(const HyperBinary& x) {
  // e * -1 never has low 32 bits 0 for an exponent e that is not 0, so no kind refuses it.
  Result<HyperBinaryKind> inverted = x.power(-1);
  if (!inverted.ok()) stop("inverse refused");
  return std::move(inverted).value();
}

bool is_identity(const HyperBinary& x) { return x.core().is_identity(); }

}  // namespace morvenal::hv::hyper_binary
