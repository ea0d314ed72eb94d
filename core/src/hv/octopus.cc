/*
 * Builds Octopus composites, keyed collections whose core is the majority of each value bound with
 * its key's Sparkle. `make` and `from_proto` validate the keys and values, then hand them to
 * `compose_octopus`. That function stores a recipe beside metadata known up front (model, seed,
 * exponent) in a lazy core and keeps the keys and values alongside it. Power, lazy equality,
 * compaction and serialisation all work from those kept keys and values.
 */
#include "hv/octopus.h"

#include "hv/operators.h"
#include "hv/hyper_binary_kind.h"
#include "hv/learner.h"
#include "hv/hyper_binary_set.h"
#include "hv/kind_tree.h"
#include "hv/proto_fields.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

// The kind hint written into the base proto by to_proto.
constexpr int32_t kOctopusHint = 5;

// Stops at the first value of another model; an empty span passes.
Status values_of_model(Model model, std::span<const HyperBinaryKind> values) {
  for (const HyperBinaryKind& v : values) {
    if (v.model() != model) return make_error(Code::InvalidArgument, "model mismatch");
  }
  return Status::Ok();
}

// The majority of the values, each bound with its key's Sparkle in the default domain (the Knot of
// the two under the empty seed); a value under the default pod is taken unbound. A single value's
// majority is that bound value's own core.
HvCore compose_octopus_core(Model model, const Seed128& seed, const std::vector<Pod>& keys,
                            const std::vector<HyperBinaryKind>& values, int32_t exponent) {
  compose_members(values);
  if (values.size() == 1) {
    // A single value skips the majority entirely, but the exponent is still applied by
    // finish_compose.
    if (keys[0].seed == 0) return finish_compose(values[0].core(), exponent);
    const HvCore operands[2] = {compose_sparkle(model, Domain{}, keys[0], 1).core(), values[0].core()};
    // The values were checked against this model when the Octopus was built, so a refused bind is
    // treated as a programming error.
    Result<HvCore> knot = operators::bind(Domain{}, Pod{}, operands);
    if (!knot.ok()) stop("octopus value of another model");
    return finish_compose(*knot, exponent);
  }
  std::vector<SummedMember> bound;
  bound.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // A keyed member carries the Sparkle offsets with flag 1, which leaves the binding to
    // majority_of_sums instead of building each Knot here.
    SummedMember m{values[i].core().offsets(), PackedOffsets{}, 0};
    if (keys[i].seed != 0) m = {m.base, compose_sparkle(model, Domain{}, keys[i], 1).core().offsets(), 1};
    bound.push_back(std::move(m));
  }
  return finish_compose(majority_of_sums(model, seed, bound), exponent);
}

}  // namespace

Octopus::Octopus(LazyHvCore lazy, std::vector<Pod> keys, KindList values)
    : LazyComposite(std::move(lazy)), keys_(std::move(keys)), values_(std::move(values)) {}
Octopus::Octopus(const Octopus&) = default;
Octopus::Octopus(Octopus&&) noexcept = default;
Octopus& Octopus::operator=(const Octopus&) = default;
Octopus& Octopus::operator=(Octopus&&) noexcept = default;
Octopus::~Octopus() = default;

Octopus compose_octopus(Model model, Seed128 seed, std::vector<Pod> keys, KindList values, int32_t exponent) {
  HvCore metadata = HvCore::metadata(model, seed.domain, seed.pod, exponent);
  // The lambda takes its own copies of keys and values before the moves below; if the moves came
  // first, the recipe would capture moved-from vectors.
  auto recipe = [model, seed, keys, values, exponent]() {
    return compose_octopus_core(model, seed, keys, values.vec(), exponent);
  };
  return Octopus(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), std::move(keys), std::move(values));
}

// Both checks run before values.front() is read. The model comes from the first value, and
// duplicate key seeds are not refused.
Result<Octopus> Octopus::make(Seed128 seed, std::vector<Pod> keys, std::vector<HyperBinaryKind> values) {
  if (values.empty()) return make_error(Code::InvalidArgument, "Octopus: no values");
  if (keys.size() != values.size()) return make_error(Code::InvalidArgument, "Octopus: mismatched keys-values");
  const Model model = values.front().model();
  HV_TRY(values_of_model(model, values));
  return compose_octopus(model, std::move(seed), std::move(keys), std::move(values), 1);
}

// Linear scan that compares seeds only: with duplicate seeds the first value wins, and an absent
// key gives nullptr.
const HyperBinaryKind* Octopus::value_by_key(const Pod& key) const {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].seed == key.seed) return &values_[i];
  }
  return nullptr;
}

Result<Octopus> Octopus::power(int64_t p) const {
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Octopus", exponent(), p));
  // Keys and values pass on unchanged; only the exponent from composite_power_exponent differs.
  return compose_octopus(model(), seed128(), keys_, values_, q);
}

bool Octopus::equal_lazy(const Octopus& other) const {
  switch (metadata_test(lazy_, other.lazy_)) {
    case MetadataTest::kProvedEqual: return true;
    case MetadataTest::kDiffer: return false;
    case MetadataTest::kSame: break;
  }
  // Keys and values are compared position by position, so the same pairs in another order are
  // unequal here.
  if (!same_keys(other)) return false;
  for (size_t i = 0; i < values_.size(); ++i) {
    if (!values_[i].equal_lazy(other.values_[i])) return false;
  }
  return true;
}

bool Octopus::same_keys(const Octopus& other) const {
  if (keys_.size() != other.keys_.size() || values_.size() != other.values_.size()) return false;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].seed != other.keys_[i].seed) return false;
  }
  return true;
}

void Octopus::compact() const {
  lazy_.compact();
  for (const HyperBinaryKind& v : values_.vec()) v.compact();
}

proto::HyperBinaryProto Octopus::to_proto() const {
  proto::HyperBinaryProto out = lazy_.metadata().to_base_proto(kOctopusHint);
  proto::OctopusPayload& payload = out.octopus.emplace();
  payload.keys.reserve(keys_.size());
  for (const Pod& key : keys_) payload.keys.push_back(key.to_proto());
  payload.values = uniform_set_unchecked(values_).to_proto();
  return out;
}

// Failures here are FailedPrecondition, where make uses InvalidArgument. Values are checked
// against the model in the message, not against the first value.
Result<Octopus> Octopus::from_proto(const proto::HyperBinaryProto& message) {
  HV_ASSIGN_OR_RETURN(Model model, proto_fields::read_model(message));
  Seed128 seed = proto_fields::read_seed(message);
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  if (!message.octopus) return make_error(Code::FailedPrecondition, "missing octopus payload");
  std::vector<Pod> keys;
  keys.reserve(message.octopus->keys.size());
  for (const proto::Pod& key : message.octopus->keys) keys.push_back(Pod::from_proto(key));
  if (!message.octopus->values) return make_error(Code::FailedPrecondition, "missing octopus values");
  HV_ASSIGN_OR_RETURN(HyperBinarySetKind set, HyperBinarySetKind::from_proto(*message.octopus->values));
  const auto members = set.members();
  if (keys.size() != members.size()) {
    return make_error(Code::FailedPrecondition, "Octopus: mismatched keys-values");
  }
  std::vector<HyperBinaryKind> values(members.begin(), members.end());
  // The model check runs only after the key and value counts are known to agree.
  if (values_of_model(model, values).ok() == false) {
    return make_error(Code::FailedPrecondition, "model mismatch");
  }
  return compose_octopus(model, std::move(seed), std::move(keys), std::move(values), exponent);
}

std::string Octopus::fmt() const {
  // The output has the shape "🐙{key:(value), key:(value)}", in key order.
  std::string out = "🐙{";
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (i > 0) out += ", ";
    out += keys_[i].to_string() + ":(" + values_[i].fmt() + ")";
  }
  out += "}";
  return out;
}

}  // namespace morvenal::hv
