// Member sets: ordered lists of hypervectors of one model, each with a weight.
//
// A `UniformSet` gives each of its n members the weight 1/n; a `WeightedSet` carries the caller's
// weights, normalised at construction to sum 1. `HyperBinarySetKind` holds either. Member sets are
// the parts of Parcels, the wire form of Knot parts, the input of the majority step of composites
// and the operands of the frame measures.
//
// Promises:
//   - a set has at least one member, and every member has the first member's model (the
//     constructors and `append_uniform` / `prepend_uniform` refuse anything else);
//   - sets are immutable; copies share the members.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/hv_error.h"
#include "hv/kind_list.h"
#include "hv/model.h"

namespace morvenal::proto {
struct HyperBinarySetProto;
}

namespace morvenal::hv {

class HyperBinaryKind;
class HyperBinarySetKind;

// Visits one member with its weight; the first error ends the visit.
using MemberVisitor = std::function<Status(const HyperBinaryKind& member, double weight)>;

// The interface of a member set, in slot order.
class HyperBinarySet {
 public:
  virtual ~HyperBinarySet() = default;

  // 0: "UniformSet{...}" or "WeightedSet{...}".
  virtual std::string fmt() const = 0;
  // 1: the first member's model.
  virtual Model model() const = 0;
  // 2, 3: parameters of the model.
  uint64_t width() const { return hv::width(model()); }
  uint64_t cardinality() const { return hv::cardinality(model()); }
  // 4: proved equal without composing anything (false means "not proved").
  virtual bool equal_lazy(const HyperBinarySetKind& other) const = 0;
  // 5: `compact` of every member, in order.
  virtual void compact() const = 0;
  // 6: the number of members.
  virtual uint64_t count() const = 0;
  // 7: the members in order with their weights (1/n each in a uniform set).
  virtual Status for_each(const MemberVisitor& visit) const = 0;
  // 8: a copy.
  virtual HyperBinarySetKind clone_set() const = 0;

  // The members in order, and the weight `for_each` reports with member i.
  virtual std::span<const HyperBinaryKind> members() const = 0;
  virtual double weight_at(size_t i) const = 0;

 protected:
  HyperBinarySet() = default;
  HyperBinarySet(const HyperBinarySet&) = default;
  HyperBinarySet(HyperBinarySet&&) = default;
  HyperBinarySet& operator=(const HyperBinarySet&) = default;
  HyperBinarySet& operator=(HyperBinarySet&&) = default;
};

// Every member weighs 1/n.
class UniformSet final : public HyperBinarySet {
 public:
  // Refuses an empty list (InvalidArgument "UniformSet: no members"), then a member whose model
  // differs from the first member's (InvalidArgument "UniformSet: inconsistent model").
  static Result<UniformSet> make(std::vector<HyperBinaryKind> members);
  // Copies of the members followed by `member` / `member` followed by copies of the members; a
  // member of another model is refused with InvalidArgument "UniformSet: inconsistent model".
  Result<UniformSet> append_uniform(HyperBinaryKind member) const;
  Result<UniformSet> prepend_uniform(HyperBinaryKind member) const;

  // Reads each element of `contains` with `HyperBinaryKind::from_proto` (first error returned
  // unchanged), then `make`. The message's hint and model are not read.
  static Result<UniformSet> from_proto(const proto::HyperBinarySetProto& message);
  // Hint UNIFORM_SET, the model, each member's wire form; no weights.
  proto::HyperBinarySetProto to_proto() const;

  UniformSet(const UniformSet&);
  UniformSet(UniformSet&&) noexcept;
  UniformSet& operator=(const UniformSet&);
  UniformSet& operator=(UniformSet&&) noexcept;
  ~UniformSet() override;

  std::string fmt() const override;
  Model model() const override;
  bool equal_lazy(const HyperBinarySetKind& other) const override;
  void compact() const override;
  uint64_t count() const override;
  Status for_each(const MemberVisitor& visit) const override;
  HyperBinarySetKind clone_set() const override;
  std::span<const HyperBinaryKind> members() const override;
  double weight_at(size_t) const override;

 private:
  friend UniformSet uniform_set_unchecked(KindList members);
  explicit UniformSet(KindList members);

  KindList members_;
};

// A set built from members the caller has already checked (non-empty, one model). For the
// composites that assemble member sets of their own.
UniformSet uniform_set_unchecked(KindList members);

// Members with caller weights, normalised to sum 1.
class WeightedSet final : public HyperBinarySet {
 public:
  // Refuses, in this order: no members (InvalidArgument "WeightedSet: no members"); a weight count
  // other than the member count ("WeightedSet: members and weights length mismatch"); mixed models
  // ("WeightedSet: inconsistent model"). Then the weights are normalised (`normalise_weights`).
  // Sign and finiteness are not tested.
  static Result<WeightedSet> make(std::vector<double> weights, std::vector<HyperBinaryKind> members);

  // Reads `contains` as `UniformSet::from_proto` does, then `make` with the message's weights.
  static Result<WeightedSet> from_proto(const proto::HyperBinarySetProto& message);
  // Hint WEIGHTED_SET, the model, each member's wire form and the normalised weights.
  proto::HyperBinarySetProto to_proto() const;

  WeightedSet(const WeightedSet&);
  WeightedSet(WeightedSet&&) noexcept;
  WeightedSet& operator=(const WeightedSet&);
  WeightedSet& operator=(WeightedSet&&) noexcept;
  ~WeightedSet() override;

  const std::vector<double>& weights() const { return weights_; }

  std::string fmt() const override;
  Model model() const override;
  bool equal_lazy(const HyperBinarySetKind& other) const override;
  void compact() const override;
  uint64_t count() const override;
  Status for_each(const MemberVisitor& visit) const override;
  HyperBinarySetKind clone_set() const override;
  std::span<const HyperBinaryKind> members() const override;
  double weight_at(size_t i) const override { return weights_[i]; }

 private:
  WeightedSet(std::vector<double> weights, KindList members);

  std::vector<double> weights_;
  KindList members_;
};

// Either member set; answers every operation from the set it holds.
class HyperBinarySetKind final : public HyperBinarySet {
 public:
  using Value = std::variant<UniformSet, WeightedSet>;

  HyperBinarySetKind(UniformSet s) : value_(std::move(s)) {}
  HyperBinarySetKind(WeightedSet s) : value_(std::move(s)) {}

  const Value& value() const { return value_; }
  bool is_weighted() const { return value_.index() == 1; }
  // Both uniform, or both weighted with equal weights; as many members on each side.
  bool equal_shape(const HyperBinarySetKind& other) const;
  const HyperBinarySet& set() const;

  // WEIGHTED_SET (1) is read as a weighted set, any other hint as a uniform one.
  static Result<HyperBinarySetKind> from_proto(const proto::HyperBinarySetProto& message);
  proto::HyperBinarySetProto to_proto() const;

  std::string fmt() const override { return set().fmt(); }
  Model model() const override { return set().model(); }
  bool equal_lazy(const HyperBinarySetKind& other) const override { return set().equal_lazy(other); }
  void compact() const override { set().compact(); }
  uint64_t count() const override { return set().count(); }
  Status for_each(const MemberVisitor& visit) const override { return set().for_each(visit); }
  HyperBinarySetKind clone_set() const override { return *this; }
  std::span<const HyperBinaryKind> members() const override { return set().members(); }
  double weight_at(size_t i) const override { return set().weight_at(i); }

 private:
  Value value_;
};

// Divides each weight by the sum, summed left to right from -0.0, unless the sum is exactly 1.0.
// Finite weights whose sum overflows are first scaled by their largest magnitude. A sum of 0, or
// weights that are not finite, give weights that are not finite (NaN or infinite).
void normalise_weights(std::span<double> weights);

// A weight as the set texts print it: two digits after the point, rounded as C's "%.2f" (ties on
// exact binary halves to even); "NaN", "inf" and "-inf" for the values that are not finite.
std::string format_weight(double w);

}  // namespace morvenal::hv
