#include "hv/measures.h"

#include "hv/overlap.h"

namespace morvenal::hv::hyper_binary {

namespace {

Status same_model(const HyperBinary& x, const HyperBinary& y) {
  if (x.model() != y.model()) return make_error(Code::InvalidArgument, "model mismatch");
  return Status::Ok();
}

}  // namespace

Result<uint32_t> overlap(const HyperBinary& x, const HyperBinary& y) {
  HV_TRY(same_model(x, y));
  const HvCore a = x.core();
  const HvCore b = y.core();
  return overlap_raw(a.model(), a.offsets().bytes(), b.offsets().bytes());
}

Result<uint32_t> hamming(const HyperBinary& x, const HyperBinary& y) {
  HV_ASSIGN_OR_RETURN(uint32_t common, overlap(x, y));
  return static_cast<uint32_t>(x.cardinality() + y.cardinality() - 2 * uint64_t{common});
}

Result<double> jaccard_distance(const HyperBinary& x, const HyperBinary& y) {
  HV_ASSIGN_OR_RETURN(uint32_t common, overlap(x, y));
  const auto differ = static_cast<uint32_t>(x.cardinality() + y.cardinality() - 2 * uint64_t{common});
  return static_cast<double>(differ) / static_cast<double>(common);
}

Result<double> jaccard_index(const HyperBinary& x, const HyperBinary& y) {
  HV_ASSIGN_OR_RETURN(double distance, jaccard_distance(x, y));
  return 1.0 - distance;
}

bool equal(const HyperBinary& x, const HyperBinary& y) { return x.stable_hash() == y.stable_hash(); }

HyperBinaryKind inverse(const HyperBinary& x) {
  // e * -1 never has low 32 bits 0 for an exponent e that is not 0, so no kind refuses it.
  Result<HyperBinaryKind> inverted = x.power(-1);
  if (!inverted.ok()) stop("inverse refused");
  return std::move(inverted).value();
}

bool is_identity(const HyperBinary& x) { return x.core().is_identity(); }

}  // namespace morvenal::hv::hyper_binary
