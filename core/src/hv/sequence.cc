#include "hv/sequence.h"

#include <string>

#include "hv/hyper_binary_kind.h"
#include "hv/kind_tree.h"
#include "hv/learner.h"
#include "hv/operators.h"
#include "hv/proto_fields.h"
#include "proto/enums.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

constexpr int32_t kSequenceHint = 4;
constexpr int32_t kSequenceMarker = static_cast<int32_t>(proto::Prewired::SequenceMarker);
constexpr int32_t kStep = static_cast<int32_t>(proto::Prewired::Step);

HvCore bind_two(const Seed128& seed, const HvCore& a, const HvCore& b) {
  const HvCore operands[2] = {a, b};
  Result<HvCore> bound = operators::bind(seed.domain, seed.pod, operands);
  if (!bound.ok()) stop("binding of cores of different models");
  return std::move(bound).value();
}

// The position's multiplier of the step: the step Sparkle raised to p has the step's offsets times
// p modulo the segment size, and every segment size divides 2^32.
uint32_t step_factor(int64_t position) { return static_cast<uint32_t>(static_cast<uint64_t>(position)); }

// The vector of a Sequence: the majority of its members, each bound with the step raised to its
// position (the Knot of the two under the empty seed), bound with the sequence marker of its domain
// and raised to its exponent.
HvCore compose_sequence(Model model, const Seed128& seed, const UniformSet& members, int32_t start,
                        int32_t exponent) {
  const HvCore step = Sparkle::from_prewired(model, Domain{}, kStep).core();
  const auto list = members.members();
  compose_members(list);
  HvCore m;
  if (list.size() == 1) {
    // One member: the majority is that bound member's own core, in the empty seed.
    m = bind_two(Seed128::zero(), list[0].core(), step.power(start));
  } else {
    // Two or more: the majority takes only some segments of each bound member, summed on demand.
    std::vector<SummedMember> bound;
    bound.reserve(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
      bound.push_back({list[k].core().offsets(), step.offsets(), step_factor(int64_t{start} + static_cast<int64_t>(k))});
    }
    m = majority_of_sums(model, seed, bound);
  }
  const HvCore marker = Sparkle::from_prewired(model, seed.domain, kSequenceMarker).core();
  return finish_compose(bind_two(seed, m, marker), exponent);
}

}  // namespace

Sequence compose_seq(Model model, Seed128 seed, UniformSet members, int32_t start, int32_t exponent) {
  HvCore metadata = HvCore::metadata(model, seed.domain, seed.pod, exponent);
  auto recipe = [model, seed, members, start, exponent]() {
    return compose_sequence(model, seed, members, start, exponent);
  };
  return Sequence(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), std::move(members), start);
}

Result<Sequence> Sequence::make(Seed128 seed, int32_t start, std::vector<HyperBinaryKind> members) {
  if (members.empty()) return make_error(Code::InvalidArgument, "Sequence: no members");
  const Model model = members.front().model();
  HV_ASSIGN_OR_RETURN(UniformSet set, UniformSet::make(std::move(members)));
  return compose_seq(model, std::move(seed), std::move(set), start, 1);
}

HyperBinaryKind Sequence::member(uint64_t idx) const {
  if (idx >= members_.count()) stop(("idx (" + std::to_string(idx) + ") out of range").c_str());
  return members_.members()[idx];
}

HvCore Sequence::unmasked() const {
  const Sparkle inverse_marker = Sparkle::from_prewired(model(), domain(), kSequenceMarker).power(-1);
  return bind_two(seed128(), core(), inverse_marker.core());
}

Result<Sequence> Sequence::power(int64_t p) const {
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Sequence", exponent(), p));
  return compose_seq(model(), seed128(), members_, start_, q);
}

Sequence Sequence::reset(int32_t start) && {
  if (start == start_) return std::move(*this);
  // An unpowered Sequence shifted along the step by the difference is exactly the Sequence of the
  // same members at the new start (the majority's choice of segments does not depend on the
  // members' contents). A powered one keeps its exponent over the shifted members, so the value
  // always composes to what its members, start and exponent say, and reads back unchanged from its
  // wire form.
  return compose_seq(model(), seed128(), std::move(members_), start, exponent());
}

Result<Sequence> Sequence::append(std::vector<HyperBinaryKind> more) && {
  std::vector<HyperBinaryKind> all(members_.members().begin(), members_.members().end());
  all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  HV_ASSIGN_OR_RETURN(UniformSet set, UniformSet::make(std::move(all)));
  return compose_seq(model(), seed128(), std::move(set), start_, 1);
}

Result<Sequence> Sequence::prepend(std::vector<HyperBinaryKind> more) && {
  const auto shift = static_cast<uint32_t>(more.size());
  std::vector<HyperBinaryKind> all = std::move(more);
  all.insert(all.end(), members_.members().begin(), members_.members().end());
  HV_ASSIGN_OR_RETURN(UniformSet set, UniformSet::make(std::move(all)));
  const auto start = static_cast<int32_t>(static_cast<uint32_t>(start_) - shift);
  return compose_seq(model(), seed128(), std::move(set), start, 1);
}

void Sequence::compact() const {
  lazy_.compact();
  members_.compact();
}

proto::HyperBinaryProto Sequence::to_proto() const {
  proto::HyperBinaryProto out = lazy_.metadata().to_base_proto(kSequenceHint);
  proto::SequencePayload& payload = out.sequence.emplace();
  payload.members = members_.to_proto();
  payload.start = start_;
  return out;
}

Result<Sequence> Sequence::from_proto(const proto::HyperBinaryProto& message) {
  Seed128 seed = proto_fields::read_seed(message);
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  if (!message.sequence) return make_error(Code::FailedPrecondition, "missing sequence payload");
  if (!message.sequence->members) return make_error(Code::FailedPrecondition, "missing sequence members");
  HV_ASSIGN_OR_RETURN(UniformSet members, UniformSet::from_proto(*message.sequence->members));
  const Model model = members.model();
  return compose_seq(model, std::move(seed), std::move(members), message.sequence->start, exponent);
}

std::string Sequence::fmt() const {
  std::string out = "📿[";
  const auto members = members_.members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ", ";
    out += members[i].fmt();
  }
  out += "]";
  const bool with_domain = domain().id != 0;
  if (with_domain) out += domain().to_string();
  if (start_ != 0) {
    if (with_domain) out += ",";
    out += "🏁" + std::to_string(start_);
  }
  return out;
}

}  // namespace morvenal::hv
