// Attractors: selectors that rewrite the code of every chunk their inner selection picks by
// binding modifier vectors to it, so that the rewritten code looks like the items one is looking
// for; the usual attractors of a near-neighbour search.
//
// The rewritten code is the Knot, under the default domain and pod, of the base (the picked code,
// or the Sparkle of the picked chunk's id) followed by the kind's modifiers. The handed-over chunk
// keeps the picked chunk's note, extra, payload and flags, and the pick's extra is passed on
// unchanged. Vectors are built at the view's model; a base or modifier of another model is refused
// with InvalidArgument "model mismatch" before any offsets are read. The selection's result is the
// inner selection's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hv/domain.h"
#include "hv/hyper_binary_kind.h"
#include "select/nested_selector.h"

namespace morvenal::select {

class Attractor : public WrappingSelector {
 public:
  hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const final;

 protected:
  enum class Base { Code, Id };
  Attractor(Depth depth, ChunkSelectorPtr inner, Base base)
      : WrappingSelector(depth, std::move(inner)), base_(base) {}

  // The members bound after the base for one pick, at the view's model.
  virtual hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model,
                                                                 const memory::Chunk& picked) const = 0;
  // A record with the kind's hint, for the kind to fill.
  static describe::ChunkSelectorProto record(int32_t hint);

 private:
  Base base_;
};

// The two rewriting visitors: each wraps the outer visitor and, for every pick, binds the
// modifiers to the picked code (or to the Sparkle of the picked chunk's id) and hands the
// rewritten chunk and the pick's extra to the outer visitor, returning its result.
namespace attractors {
using Modifiers = std::function<hv::Result<std::vector<hv::HyperBinaryKind>>(const memory::Chunk& picked)>;
Visitor apply_code_modifier(hv::Model model, Modifiers modifiers, const Visitor& outer);
Visitor apply_id_modifier(hv::Model model, Modifiers modifiers, const Visitor& outer);
}  // namespace attractors

// Binds a ready-made modifier to the picked code (`WithCodeModifier`, hint 42) or to the Sparkle of
// the picked chunk's id (`WithIDModifier`, hint 43).
template <bool kIdBase>
class WithModifier final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<WithModifier>> make(hv::HyperBinaryKind modifier, ChunkSelectorPtr inner);
  // "WithCodeModifier({inner}, {modifier})" or "WithIDModifier({inner}, {modifier})".
  std::string fmt() const override;
  // The kind's hint and record: the modifier's message and the inner description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  WithModifier(Depth depth, hv::HyperBinaryKind modifier, ChunkSelectorPtr inner)
      : Attractor(depth, std::move(inner), kIdBase ? Base::Id : Base::Code), modifier_(std::move(modifier)) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model, const memory::Chunk&) const override;
  hv::HyperBinaryKind modifier_;
};
using WithCodeModifier = WithModifier<false>;
using WithIDModifier = WithModifier<true>;
extern template class WithModifier<false>;
extern template class WithModifier<true>;

// Exposes the value stored at one key of an Octopus: code × Sparkle(default, pod(key))^-1.
class TentacleAttractor final : public Attractor {
 public:
  // An empty key: InvalidArgument "tentacle key must not be empty" (the selector is dropped).
  static hv::Result<std::unique_ptr<TentacleAttractor>> make(ChunkSelectorPtr octopus_selector, std::string key);
  // "TentacleAttractor({octopus selector}, {quoted key})".
  std::string fmt() const override;
  // Hint 34: the key and the octopus selector's description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  TentacleAttractor(Depth depth, ChunkSelectorPtr octopus_selector, std::string key)
      : Attractor(depth, std::move(octopus_selector), Base::Code), key_(std::move(key)) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk&) const override;
  std::string key_;
};

// Shifts a Sequence's positions: code × Sparkle(default, STEP)^shift (the low 32 bits of the
// shift are the exponent; 0 gives the identity).
class SequenceShiftAttractor final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<SequenceShiftAttractor>> make(ChunkSelectorPtr sequence, int64_t shift);
  // "SequenceShiftAttractor({shift}, {sequence})".
  std::string fmt() const override;
  // Hint 38: the sequence selector's description and the low 32 bits of the shift.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  SequenceShiftAttractor(Depth depth, ChunkSelectorPtr sequence, int64_t shift)
      : Attractor(depth, std::move(sequence), Base::Code), shift_(shift) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk&) const override;
  int64_t shift_;
};

// Feature is to src as the answer is to dst: code × Knot[feature, src^-1].
class AnalogicalReasoner final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<AnalogicalReasoner>> make(hv::HyperBinaryKind src, hv::HyperBinaryKind feature,
                                                              ChunkSelectorPtr dst);
  // "AnalogicalReasoner({dst}, {src}, {feature})".
  std::string fmt() const override;
  // Hint 39: the dst description, src and feature messages.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  AnalogicalReasoner(Depth depth, hv::HyperBinaryKind src, hv::HyperBinaryKind feature, ChunkSelectorPtr dst)
      : Attractor(depth, std::move(dst), Base::Code), src_(std::move(src)), feature_(std::move(feature)) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk&) const override;
  hv::HyperBinaryKind src_;
  hv::HyperBinaryKind feature_;
};

// Looks for Sets of the candidate domain that contain the member: id × Sparkle(domain, SET_MARKER).
class SetAttractor final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<SetAttractor>> make(hv::Domain candidate_domain, ChunkSelectorPtr member);
  // "SetAttractor({member}, 0x{candidate domain id})".
  std::string fmt() const override;
  // Hint 35: the candidate domain's description and the member selector's.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  SetAttractor(Depth depth, hv::Domain candidate_domain, ChunkSelectorPtr member)
      : Attractor(depth, std::move(member), Base::Id), domain_(std::move(candidate_domain)) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk&) const override;
  hv::Domain domain_;
};

// Looks for Sequences of the candidate domain holding the member at `pos`:
// id × Knot[Sparkle(domain, SEQUENCE_MARKER), Sparkle(default, STEP)^pos].
class SequenceAttractor final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<SequenceAttractor>> make(hv::Domain candidate_domain, ChunkSelectorPtr member,
                                                             int32_t pos);
  // "SequenceAttractor({member}, {pos}, 0x{candidate domain id})".
  std::string fmt() const override;
  // Hint 36: the candidate domain's description, the member selector's and pos.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  SequenceAttractor(Depth depth, hv::Domain candidate_domain, ChunkSelectorPtr member, int32_t pos)
      : Attractor(depth, std::move(member), Base::Id), domain_(std::move(candidate_domain)), pos_(pos) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk&) const override;
  hv::Domain domain_;
  int32_t pos_;
};

// Looks for Octopuses holding the key/value pair: id × Sparkle(default, pod(key)).
class OctopusAttractor final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<OctopusAttractor>> make(std::string key, ChunkSelectorPtr value);
  // "OctopusAttractor({quoted key}, {value})".
  std::string fmt() const override;
  // Hint 37: the key and the value selector's description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  OctopusAttractor(Depth depth, std::string key, ChunkSelectorPtr value)
      : Attractor(depth, std::move(value), Base::Id), key_(std::move(key)) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk&) const override;
  std::string key_;
};

// Strips the set marker from a picked Set: code × Sparkle(the Set's domain, SET_MARKER)^-1. A
// picked code that is no Set: FailedPrecondition "not Set instance?".
class SetMembersAttractor final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<SetMembersAttractor>> make(ChunkSelectorPtr set_selector);
  // "SetMembersAttractor({set selector})".
  std::string fmt() const override;
  // Hint 32: the set selector's description.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  SetMembersAttractor(Depth depth, ChunkSelectorPtr set_selector)
      : Attractor(depth, std::move(set_selector), Base::Code) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk& picked) const override;
};

// Strips the sequence marker and the position binding from a picked Sequence:
// code × Sparkle(the Sequence's domain, SEQUENCE_MARKER)^-1, and × Sparkle(default, STEP)^-pos when
// pos is not 0 (-pos computed in 64 bits). A picked code that is no Sequence: FailedPrecondition
// "not Sequence instance?".
class SequenceMemberAttractor final : public Attractor {
 public:
  static hv::Result<std::unique_ptr<SequenceMemberAttractor>> make(ChunkSelectorPtr seq_selector, int32_t pos);
  // "SequenceMemberAttractor({sequence selector}, {pos})".
  std::string fmt() const override;
  // Hint 33: the sequence selector's description and pos.
  hv::Result<describe::ChunkSelectorProto> to_proto() const override;

  SequenceMemberAttractor(Depth depth, ChunkSelectorPtr seq_selector, int32_t pos)
      : Attractor(depth, std::move(seq_selector), Base::Code), pos_(pos) {}

 private:
  hv::Result<std::vector<hv::HyperBinaryKind>> modifiers(hv::Model model, const memory::Chunk& picked) const override;
  int32_t pos_;
};

}  // namespace morvenal::select
