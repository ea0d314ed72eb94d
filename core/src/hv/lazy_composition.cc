/*
 * Holds the steps shared by composite recipes. `finish_compose` turns offsets composed at exponent
 * 1 into the final core, `composite_power_exponent` computes and checks a composite's powered
 * exponent, and `metadata_test` is the cheap first stage of lazy equality.
 */
#include "hv/lazy_composition.h"

#include <string>

#include "hv/sparse_operation.h"

namespace morvenal::hv {

HvCore finish_compose(const HvCore& core, int32_t exponent) {
  // Exponent 1 or an identity core reuses the offsets without thawing them; any other exponent
  // needs a writable copy to power in place.
  if (exponent == 1 || core.is_identity()) {
    return HvCore::make(core.model(), core.domain(), core.pod(), exponent, core.offsets());
  }
  return finish_compose(core.model(), core.domain(), core.pod(), core.offsets().thaw(), exponent);
}

HvCore finish_compose(Model model, Domain domain, Pod pod, OffsetsBuffer offsets, int32_t exponent) {
  // Empty offsets skip the power step.
  if (exponent != 1 && !offsets.empty()) sparse_op::power_in_place(model, exponent, offsets.bytes());
  return HvCore::make(model, std::move(domain), std::move(pod), exponent, std::move(offsets));
}

Result<int32_t> composite_power_exponent(std::string_view kind_name, int32_t exponent, int64_t p) {
  const int32_t q = wrapping_exponent_product(exponent, p);
  // A wrapped product can be 0 as well: exponent 2 with p = 2^31 gives 2^32, whose low 32 bits are
  // 0.
  if (q == 0) {
    return make_error(Code::InvalidArgument,
                      std::string(kind_name) + " has no identity-vector concept: Power(0) unsupported");
  }
  return q;
}

MetadataTest metadata_test(const LazyHvCore& a, const LazyHvCore& b) {
  const uint64_t known = a.known_hash();
  // Only a nonzero known hash on the first side counts, since 0 means not yet composed, so two
  // uncomposed sides fall through to the metadata comparison.
  if (known != 0 && known == b.known_hash()) return MetadataTest::kProvedEqual;
  const HvCore& x = a.metadata();
  const HvCore& y = b.metadata();
  if (x.model() != y.model() || x.domain().id != y.domain().id || x.pod().seed != y.pod().seed ||
      x.exponent() != y.exponent()) {
    return MetadataTest::kDiffer;
  }
  return MetadataTest::kSame;
}

}  // namespace morvenal::hv
