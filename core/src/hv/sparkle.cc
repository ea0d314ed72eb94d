/*
 * Builds Sparkles and their powers, lazy equality, wire messages and text. Every composed Sparkle
 * comes from compose_sparkle, which records the name and exponent as metadata at once and leaves
 * drawing the offsets to a recipe that the lazy core runs when they are first needed. The
 * factories only choose a pod and pass exponent 1. power and from_proto call compose_sparkle again
 * with a new exponent instead of powering drawn offsets, while an identity Sparkle holds a filled
 * core and no recipe.
 */
#include "hv/sparkle.h"

#include "hv/env.h"
#include "hv/hyper_binary_kind.h"
#include "hv/proto_fields.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {

Sparkle compose_sparkle(Model model, Domain domain, Pod pod, int32_t exponent) {
  const RngHint hint = env::flag_rng();
  HvCore metadata = HvCore::metadata(model, domain, pod, exponent);
  // The recipe captures the name by value, so it stays valid after the caller's Domain and Pod are
  // gone; the drawn offsets and the exponent go to finish_compose.
  auto recipe = [model, domain = std::move(domain), pod = std::move(pod), exponent, hint]() {
    OffsetsBuffer offsets = OffsetsBuffer::uninitialized(offsets_total_byte(model));  // every byte is drawn
    sparse_op::random_offsets_into(model, hint, domain.id, pod.seed, offsets.bytes());
    return finish_compose(model, domain, pod, std::move(offsets), exponent);
  };
  return Sparkle(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)));
}

Sparkle Sparkle::make(Model model, Domain domain, Pod pod) {
  return compose_sparkle(model, std::move(domain), std::move(pod), 1);
}

Sparkle Sparkle::from_seed(Model model, Domain domain, uint64_t seed) {
  return make(model, std::move(domain), Pod::from_seed(seed));
}

Sparkle Sparkle::from_word(Model model, Domain domain, std::string_view word) {
  return make(model, std::move(domain), Pod::from_word(word));
}

Sparkle Sparkle::from_prewired(Model model, Domain domain, int32_t prewired) {
  return make(model, std::move(domain), Pod::from_prewired(prewired));
}

Sparkle Sparkle::identity(Model model) { return Sparkle(LazyHvCore::from_core(HvCore::make(model, Domain{}, Pod{}, 1))); }

Sparkle Sparkle::power(int64_t p) const {
  const HvCore& meta = lazy_.metadata();
  // A filled identity core is powered directly, with no recipe to rebuild.
  if (!lazy_.has_recipe()) return Sparkle(LazyHvCore::from_core(lazy_.filled()->power(p)));
  // The product keeps 32 bits: e.g. exponent 65536 and p 65536 give 2^32, whose low 32 bits are 0,
  // so the identity branch below is taken.
  const int32_t q = wrapping_exponent_product(meta.exponent(), p);
  // An exponent whose low 32 bits are 0 multiplies every offset into 0: the identity vector.
  if (p == 0 || q == 0) {
    return Sparkle(LazyHvCore::from_core(HvCore::make(meta.model(), meta.domain(), meta.pod(), 1)));
  }
  return compose_sparkle(meta.model(), meta.domain(), meta.pod(), q);
}

bool Sparkle::equal_lazy(const Sparkle& other) const {
  // A known hash of 0 proves nothing, and unequal hashes do not return false here; they fall
  // through to the name compare.
  const uint64_t known = cached_hash();
  if (known != 0 && known == other.cached_hash()) return true;
  const HvCore& a = lazy_.metadata();
  const HvCore& b = other.lazy_.metadata();
  if (a.model() != b.model() || a.domain().id != b.domain().id || a.pod().seed != b.pod().seed ||
      a.exponent() != b.exponent()) {
    return false;
  }
  // A blank Sparkle has no recipe and holds the identity vector; composed ones are never blank.
  return is_identity_form() == other.is_identity_form();
}

proto::HyperBinaryProto Sparkle::to_proto() const {
  if (is_identity_form()) {
    // An identity Sparkle travels as the raw identity vector.
    proto::HyperBinaryProto out;
    // With no offsets this message reads back through SparseSegmented::from_proto, where empty
    // offsets pass the size check as the identity vector.
    out.hint = wire_hint(KindTag::SparseSegmented);
    out.model = static_cast<int32_t>(model());
    out.stable_hash = identity_hash(model());
    return out;
  }
  return lazy_.metadata().to_base_proto(wire_hint(KindTag::Sparkle));
}

Result<Sparkle> Sparkle::from_proto(const proto::HyperBinaryProto& message) {
  // Domain and pod are read with no failure path; only the model and the exponent can refuse.
  HV_ASSIGN_OR_RETURN(Model model, proto_fields::read_model(message));
  Domain domain = proto_fields::read_domain(message);
  Pod pod = proto_fields::read_pod(message);
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  return compose_sparkle(model, std::move(domain), std::move(pod), exponent);
}

std::string Sparkle::fmt() const {
  const HvCore& meta = lazy_.metadata();
  std::string out = "✨:";
  if (meta.domain().id != 0) {
    out += meta.domain().to_string();
    out += ",";
  }
  // A pod seed of 0 prints IDENT even when the Sparkle is composed.
  out += meta.pod().seed != 0 ? meta.pod().to_string() : std::string("IDENT");
  // e.g. exponent -1 appends ",^-1".
  if (meta.exponent() != 0 && meta.exponent() != 1) {
    out += ",^";
    out += std::to_string(meta.exponent());
  }
  return out;
}

}  // namespace morvenal::hv
