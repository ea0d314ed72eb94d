#include "hv/hyper_binary_kind.h"

#include <array>
#include <type_traits>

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

// Every composite holds its own lazy core; the raw vector holds its core directly.
template <class T>
constexpr bool kIsComposite = std::is_base_of_v<LazyComposite, T>;

template <class T>
constexpr bool kAlwaysFalse = false;

}  // namespace

std::string_view kind_name(KindTag tag) { return kKinds[static_cast<size_t>(tag)].name; }

int32_t wire_hint(KindTag tag) { return kKinds[static_cast<size_t>(tag)].wire_hint; }

std::optional<KindTag> kind_from_wire_hint(int32_t hint) {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i].wire_hint == hint) return static_cast<KindTag>(i);
  }
  return std::nullopt;
}

KindTag HyperBinaryKind::kind() const {
  return std::visit([](const auto& v) { return KindTraits<std::decay_t<decltype(v)>>::tag; }, value_);
}

std::string HyperBinaryKind::fmt() const {
  // Knot, Parcel, Set, Sequence, Octopus, Learner: their own text forms. Dart: "🎯{", the tail's
  // text, "→", the head's text, "}".
  return std::visit([](const auto& v) { return v.fmt(); }, value_);
}

Model HyperBinaryKind::model() const {
  return std::visit([](const auto& v) { return v.model(); }, value_);
}

uint64_t HyperBinaryKind::stable_hash() const {
  // Learner: the hash of its current core (own core, single entry, or view core).
  return std::visit([](const auto& v) { return v.stable_hash(); }, value_);
}

HvCore HyperBinaryKind::core() const {
  return std::visit([](const auto& v) { return v.core(); }, value_);
}

const Domain& HyperBinaryKind::domain() const {
  return std::visit([](const auto& v) -> const Domain& { return v.domain(); }, value_);
}

const Pod& HyperBinaryKind::pod() const {
  return std::visit([](const auto& v) -> const Pod& { return v.pod(); }, value_);
}

int32_t HyperBinaryKind::exponent() const {
  return std::visit([](const auto& v) { return v.exponent(); }, value_);
}

Result<HyperBinaryKind> HyperBinaryKind::power(int64_t n) const {
  // Learner: `HvCore::power` of its current core, as a raw vector.
  return std::visit(
      [n](const auto& v) -> Result<HyperBinaryKind> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, SparseSegmented>) {
          return v.power(n);
        } else if constexpr (std::is_same_v<T, Sparkle>) {
          return HyperBinaryKind(v.power(n));
        } else {
          HV_ASSIGN_OR_RETURN(T powered, v.power(n));
          return HyperBinaryKind(std::move(powered));
        }
      },
      value_);
}

uint64_t HyperBinaryKind::cached_hash() const {
  // Learner: its own core's hash when it lists no entry, otherwise 0.
  return std::visit([](const auto& v) { return v.cached_hash(); }, value_);
}

void HyperBinaryKind::compact() const {
  // Knot, Set, Sequence: the lazy core, then each member in order. Parcel: the lazy core, then
  // each member of its member set. Octopus: the lazy core, then each value. Dart: the lazy core,
  // the tail, then the head (walked without growing the call depth). Learner: each entry.
  std::visit([](const auto& v) { v.compact(); }, value_);
}

bool HyperBinaryKind::equal_lazy(const HyperBinaryKind& other) const {
  const uint64_t mine = cached_hash();
  if (mine != 0 && mine == other.cached_hash()) return true;
  if (kind() != other.kind()) return false;
  return std::visit(
      [&other](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        const T& b = *other.get_if<T>();
        if constexpr (std::is_same_v<T, SparseSegmented>) {
          return a.model() == b.model() && a.stable_hash() == b.stable_hash();
        } else if constexpr (std::is_same_v<T, Sparkle>) {
          return a.equal_lazy(b);
        } else if constexpr (std::is_same_v<T, Cyclone>) {
          switch (metadata_test(a.lazy(), b.lazy())) {
            case MetadataTest::kProvedEqual: return true;
            case MetadataTest::kDiffer: return false;
            case MetadataTest::kSame: return a.period() == b.period();
          }
          return false;
        } else {
          static_assert(kAlwaysFalse<T>, "every kind needs its lazy equality");
        }
        // Knots and Sets: metadata test, then members pairwise in order. Sequences: metadata,
        // starts, members. Parcels: metadata, then the member sets. Octopuses and Learners: their
        // own lazy equality. Darts: metadata, tails, then the heads from step 1 (iteratively).
      },
      value_);
}

Result<HyperBinaryKind> HyperBinaryKind::from_proto(const proto::HyperBinaryProto& message) {
  const std::optional<KindTag> kind = kind_from_wire_hint(message.hint);
  if (!kind) return make_error(Code::FailedPrecondition, "unknown hint: " + std::to_string(message.hint));
  switch (*kind) {
    case KindTag::SparseSegmented: {
      HV_ASSIGN_OR_RETURN(SparseSegmented v, SparseSegmented::from_proto(message));
      return HyperBinaryKind(std::move(v));
    }
    case KindTag::Sparkle: {
      HV_ASSIGN_OR_RETURN(Sparkle v, Sparkle::from_proto(message));
      return HyperBinaryKind(std::move(v));
    }
    case KindTag::Cyclone: {
      HV_ASSIGN_OR_RETURN(Cyclone v, Cyclone::from_proto(message));
      return HyperBinaryKind(std::move(v));
    }
    // The readers of these kinds arrive with the kinds themselves.
    case KindTag::Knot:
    case KindTag::Parcel:
    case KindTag::Set:
    case KindTag::Sequence:
    case KindTag::Octopus:
    case KindTag::Dart:
    case KindTag::Learner:
      break;
  }
  return make_error(Code::Unimplemented, std::string(kind_name(*kind)) + ": wire form not readable yet");
}

proto::HyperBinaryProto HyperBinaryKind::to_proto() const {
  // Set: the common fields with hint SET and the `set` payload of its members. Knot, Parcel,
  // Sequence, Octopus, Dart, Learner: their own writers.
  return std::visit([](const auto& v) { return v.to_proto(); }, value_);
}

bool HyperBinaryKind::equal(const HyperBinaryKind& a, const HyperBinaryKind& b) {
  if (a.equal_lazy(b)) return true;
  return a.stable_hash() == b.stable_hash();
}

}  // namespace morvenal::hv
