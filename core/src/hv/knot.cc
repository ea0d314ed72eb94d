/*
 * Builds, powers, encodes and prints Knots, the bind composite. `make` and `expand` check that
 * every part has one model, then `compose_knot` pairs a metadata core with a recipe that captures
 * the parts (a `KindList` copy, so shared), so building composes nothing. When the lazy core is
 * filled, `bound_core` composes the parts innermost first, reads each part's offset bytes through
 * `PartCores`, binds them into a fresh buffer and applies the exponent. `from_proto` rebuilds the
 * same recipe from a decoded member set.
 */
#include "hv/knot.h"

#include <array>
#include <list>
#include <span>
#include <type_traits>
#include <variant>

#include "hv/bind.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hyper_binary_set.h"
#include "hv/kind_tree.h"
#include "hv/packed_lanes.h"
#include "hv/proto_fields.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

// The hint written into the common fields of every Knot message.
constexpr int32_t kKnotHint = 6;

// Stops at the first part whose model differs; an empty list passes.
Status same_model(Model model, std::span<const HyperBinaryKind> parts) {
  for (const HyperBinaryKind& p : parts) {
    if (p.model() != model) return make_error(Code::InvalidArgument, "model mismatch");
  }
  return Status::Ok();
}

// The parts' cores read where they live: a raw vector's own, a composite's shared composed core
// (kept alive for the composition), a learner's current core (a copy kept here).
class PartCores {
 public:
  // The reference stays usable while this `PartCores` lives: a raw part's core is read in place, a
  // composite's fill is kept in `filled_`, and a learner's core is copied into `owned_`.
  const HvCore& hold(const HyperBinaryKind& part) {
    return std::visit(
        [this](const auto& v) -> const HvCore& {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, SparseSegmented>) {
            return v.raw_core();
          } else if constexpr (std::is_base_of_v<LazyComposite, T>) {
            return *filled_.emplace_back(v.lazy().filled());
          } else {
            return owned_.emplace_back(v.core());
          }
        },
        part.value());
  }

 private:
  std::vector<LazyHvCore::Filled> filled_;
  std::list<HvCore> owned_;  // stable addresses
};

// The Knot's core: the binding of every part's offsets, written once into fresh storage, under
// the Knot's name and raised to its exponent.
HvCore bound_core(const HvCore& metadata, std::span<const HyperBinaryKind> parts) {
  // Composing every part first means each `hold` below finds a composed core, so no composition
  // runs nested inside this one.
  compose_members(parts);
  const Model model = metadata.model();
  const size_t n = parts.size();
  // A few parts are read through the stack; longer lists through the heap.
  constexpr size_t kInline = 4;
  std::array<std::span<const uint8_t>, kInline> inline_operands;
  // Empty when there are at most four parts, so `operands` views the stack array; six parts, for
  // instance, take a heap vector of six spans.
  std::vector<std::span<const uint8_t>> more_operands(n > kInline ? n : 0);
  const std::span<std::span<const uint8_t>> operands =
      n > kInline ? std::span(more_operands) : std::span(inline_operands.data(), n);
  PartCores cores;
  for (size_t i = 0; i < n; ++i) {
    operands[i] = cores.hold(parts[i]).offsets().bytes();
    // A part whose offsets do not fit the model's lanes ends the composition here, before anything
    // is bound.
    if (!packed_lanes::fits(model, operands[i])) stop("knot part of another length");
  }
  OffsetsBuffer out = OffsetsBuffer::uninitialized(offsets_total_byte(model));
  const bool nonzero = operators::bind_into_on(best_kernel_path(), model, out.bytes(), operands);
  // Exponent 1 keeps the written buffer as it is; any other exponent goes through
  // `finish_compose`, which powers the offsets in place and rehashes them.
  if (metadata.exponent() == 1) {
    return HvCore::make_written(model, metadata.domain(), metadata.pod(), 1, std::move(out), !nonzero);
  }
  return finish_compose(model, metadata.domain(), metadata.pod(), std::move(out), metadata.exponent());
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
  HvCore metadata = HvCore::metadata(model, std::move(seed.domain), std::move(seed.pod), exponent);
  auto recipe = [parts](const HvCore& shell) { return bound_core(shell, parts); };
  return Knot(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), std::move(parts));
}

Result<Knot> Knot::make(Seed128 seed, std::vector<HyperBinaryKind> parts) {
  if (parts.empty()) return make_error(Code::InvalidArgument, "Knot: no parts");
  const Model model = parts.front().model();
  HV_TRY(same_model(model, parts));
  return compose_knot(model, std::move(seed), std::move(parts), 1);
}

Result<Knot> Knot::expand(std::vector<HyperBinaryKind> more) const {
  // Nothing to add returns a copy of this Knot, which shares its lazy core.
  if (more.empty()) return *this;
  HV_TRY(same_model(model(), more));
  std::vector<HyperBinaryKind> parts;
  // Knot {a, b} expanded by {c} gives parts {a, b, c}; Knot {a, b}^3 expanded by {c} gives parts
  // {Knot {a, b}^3, c}.
  if (exponent() == 1) {
    parts = parts_.vec();
  } else {
    // The powered vector cannot be described by its parts and an exponent once more parts are
    // bound in: this Knot itself becomes the first part.
    parts.push_back(HyperBinaryKind(*this));
  }
  parts.insert(parts.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  // The new Knot keeps this Knot's seed and starts again at exponent 1.
  return compose_knot(model(), seed128(), std::move(parts), 1);
}

Result<Knot> Knot::power(int64_t p) const {
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Knot", exponent(), p));
  // Only the exponent changes and the parts list is shared, so exponent 3 with p = 2 gives the
  // same parts at exponent 6.
  return compose_knot(model(), seed128(), parts_, q);
}

void Knot::compact() const {
  lazy_.compact();
  // Each part's own `compact` handles whatever that part holds.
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
  // Errors from decoding the member set are returned unchanged.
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
  // Parts a and b at exponent 3 print "🪢{a x b,^3}".
  if (exponent() != 0 && exponent() != 1) out += ",^" + std::to_string(exponent());
  out += "}";
  return out;
}

}  // namespace morvenal::hv
