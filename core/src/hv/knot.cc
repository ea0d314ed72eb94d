#include "hv/knot.h"

#include "hv/bind.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hyper_binary_set.h"
#include "hv/kind_tree.h"
#include "hv/proto_fields.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

constexpr int32_t kKnotHint = 6;

Status same_model(Model model, std::span<const HyperBinaryKind> parts) {
  for (const HyperBinaryKind& p : parts) {
    if (p.model() != model) return make_error(Code::InvalidArgument, "model mismatch");
  }
  return Status::Ok();
}

// The binding of every part's offsets, in part order.
OffsetsBuffer bound_offsets(Model model, std::span<const HyperBinaryKind> parts) {
  compose_members(parts);
  std::vector<HvCore> cores;
  cores.reserve(parts.size());
  for (const HyperBinaryKind& p : parts) cores.push_back(p.core());
  std::vector<std::span<const uint8_t>> operands;
  operands.reserve(cores.size());
  for (const HvCore& c : cores) operands.push_back(c.offsets().bytes());
  OffsetsBuffer out = OffsetsBuffer::uninitialized(offsets_total_byte(model));
  if (!operators::bind_into(model, out.bytes(), operands).ok()) stop("knot part of another length");
  return out;
}

}  // namespace

Knot::Knot(LazyHvCore lazy, KindList parts)
    : LazyComposite(std::move(lazy)), parts_(std::move(parts)) {}
Knot::Knot(const Knot&) = default;
Knot::Knot(Knot&&) noexcept = default;
Knot& Knot::operator=(const Knot&) = default;
Knot& Knot::operator=(Knot&&) noexcept = default;
Knot::~Knot() = default;

Knot compose_knot(Model model, Seed128 seed, KindList parts, int32_t exponent) {
  HvCore metadata = HvCore::metadata(model, seed.domain, seed.pod, exponent);
  auto recipe = [model, seed, parts, exponent]() {
    return finish_compose(model, seed.domain, seed.pod, bound_offsets(model, parts), exponent);
  };
  return Knot(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), std::move(parts));
}

Result<Knot> Knot::make(Seed128 seed, std::vector<HyperBinaryKind> parts) {
  if (parts.empty()) return make_error(Code::InvalidArgument, "Knot: no parts");
  const Model model = parts.front().model();
  HV_TRY(same_model(model, parts));
  return compose_knot(model, std::move(seed), std::move(parts), 1);
}

Result<Knot> Knot::expand(std::vector<HyperBinaryKind> more) const {
  if (more.empty()) return *this;
  HV_TRY(same_model(model(), more));
  std::vector<HyperBinaryKind> parts;
  if (exponent() == 1) {
    parts = parts_.vec();
  } else {
    // The powered vector cannot be described by its parts and an exponent once more parts are
    // bound in: this Knot itself becomes the first part.
    parts.push_back(HyperBinaryKind(*this));
  }
  parts.insert(parts.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return compose_knot(model(), seed128(), std::move(parts), 1);
}

Result<Knot> Knot::power(int64_t p) const {
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Knot", exponent(), p));
  return compose_knot(model(), seed128(), parts_, q);
}

void Knot::compact() const {
  lazy_.compact();
  for (const HyperBinaryKind& p : parts_.vec()) p.compact();
}

proto::HyperBinaryProto Knot::to_proto() const {
  proto::HyperBinaryProto out = lazy_.metadata().to_base_proto(kKnotHint);
  out.knot.emplace().parts = uniform_set_unchecked(parts_).to_proto();
  return out;
}

Result<Knot> Knot::from_proto(const proto::HyperBinaryProto& message) {
  HV_TRY(proto_fields::read_model(message));
  Seed128 seed = proto_fields::read_seed(message);
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  if (!message.knot) return make_error(Code::FailedPrecondition, "missing knot payload");
  if (!message.knot->parts) return make_error(Code::FailedPrecondition, "missing knot parts");
  HV_ASSIGN_OR_RETURN(HyperBinarySetKind set, HyperBinarySetKind::from_proto(*message.knot->parts));
  const auto members = set.members();
  std::vector<HyperBinaryKind> parts(members.begin(), members.end());
  const Model model = parts.front().model();
  return compose_knot(model, std::move(seed), std::move(parts), exponent);
}

std::string Knot::fmt() const {
  std::string out = "🪢{";
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) out += " x ";
    out += parts_[i].fmt();
  }
  if (exponent() != 0 && exponent() != 1) out += ",^" + std::to_string(exponent());
  out += "}";
  return out;
}

}  // namespace morvenal::hv
