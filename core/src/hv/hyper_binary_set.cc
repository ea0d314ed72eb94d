/*
 * Implements the two member sets and the variant that holds either of them. Both sets read their
 * members from the wire through `read_members` and write them through `write_members`; they differ
 * only in the hint written and in whether weights travel. Every read ends in the set's `make`, so
 * a wire message passes the same checks as a direct call. `HyperBinarySetKind` forwards each
 * interface call to the held alternative through `set()` and picks the alternative on read from
 * the hint alone.
 */
#include "hv/hyper_binary_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hv/hyper_binary_kind.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

// On read only 1 selects a weighted set; 0 and any other value are read as uniform.
constexpr int32_t kUniformHint = 0;
constexpr int32_t kWeightedHint = 1;

// Whether every member has the first member's model.
bool one_model(std::span<const HyperBinaryKind> members) {
  const Model first = members.front().model();
  for (const HyperBinaryKind& m : members) {
    if (m.model() != first) return false;
  }
  return true;
}

// Stops at the first element that fails and returns its error, dropping the members already read.
// An empty `contains` gives an empty vector, which `make` then refuses.
Result<std::vector<HyperBinaryKind>> read_members(const proto::HyperBinarySetProto& message) {
  std::vector<HyperBinaryKind> members;
  members.reserve(message.contains.size());
  for (const proto::HyperBinaryProto& element : message.contains) {
    HV_ASSIGN_OR_RETURN(HyperBinaryKind member, HyperBinaryKind::from_proto(element));
    members.push_back(std::move(member));
  }
  return members;
}

// Takes the model from the first member, so the span must be non-empty, which every set keeps by
// construction.
proto::HyperBinarySetProto write_members(int32_t hint, std::span<const HyperBinaryKind> members) {
  proto::HyperBinarySetProto out;
  out.hint = hint;
  out.model = static_cast<int32_t>(members.front().model());
  out.contains.reserve(members.size());
  for (const HyperBinaryKind& m : members) out.contains.push_back(m.to_proto());
  return out;
}

// Pads to at least two digits: 3 gives "03", 123 gives "123". Twenty-four bytes hold any 64-bit
// size_t in decimal.
std::string item_index(size_t i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02zu", i);
  return buf;
}

}  // namespace

void normalise_weights(std::span<double> weights) {
  // -0.0 is the exact identity of addition, so a lone -0.0 weight sums to -0.0 rather than +0.0.
  double sum = -0.0;
  for (double w : weights) sum += w;
  // Weights that already sum to exactly 1.0 are left bit for bit; {1, 3} sums to 4 and becomes
  // {0.25, 0.75}.
  if (sum == 1.0) return;
  double largest = 0.0;
  bool finite = true;
  for (double w : weights) {
    finite = finite && std::isfinite(w);
    largest = std::max(largest, std::fabs(w));
  }
  // Example: {DBL_MAX, DBL_MAX} sums to inf; dividing by the largest gives {1, 1}, sum 2, then
  // {0.5, 0.5}. An infinite or NaN weight skips this and every weight ends NaN or infinite.
  if (std::isinf(sum) && finite) {
    // The sum overflowed: scale by the largest magnitude first, then sum what is left.
    for (double& w : weights) w /= largest;
    sum = -0.0;
    for (double w : weights) sum += w;
  }
  // A sum of 0 divides by zero here, giving NaN or infinite weights.
  for (double& w : weights) w /= sum;
}

std::string format_weight(double w) {
  // Handled before snprintf so non-finite values always print with these exact spellings, whatever
  // the C library writes.
  if (std::isnan(w)) return "NaN";
  if (std::isinf(w)) return w > 0 ? "inf" : "-inf";
  // "%.2f" of DBL_MAX is a 309-digit integer part plus ".00", which fits in 512 bytes.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", w);
  return buf;
}

// --- UniformSet ---

UniformSet::UniformSet(KindList members) : members_(std::move(members)) {}
UniformSet::UniformSet(const UniformSet&) = default;
UniformSet::UniformSet(UniformSet&&) noexcept = default;
UniformSet& UniformSet::operator=(const UniformSet&) = default;
UniformSet& UniformSet::operator=(UniformSet&&) noexcept = default;
UniformSet::~UniformSet() = default;

// Skips both checks; `model()` and `to_proto` read the first member, so the list must be non-empty
// and of one model.
UniformSet uniform_set_unchecked(KindList members) { return UniformSet(std::move(members)); }

Result<UniformSet> UniformSet::make(std::vector<HyperBinaryKind> members) {
  // Emptiness is tested first because `one_model` reads the first member.
  if (members.empty()) return make_error(Code::InvalidArgument, "UniformSet: no members");
  if (!one_model(members)) return make_error(Code::InvalidArgument, "UniformSet: inconsistent model");
  return UniformSet(std::move(members));
}

// Copies the member vector before adding, so this set is left as it was and the result holds its
// own vector.
Result<UniformSet> UniformSet::append_uniform(HyperBinaryKind member) const {
  if (member.model() != model()) return make_error(Code::InvalidArgument, "UniformSet: inconsistent model");
  std::vector<HyperBinaryKind> out = members_.vec();
  out.push_back(std::move(member));
  return UniformSet(std::move(out));
}

// Reserves n + 1 so the new member and the n copies fit in one allocation, new member first.
Result<UniformSet> UniformSet::prepend_uniform(HyperBinaryKind member) const {
  if (member.model() != model()) return make_error(Code::InvalidArgument, "UniformSet: inconsistent model");
  std::vector<HyperBinaryKind> out;
  out.reserve(members_.size() + 1);
  out.push_back(std::move(member));
  out.insert(out.end(), members_.vec().begin(), members_.vec().end());
  return UniformSet(std::move(out));
}

Result<UniformSet> UniformSet::from_proto(const proto::HyperBinarySetProto& message) {
  HV_ASSIGN_OR_RETURN(std::vector<HyperBinaryKind> members, read_members(message));
  return make(std::move(members));
}

proto::HyperBinarySetProto UniformSet::to_proto() const { return write_members(kUniformHint, members_); }

// Two members give "UniformSet{  item 00: A\n  item 01: B}": a newline between items, none before
// the closing brace.
std::string UniformSet::fmt() const {
  std::string out = "UniformSet{";
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i > 0) out += "\n";
    out += "  item " + item_index(i) + ": " + members_[i].fmt();
  }
  out += "}";
  return out;
}

// Index 0 always exists because construction refuses an empty list.
Model UniformSet::model() const { return members_[0].model(); }
uint64_t UniformSet::count() const { return members_.size(); }
std::span<const HyperBinaryKind> UniformSet::members() const { return members_; }
// The index is ignored; four members give 0.25 each.
double UniformSet::weight_at(size_t) const { return 1.0 / static_cast<double>(members_.size()); }

// Only uniform against uniform, member by member in order, so the same members in another order
// are not proved equal.
bool UniformSet::equal_lazy(const HyperBinarySetKind& other) const {
  if (other.is_weighted()) return false;
  const auto theirs = other.members();
  if (theirs.size() != members_.size()) return false;
  for (size_t i = 0; i < members_.size(); ++i) {
    if (!members_[i].equal_lazy(theirs[i])) return false;
  }
  return true;
}

void UniformSet::compact() const {
  for (const HyperBinaryKind& m : members_.vec()) m.compact();
}

Status UniformSet::for_each(const MemberVisitor& visit) const {
  // Computed once for all members; HV_TRY returns the first error and later members are not
  // visited.
  const double w = 1.0 / static_cast<double>(members_.size());
  for (const HyperBinaryKind& m : members_.vec()) HV_TRY(visit(m, w));
  return Status::Ok();
}

HyperBinarySetKind UniformSet::clone_set() const { return HyperBinarySetKind(*this); }

// --- WeightedSet ---

WeightedSet::WeightedSet(std::vector<double> weights, KindList members)
    : weights_(std::move(weights)), members_(std::move(members)) {}
WeightedSet::WeightedSet(const WeightedSet&) = default;
WeightedSet::WeightedSet(WeightedSet&&) noexcept = default;
WeightedSet& WeightedSet::operator=(const WeightedSet&) = default;
WeightedSet& WeightedSet::operator=(WeightedSet&&) noexcept = default;
WeightedSet::~WeightedSet() = default;

Result<WeightedSet> WeightedSet::make(std::vector<double> weights, std::vector<HyperBinaryKind> members) {
  if (members.empty()) return make_error(Code::InvalidArgument, "WeightedSet: no members");
  if (weights.size() != members.size()) {
    return make_error(Code::InvalidArgument, "WeightedSet: members and weights length mismatch");
  }
  if (!one_model(members)) return make_error(Code::InvalidArgument, "WeightedSet: inconsistent model");
  normalise_weights(weights);
  return WeightedSet(std::move(weights), std::move(members));
}

Result<WeightedSet> WeightedSet::from_proto(const proto::HyperBinarySetProto& message) {
  HV_ASSIGN_OR_RETURN(std::vector<HyperBinaryKind> members, read_members(message));
  // The message's weights are copied into `make`, so a weight count that differs from `contains`
  // fails there.
  return make(message.weights, std::move(members));
}

proto::HyperBinarySetProto WeightedSet::to_proto() const {
  proto::HyperBinarySetProto out = write_members(kWeightedHint, members_);
  // Writes the normalised weights, not those the caller passed to `make`.
  out.weights = weights_;
  return out;
}

std::string WeightedSet::fmt() const {
  std::string out = "WeightedSet{";
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i > 0) out += "\n";
    out += "  item " + item_index(i) + " (w=" + format_weight(weights_[i]) + "): " + members_[i].fmt();
  }
  out += "}";
  return out;
}

Model WeightedSet::model() const { return members_[0].model(); }
uint64_t WeightedSet::count() const { return members_.size(); }
std::span<const HyperBinaryKind> WeightedSet::members() const { return members_; }

bool WeightedSet::equal_lazy(const HyperBinarySetKind& other) const {
  if (!other.is_weighted()) return false;
  // Safe: `is_weighted` above proved the variant holds its second alternative.
  const WeightedSet& o = std::get<WeightedSet>(other.value());
  if (o.weights_.size() != weights_.size()) return false;
  for (size_t i = 0; i < weights_.size(); ++i) {
    // The negated `==` makes a NaN weight never match, while 0.0 and -0.0 do.
    if (!(weights_[i] == o.weights_[i])) return false;
  }
  if (o.members_.size() != members_.size()) return false;
  for (size_t i = 0; i < members_.size(); ++i) {
    if (!members_[i].equal_lazy(o.members_[i])) return false;
  }
  return true;
}

void WeightedSet::compact() const {
  for (const HyperBinaryKind& m : members_.vec()) m.compact();
}

Status WeightedSet::for_each(const MemberVisitor& visit) const {
  for (size_t i = 0; i < members_.size(); ++i) HV_TRY(visit(members_[i], weights_[i]));
  return Status::Ok();
}

HyperBinarySetKind WeightedSet::clone_set() const { return HyperBinarySetKind(*this); }

// --- HyperBinarySetKind ---

const HyperBinarySet& HyperBinarySetKind::set() const {
  // The explicit return type turns each alternative into a reference to the shared interface.
  return std::visit([](const auto& s) -> const HyperBinarySet& { return s; }, value_);
}

bool HyperBinarySetKind::equal_shape(const HyperBinarySetKind& other) const {
  // Counts are tested first, so the weight loop may index `theirs` by the length of `mine`.
  if (is_weighted() != other.is_weighted() || count() != other.count()) return false;
  // Two uniform sets of one count match whatever their members.
  if (!is_weighted()) return true;
  const auto& mine = std::get<WeightedSet>(value_).weights();
  const auto& theirs = std::get<WeightedSet>(other.value_).weights();
  for (size_t i = 0; i < mine.size(); ++i) {
    if (!(mine[i] == theirs[i])) return false;
  }
  return true;
}

Result<HyperBinarySetKind> HyperBinarySetKind::from_proto(const proto::HyperBinarySetProto& message) {
  // A uniform read ignores any weights in the message.
  if (message.hint == kWeightedHint) {
    HV_ASSIGN_OR_RETURN(WeightedSet s, WeightedSet::from_proto(message));
    return HyperBinarySetKind(std::move(s));
  }
  HV_ASSIGN_OR_RETURN(UniformSet s, UniformSet::from_proto(message));
  return HyperBinarySetKind(std::move(s));
}

proto::HyperBinarySetProto HyperBinarySetKind::to_proto() const {
  return std::visit([](const auto& s) { return s.to_proto(); }, value_);
}

}  // namespace morvenal::hv
