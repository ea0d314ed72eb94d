/*
 * Implements HyperBinaryKind, a variant over ten kinds, by dispatching each interface method
 * through std::visit to the kind it holds. A table indexed by KindTag gives each kind's name and
 * wire hint. from_proto uses the reverse lookup and then the chosen kind's own from_proto.
 * Destruction of nested kinds is flattened into a loop over a thread-local queue, so a deep tree
 * is torn down without one stack frame per level. compact and equal_lazy hand the work to the
 * kind-tree routines.
 */
#include "hv/hyper_binary_kind.h"

#include "hv/kind_tree.h"

#include <array>
#include <span>
#include <type_traits>
#include <vector>

namespace morvenal::hv {

namespace {

struct KindRow {
  std::string_view name;
  int32_t wire_hint;
};

// Indexed by declaration order.
constexpr std::array<KindRow, 10> kKinds = {{
    {"SparseSegmented", 1},
    {"Sparkle", 0},
    {"Knot", 6},
    {"Parcel", 7},
    {"Set", 3},
    {"Sequence", 4},
    {"Octopus", 5},
    {"Dart", 9},
    {"Cyclone", 8},
    {"Learner", 2},
}};

}  // namespace

std::string_view kind_name(KindTag tag) { return kKinds[static_cast<size_t>(tag)].name; }

int32_t wire_hint(KindTag tag) { return kKinds[static_cast<size_t>(tag)].wire_hint; }

std::optional<KindTag> kind_from_wire_hint(int32_t hint) {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    // Each wire hint appears in exactly one row, so the first match is the only one; for example,
    // hint 9 gives row 7, Dart.
    if (kKinds[i].wire_hint == hint) return static_cast<KindTag>(i);
  }
  return std::nullopt;
}

namespace {

// The values whose destruction is pending on this thread, while a drop runs its loop.
thread_local std::vector<HyperBinaryKind::Value>* pending_drops = nullptr;

void drop_in_loop(HyperBinaryKind::Value&& value) {
  // A drop is already running on this thread, so the value is queued and this nested destructor
  // returns at once instead of recursing.
  if (pending_drops != nullptr) {
    pending_drops->push_back(std::move(value));
    return;
  }
  std::vector<HyperBinaryKind::Value> pending;
  // The pointer refers to this local vector and is cleared after the loop, before the vector goes
  // away.
  pending_drops = &pending;
  pending.push_back(std::move(value));
  while (!pending.empty()) {
    // Destroyed at the end of the step; what it held last queues itself behind it.
    HyperBinaryKind::Value next = std::move(pending.back());
    pending.pop_back();
  }
  pending_drops = nullptr;
}

}  // namespace

HyperBinaryKind::~HyperBinaryKind() {
  // These three kinds bypass the queue and are destroyed on the ordinary path.
  if (holds<SparseSegmented>() || holds<Sparkle>() || holds<Cyclone>()) return;
  drop_in_loop(std::move(value_));
}

KindTag HyperBinaryKind::kind() const {
  // The tag comes from KindTraits of the held type, not from the variant index.
  return std::visit([](const auto& v) { return KindTraits<std::decay_t<decltype(v)>>::tag; }, value_);
}

std::string HyperBinaryKind::fmt() const {
  return std::visit([](const auto& v) { return v.fmt(); }, value_);
}

Model HyperBinaryKind::model() const {
  return std::visit([](const auto& v) { return v.model(); }, value_);
}

uint64_t HyperBinaryKind::stable_hash() const {
  return std::visit([](const auto& v) { return v.stable_hash(); }, value_);
}

HvCore HyperBinaryKind::core() const {
  return std::visit([](const auto& v) { return v.core(); }, value_);
}

const Domain& HyperBinaryKind::domain() const {
  // The explicit reference return type matters: without it the lambda would return a copy, and
  // this function would hand back a reference to a temporary.
  return std::visit([](const auto& v) -> const Domain& { return v.domain(); }, value_);
}

const Pod& HyperBinaryKind::pod() const {
  return std::visit([](const auto& v) -> const Pod& { return v.pod(); }, value_);
}

int32_t HyperBinaryKind::exponent() const {
  return std::visit([](const auto& v) { return v.exponent(); }, value_);
}

Result<HyperBinaryKind> HyperBinaryKind::power(int64_t n) const {
  return std::visit(
      [n](const auto& v) -> Result<HyperBinaryKind> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, SparseSegmented>) {
          // SparseSegmented's result is returned as it stands, and Sparkle's power is wrapped
          // directly with no error path. Composites go through HV_ASSIGN_OR_RETURN because they
          // can refuse a power.
          return v.power(n);
        } else if constexpr (std::is_same_v<T, Sparkle>) {
          return HyperBinaryKind(v.power(n));
        } else if constexpr (std::is_same_v<T, Learner>) {
          // The current core powered as a raw vector; the learner's state is not carried over.
          return HyperBinaryKind(SparseSegmented(v.core().power(n)));
        } else {
          HV_ASSIGN_OR_RETURN(T powered, v.power(n));
          return HyperBinaryKind(std::move(powered));
        }
      },
      value_);
}

uint64_t HyperBinaryKind::cached_hash() const {
  return std::visit([](const auto& v) { return v.cached_hash(); }, value_);
}

void HyperBinaryKind::compact() const { compact_tree(*this); }

bool HyperBinaryKind::equal_lazy(const HyperBinaryKind& other) const { return equal_lazy_tree(*this, other); }

namespace {

template <class T>
Result<HyperBinaryKind> read_kind(const proto::HyperBinaryProto& message) {
  HV_ASSIGN_OR_RETURN(T v, T::from_proto(message));
  return HyperBinaryKind(std::move(v));
}

}  // namespace

Result<HyperBinaryKind> HyperBinaryKind::from_proto(const proto::HyperBinaryProto& message) {
  const std::optional<KindTag> kind = kind_from_wire_hint(message.hint);
  // A hint missing from the table, such as 10 or -1, is refused before any kind's reader runs.
  if (!kind) return make_error(Code::FailedPrecondition, "unknown hint: " + std::to_string(message.hint));
  switch (*kind) {
    case KindTag::SparseSegmented: return read_kind<SparseSegmented>(message);
    case KindTag::Sparkle: return read_kind<Sparkle>(message);
    case KindTag::Knot: return read_kind<Knot>(message);
    case KindTag::Parcel: return read_kind<Parcel>(message);
    case KindTag::Set: return read_kind<Set>(message);
    case KindTag::Sequence: return read_kind<Sequence>(message);
    case KindTag::Octopus: return read_kind<Octopus>(message);
    case KindTag::Dart: return read_kind<Dart>(message);
    case KindTag::Cyclone: return read_kind<Cyclone>(message);
    case KindTag::Learner: return read_kind<Learner>(message);
  }
  // This is reached only when the tag lies outside the enumerators handled above.
  stop("unhandled kind");
}

proto::HyperBinaryProto HyperBinaryKind::to_proto() const {
  return std::visit([](const auto& v) { return v.to_proto(); }, value_);
}

bool HyperBinaryKind::equal(const HyperBinaryKind& a, const HyperBinaryKind& b) {
  if (a.equal_lazy(b)) return true;
  // When laziness proves nothing, the stable hashes are compared, which may compose either side.
  return a.stable_hash() == b.stable_hash();
}

}  // namespace morvenal::hv
