/*
 * Builds periodic Cyclone vectors lazily. make checks the period, and compose_cyclone records the
 * metadata and a recipe that fills the offsets and finishes the composition only when the core is
 * first needed; power and from_proto reuse that path. Every offset is a multiple of step = S /
 * period. It is drawn from a generator seeded by the domain and pod, or, under the all-zero seed,
 * laid out as the ramp i * step.
 */
#include "hv/cyclone.h"

#include "hv/bit_ops.h"
#include "hv/env.h"
#include "hv/hyper_binary_kind.h"
#include "hv/proto_fields.h"
#include "hv/rng.h"

namespace morvenal::hv {

namespace {

// The packed offsets of a Cyclone at exponent 1.
OffsetsBuffer cyclone_offsets(Model model, const Seed128& seed, uint64_t period) {
  const uint64_t s_size = segment_size(model);
  // Example: S=1024 and period 4 give step 256, so every offset lies in {0, 256, 512, 768}.
  const uint64_t step = period > s_size ? 0 : s_size / period;
  OffsetsBuffer out = OffsetsBuffer::zeroed(offsets_total_byte(model));
  auto bytes = out.bytes();
  // Any nonzero domain id or pod seed selects the random branch; only the all-zero seed gives the
  // ramp.
  if (seed.domain.id != 0 || seed.pod.seed != 0) {
    // The generator kind is read when the recipe runs, so the offsets follow the flag at
    // composition time.
    Rng rng = Rng::new_with_hint(env::flag_rng(), seed.domain.id, seed.pod.seed);
    for (uint64_t k = 0; k < s_size; k += 4) {
      // One 64-bit draw gives four 16-bit values, most significant first, one per segment of the
      // group; the loop steps by 4 because raw_batch_set writes a whole group. Because step
      // divides S, the reduction modulo S keeps each offset a multiple of step. Example: value 5
      // times 256 is 1280, stored as 256.
      const uint64_t t = rng.uint64();
      // raw_batch_set keeps the low b bits of each product: the offset modulo S.
      bit_ops::raw_batch_set(model, bytes, k, static_cast<uint32_t>((t >> 48) * step),
                             static_cast<uint32_t>(((t >> 32) & 0xffff) * step),
                             static_cast<uint32_t>(((t >> 16) & 0xffff) * step),
                             static_cast<uint32_t>((t & 0xffff) * step));
    }
  } else {
    for (uint64_t i = 0; i < s_size; i += 4) {
      // Example: with step 256 and S=1024, segments 0 to 3 get 0, 256, 512 and 768, and segment 4
      // gets 1024, which the mask reduces to 0, so the ramp repeats every period segments.
      bit_ops::raw_batch_set(model, bytes, i, static_cast<uint32_t>(i * step), static_cast<uint32_t>((i + 1) * step),
                             static_cast<uint32_t>((i + 2) * step), static_cast<uint32_t>((i + 3) * step));
    }
  }
  return out;
}

}  // namespace

Cyclone compose_cyclone(Model model, Seed128 seed, uint64_t period, int32_t exponent) {
  HvCore metadata = HvCore::metadata(model, seed.domain, seed.pod, exponent);
  // The recipe captures its own copy of the seed, moved in, together with the model, period and
  // exponent, so it can run after the caller's values are gone.
  auto recipe = [model, seed = std::move(seed), period, exponent]() {
    return finish_compose(model, seed.domain, seed.pod, cyclone_offsets(model, seed, period), exponent);
  };
  return Cyclone(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), period);
}

Result<Cyclone> Cyclone::make(Model model, Seed128 seed, uint64_t period) {
  if (period == 0) return make_error(Code::InvalidArgument, "period==0");
  const uint64_t s_size = segment_size(model);
  // The modulo test refuses periods that do not divide S, for example S=1024 with period 3.
  if (period > s_size || s_size % period != 0) {
    return make_error(Code::InvalidArgument, "impossible periodic vector");
  }
  // A new Cyclone starts at exponent 1.
  return compose_cyclone(model, std::move(seed), period, 1);
}

Result<Cyclone> Cyclone::power(int64_t p) const {
  // composite_power_exponent gives the new exponent or refuses a zero one; the period, model and
  // seed are kept.
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Cyclone", exponent(), p));
  return compose_cyclone(model(), seed128(), period_, q);
}

proto::HyperBinaryProto Cyclone::to_proto() const {
  proto::HyperBinaryProto out = lazy_.metadata().to_base_proto(wire_hint(KindTag::Cyclone));
  // A period divides the segment count (at most 2^16), so it fits the signed 32-bit field.
  out.cyclone = proto::CyclonePayload{static_cast<int32_t>(period_)};
  return out;
}

Result<Cyclone> Cyclone::from_proto(const proto::HyperBinaryProto& message) {
  HV_ASSIGN_OR_RETURN(Model model, proto_fields::read_model(message));
  Seed128 seed = proto_fields::read_seed(message);
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  if (!message.cyclone) return make_error(Code::FailedPrecondition, "missing cyclone payload");
  // The period is widened with its sign: a negative one lies far above any segment size.
  const auto period = static_cast<uint64_t>(static_cast<int64_t>(message.cyclone->period));
  // Rebuilding through make validates the period from the message; any other exponent is then
  // applied by power, which multiplies the starting exponent 1 by it.
  HV_ASSIGN_OR_RETURN(Cyclone cyclone, make(model, std::move(seed), period));
  if (exponent == 1) return cyclone;
  return cyclone.power(exponent);
}

std::string Cyclone::fmt() const {
  std::string out = "🌀(p=" + std::to_string(period_);
  // The same all-zero-seed test that selects the ramp in cyclone_offsets.
  if (domain().id == 0 && pod().seed == 0) out += ", sawtooth";
  if (exponent() != 1) out += ", exp=" + std::to_string(exponent());
  out += ")";
  return out;
}

}  // namespace morvenal::hv
