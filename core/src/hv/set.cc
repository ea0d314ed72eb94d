/*
 * Builds the unordered bundle composite: the majority of its members, bound with the set marker of
 * its own domain and raised to its exponent. `make`, `power` and `from_proto` all end in
 * `compose_set`, which pairs the metadata (model, seed, exponent) with a recipe that composes the
 * vector. `unmasked` binds with the inverse marker, and `to_proto` writes the common fields plus
 * the member set that `from_proto` reads back.
 */
#include "hv/set.h"

#include <string>

#include "hv/hyper_binary_kind.h"
#include "hv/majority.h"
#include "hv/operators.h"
#include "hv/proto_fields.h"
#include "proto/enums.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

constexpr int32_t kSetHint = 3;
constexpr int32_t kSetMarker = static_cast<int32_t>(proto::Prewired::SetMarker);

// The binding of two cores under a name; both are of the model, so binding cannot fail.
HvCore bind_two(const Seed128& seed, const HvCore& a, const HvCore& b) {
  const HvCore operands[2] = {a, b};
  Result<HvCore> bound = operators::bind(seed.domain, seed.pod, operands);
  // Both operands are of one model here, so a refusal can only mean a broken invariant, and it
  // stops.
  if (!bound.ok()) stop("binding of cores of different models");
  return std::move(bound).value();
}

}  // namespace

Set compose_set(Model model, Seed128 seed, UniformSet members, int32_t exponent) {
  HvCore metadata = HvCore::metadata(model, seed.domain, seed.pod, exponent);
  // The lambda takes its own copy of the members, and it must do so before `members` is moved into
  // the Set.
  auto recipe = [model, seed, members, exponent]() {
    const HvCore m = majority(model, seed, members);
    const HvCore marker = Sparkle::from_prewired(model, seed.domain, kSetMarker).core();
    return finish_compose(bind_two(seed, m, marker), exponent);
  };
  return Set(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), std::move(members));
}

Result<Set> Set::make(Seed128 seed, std::vector<HyperBinaryKind> members) {
  // This check comes before `front()`, which an empty vector cannot give, and the model is read
  // before the members are moved away.
  if (members.empty()) return make_error(Code::InvalidArgument, "Set: no members");
  const Model model = members.front().model();
  HV_ASSIGN_OR_RETURN(UniformSet set, UniformSet::make(std::move(members)));
  return compose_set(model, std::move(seed), std::move(set), 1);
}

HyperBinaryKind Set::member(uint64_t idx) const {
  if (idx >= members_.count()) stop(("idx (" + std::to_string(idx) + ") out of range").c_str());
  return members_.members()[idx];
}

HvCore Set::unmasked() const {
  const Sparkle inverse_marker = Sparkle::from_prewired(model(), domain(), kSetMarker).power(-1);
  return bind_two(seed128(), core(), inverse_marker.core());
}

// A refusal from `composite_power_exponent` is returned unchanged; otherwise the same members are
// recomposed under the combined exponent.
Result<Set> Set::power(int64_t p) const {
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Set", exponent(), p));
  return compose_set(model(), seed128(), members_, q);
}

void Set::compact() const {
  lazy_.compact();
  members_.compact();
}

proto::HyperBinaryProto Set::to_proto() const {
  proto::HyperBinaryProto out = lazy_.metadata().to_base_proto(kSetHint);
  out.set.emplace().members = members_.to_proto();
  return out;
}

Result<Set> Set::from_proto(const proto::HyperBinaryProto& message) {
  Seed128 seed = proto_fields::read_seed(message);
  // A zero exponent is refused before the payload is examined, and the model comes from the
  // decoded members, not from the message's model field.
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  if (!message.set) return make_error(Code::FailedPrecondition, "missing set payload");
  if (!message.set->members) return make_error(Code::FailedPrecondition, "missing set members");
  HV_ASSIGN_OR_RETURN(UniformSet members, UniformSet::from_proto(*message.set->members));
  const Model model = members.model();
  return compose_set(model, std::move(seed), std::move(members), exponent);
}

std::string Set::fmt() const {
  std::string out = "🫧{";
  const auto members = members_.members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ", ";
    out += members[i].fmt();
  }
  out += "}";
  // The default domain, id 0, is left out of the text.
  if (domain().id != 0) out += domain().to_string();
  return out;
}

}  // namespace morvenal::hv
