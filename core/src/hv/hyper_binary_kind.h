// The closed set of hypervector kinds, and the one value type in which a hypervector of any kind
// travels (composite members, Dart ends, learner entries, chunk codes, Python arguments).
//
// It implements `HyperBinary` by handing each operation to the kind it holds. Copies share the
// kind's members and its lazy core, so copying costs the same at any nesting depth, and a core
// composed or compacted through one copy is composed or compacted for all of them. Walks over
// what a value holds (composing, equality, compaction, dropping) run as loops, never as a
// recursion per level (see kind_tree.h).
//
// The kinds, in declaration order (which the Python class mapping follows):
//   0 SparseSegmented, 1 Sparkle, 2 Knot, 3 Parcel, 4 Set, 5 Sequence, 6 Octopus, 7 Dart,
//   8 Cyclone, 9 Learner.
// The wire hints of `HyperBinaryProto` number them in an order of their own (`wire_hint`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hv/cyclone.h"
#include "hv/dart.h"
#include "hv/hyper_binary.h"
#include "hv/knot.h"
#include "hv/learner.h"
#include "hv/octopus.h"
#include "hv/parcel.h"
#include "hv/sequence.h"
#include "hv/set.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"

namespace morvenal::hv {

// The kinds in declaration order.
enum class KindTag : uint8_t {
  SparseSegmented = 0,
  Sparkle = 1,
  Knot = 2,
  Parcel = 3,
  Set = 4,
  Sequence = 5,
  Octopus = 6,
  Dart = 7,
  Cyclone = 8,
  Learner = 9,
};

// The kind's name ("SparseSegmented", "Sparkle", ...).
std::string_view kind_name(KindTag tag);
// The number of `HyperBinaryProto.hint` for a kind: Sparkle 0, SparseSegmented 1, Learner 2,
// Set 3, Sequence 4, Octopus 5, Knot 6, Parcel 7, Cyclone 8, Dart 9.
int32_t wire_hint(KindTag tag);
// The kind a wire hint names; nothing outside 0..9.
std::optional<KindTag> kind_from_wire_hint(int32_t hint);

// The tag of each kind type.
template <class T>
struct KindTraits;
template <KindTag T>
struct KindTagIs {
  static constexpr KindTag tag = T;
};
template <>
struct KindTraits<SparseSegmented> : KindTagIs<KindTag::SparseSegmented> {};
template <>
struct KindTraits<Sparkle> : KindTagIs<KindTag::Sparkle> {};
template <>
struct KindTraits<Cyclone> : KindTagIs<KindTag::Cyclone> {};
template <>
struct KindTraits<Knot> : KindTagIs<KindTag::Knot> {};
template <>
struct KindTraits<Parcel> : KindTagIs<KindTag::Parcel> {};
template <>
struct KindTraits<Set> : KindTagIs<KindTag::Set> {};
template <>
struct KindTraits<Sequence> : KindTagIs<KindTag::Sequence> {};
template <>
struct KindTraits<Octopus> : KindTagIs<KindTag::Octopus> {};
template <>
struct KindTraits<Dart> : KindTagIs<KindTag::Dart> {};
template <>
struct KindTraits<Learner> : KindTagIs<KindTag::Learner> {};

class HyperBinaryKind final : public HyperBinary {
 public:
  // The alternatives. The tag of a value is `KindTraits<T>::tag`, not the variant index.
  // A kind that holds `HyperBinaryKind` values (Knot, Set, Sequence, Octopus, Parcel, Dart,
  // Learner) is complete before this class is; it keeps its members in containers that accept an
  // incomplete element type (std::vector) or behind a pointer (a Dart's ends), and declares its
  // copy, move and destructor out of line, where `HyperBinaryKind` is complete.
  using Value =
      std::variant<SparseSegmented, Sparkle, Cyclone, Knot, Parcel, Set, Sequence, Octopus, Dart, Learner>;

  HyperBinaryKind(SparseSegmented v) : value_(std::move(v)) {}
  HyperBinaryKind(Sparkle v) : value_(std::move(v)) {}
  HyperBinaryKind(Cyclone v) : value_(std::move(v)) {}
  HyperBinaryKind(Knot v) : value_(std::move(v)) {}
  HyperBinaryKind(Parcel v) : value_(std::move(v)) {}
  HyperBinaryKind(Set v) : value_(std::move(v)) {}
  HyperBinaryKind(Sequence v) : value_(std::move(v)) {}
  HyperBinaryKind(Octopus v) : value_(std::move(v)) {}
  HyperBinaryKind(Dart v) : value_(std::move(v)) {}
  HyperBinaryKind(Learner v) : value_(std::move(v)) {}

  HyperBinaryKind(const HyperBinaryKind&) = default;
  HyperBinaryKind(HyperBinaryKind&&) noexcept = default;
  HyperBinaryKind& operator=(const HyperBinaryKind&) = default;
  HyperBinaryKind& operator=(HyperBinaryKind&&) noexcept = default;
  // What the value holds may be the last reference to a long chain of held vectors: their
  // destruction is queued on this thread and run in a loop, so dropping a vector nested any
  // number of levels deep takes the stack of one level.
  ~HyperBinaryKind() override;

  KindTag kind() const;
  template <class T>
  bool holds() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  // Mutable access, for the owner of a learner held as a kind.
  template <class T>
  T* get_mut_if() {
    return std::get_if<T>(&value_);
  }
  const Value& value() const { return value_; }

  // Content equality: `equal_lazy`, else the stable hashes (composing where they are not known).
  static bool equal(const HyperBinaryKind& a, const HyperBinaryKind& b);
  // Reads the message with the reader of the kind its hint names; the reader's error is
  // returned unchanged. A hint outside 0..9: FailedPrecondition "unknown hint: {}".
  static Result<HyperBinaryKind> from_proto(const proto::HyperBinaryProto& message);
  // The wire form of the value; cannot fail and composes nothing.
  proto::HyperBinaryProto to_proto() const;

  // HyperBinary.
  std::string fmt() const override;
  Model model() const override;
  uint64_t stable_hash() const override;
  HvCore core() const override;
  const Domain& domain() const override;
  const Pod& pod() const override;
  int32_t exponent() const override;
  HyperBinaryKind clone_hb() const override { return *this; }
  Result<HyperBinaryKind> power(int64_t n) const override;
  bool equal_lazy(const HyperBinaryKind& other) const override;
  void compact() const override;
  uint64_t cached_hash() const override;

 private:
  Value value_;
};

}  // namespace morvenal::hv
