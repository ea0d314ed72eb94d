/*
 * Attractor selectors wrap an inner selector and rewrite each chunk it picks before the caller's
 * visitor sees it. The picked chunk's code, or its id as a hypervector, becomes the first part of
 * a new Knot. Each kind's `modifiers` supplies the remaining parts, built from sparkles of
 * prewired markers, key words, domains and STEP powers. `Attractor::select` turns `modifiers` into
 * a callback, wraps the visitor with the code-based or id-based rewriter chosen by `base_`, and
 * hands that wrapper to `inner().select`. Every kind pairs a `make` factory, which derives its
 * nesting depth from the inner selector through `build`, with `fmt` for debug text and `to_proto`
 * for a hint-tagged description record.
 */
#include "select/attractors.h"

#include "base/debug_text.h"
#include "hv/knot.h"
#include "hv/sparkle.h"
#include "proto/enums.h"
#include "select/domain_pod_description.h"

namespace morvenal::select {

namespace {

namespace csp = describe::chunk_selector_proto;
using Kinds = std::vector<hv::HyperBinaryKind>;

// Returned whenever a part, or an input of a kind's modifiers, was built under a model other than
// the one the view reports.
hv::HvError model_mismatch() { return hv::HvError(hv::Code::InvalidArgument, "model mismatch"); }

// The enum is cast numerically, so each `proto::Prewired` value maps to the `hv::PrewiredValue`
// with the same number.
hv::Pod prewired(proto::Prewired value) { return hv::Pod::from_prewired(static_cast<hv::PrewiredValue>(value)); }

// Sparkle(domain, pod) of the model, exponent 1.
hv::Sparkle sparkle(hv::Model model, hv::Domain domain, hv::Pod pod) {
  return hv::compose_sparkle(model, std::move(domain), std::move(pod), 1);
}

// Sparkle(default, STEP)^k; an exponent whose low 32 bits are 0 gives the identity.
hv::Sparkle step_power(hv::Model model, int64_t k) { return sparkle(model, {}, prewired(proto::Prewired::Step)).power(k); }

// The Knot of the parts under the default domain and pod, every part of the model.
hv::Result<hv::Knot> knot_of(hv::Model model, Kinds parts) {
  // Every part is checked before any Knot is made, so one mismatched part fails the whole rewrite.
  for (const hv::HyperBinaryKind& part : parts) {
    if (part.model() != model) return model_mismatch();
  }
  return hv::Knot::make(hv::Seed128::zero(), std::move(parts));
}

// The returned visitor captures `outer` by reference, so `outer` must outlive it.
// `Attractor::select` meets this because the wrapper lives only for the duration of the
// `inner().select` call.
Visitor rewriting(hv::Model model, attractors::Modifiers modifiers, const Visitor& outer, bool id_base) {
  return [model, modifiers = std::move(modifiers), &outer, id_base](const memory::Chunk& picked,
                                                                     const SelectorExtra* extra) -> hv::Status {
    // The modifier parts are computed first; if they fail, the error is returned and `outer` is
    // never called for this chunk.
    HV_ASSIGN_OR_RETURN(Kinds parts, modifiers(picked));
    // The base goes in front, so the Knot's parts are base, modifier parts. With `id_base` the
    // chunk's id is converted to a hypervector; otherwise its code is cloned so `picked` stays
    // unchanged.
    parts.insert(parts.begin(), id_base ? hv::HyperBinaryKind(picked.id()) : picked.code.clone_hb());
    HV_ASSIGN_OR_RETURN(hv::Knot code, knot_of(model, std::move(parts)));
    // Only `code` is replaced; every other field of the picked chunk is carried over unchanged.
    memory::Chunk rewritten = picked;
    rewritten.code = hv::HyperBinaryKind(std::move(code));
    // The extra's read mark, if any, vouches for `picked`, not for the rewritten chunk.
    return outer(rewritten, extra);
  };
}

// `inner` is read for its depth before `make_unique` runs. Callers pass `std::move(inner)` among
// `args`, but forwarding only casts, so the pointer is still intact when `nesting_depth` is read.
// If the depth check fails, no object is built.
template <typename Kind, typename... Args>
hv::Result<std::unique_ptr<Kind>> build(const ChunkSelectorPtr& inner, Args&&... args) {
  HV_ASSIGN_OR_RETURN(Depth depth, nesting_depth_over({inner->nesting_depth()}));
  return std::make_unique<Kind>(depth, std::forward<Args>(args)...);
}

}  // namespace

namespace attractors {
// Rewrites the picked chunk's code; the id-based variant below differs only in using the chunk id
// as the base.
Visitor apply_code_modifier(hv::Model model, Modifiers modifiers, const Visitor& outer) {
  return rewriting(model, std::move(modifiers), outer, false);
}
Visitor apply_id_modifier(hv::Model model, Modifiers modifiers, const Visitor& outer) {
  return rewriting(model, std::move(modifiers), outer, true);
}
}  // namespace attractors

// The model comes from the view, so the same selector rewrites under whatever model the substrate
// uses.
hv::Status Attractor::select(memory::SubstrateView& view, const Visitor& visitor) const {
  const hv::Model model = view.model();
  // The callback captures `this` and runs the subclass's `modifiers` lazily, once per picked
  // chunk.
  attractors::Modifiers mods = [this, model](const memory::Chunk& picked) { return modifiers(model, picked); };
  const Visitor rewrite = base_ == Base::Code ? attractors::apply_code_modifier(model, std::move(mods), visitor)
                                              : attractors::apply_id_modifier(model, std::move(mods), visitor);
  return inner().select(view, rewrite);
}

// Only the hint is set here; each `to_proto` fills the one field that matches its hint.
describe::ChunkSelectorProto Attractor::record(int32_t hint) {
  describe::ChunkSelectorProto r;
  r.hint = hint;
  return r;
}

// ---- ready-made modifiers --------------------------------------------------------------------

template <bool kIdBase>
hv::Result<std::unique_ptr<WithModifier<kIdBase>>> WithModifier<kIdBase>::make(hv::HyperBinaryKind modifier,
                                                                               ChunkSelectorPtr inner) {
  return build<WithModifier>(inner, std::move(modifier), std::move(inner));
}
template <bool kIdBase>
std::string WithModifier<kIdBase>::fmt() const {
  // Example: an id-based instance whose inner fmt is `S` and whose modifier fmt is `M` gives
  // `WithIDModifier(S, M)`.
  return std::string(kIdBase ? "WithIDModifier(" : "WithCodeModifier(") + inner().fmt() + ", " + modifier_.fmt() + ")";
}
template <bool kIdBase>
hv::Result<describe::ChunkSelectorProto> WithModifier<kIdBase>::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  // `kIdBase` picks both the hint and the record field, so the two always agree.
  auto r = record(kIdBase ? describe::selector_hint::kWithIdModifier : describe::selector_hint::kWithCodeModifier);
  (kIdBase ? r.with_id_modifier : r.with_code_modifier) = csp::WithModifier{modifier_.to_proto(), std::move(in)};
  return r;
}
template <bool kIdBase>
hv::Result<Kinds> WithModifier<kIdBase>::modifiers(hv::Model, const memory::Chunk&) const {
  // The same stored modifier serves every picked chunk; it is cloned because the Knot takes its
  // parts by value.
  return Kinds{modifier_.clone_hb()};
}
// Explicit instantiation compiles both variants here, since the member templates are defined only
// in this file.
template class WithModifier<false>;
template class WithModifier<true>;

// ---- Tentacle --------------------------------------------------------------------------------

hv::Result<std::unique_ptr<TentacleAttractor>> TentacleAttractor::make(ChunkSelectorPtr octopus_selector,
                                                                       std::string key) {
  // An empty key is rejected before the depth check, so the inner selector is neither read nor
  // consumed.
  if (key.empty()) return hv::HvError(hv::Code::InvalidArgument, "tentacle key must not be empty");
  return build<TentacleAttractor>(octopus_selector, std::move(octopus_selector), std::move(key));
}
std::string TentacleAttractor::fmt() const { return "TentacleAttractor(" + inner().fmt() + ", " + hv::debug_text::quoted(key_) + ")"; }
hv::Result<describe::ChunkSelectorProto> TentacleAttractor::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kTentacle);
  r.tentacle = csp::TentacleAttractor{key_, std::move(in)};
  return r;
}
hv::Result<Kinds> TentacleAttractor::modifiers(hv::Model model, const memory::Chunk&) const {
  // This is the same key sparkle that `OctopusAttractor` uses, taken at exponent -1 instead of 1.
  return Kinds{sparkle(model, {}, hv::Pod::from_word(key_)).power(-1)};
}

// ---- sequence shift --------------------------------------------------------------------------

hv::Result<std::unique_ptr<SequenceShiftAttractor>> SequenceShiftAttractor::make(ChunkSelectorPtr sequence,
                                                                                 int64_t shift) {
  return build<SequenceShiftAttractor>(sequence, std::move(sequence), shift);
}
std::string SequenceShiftAttractor::fmt() const {
  return "SequenceShiftAttractor(" + std::to_string(shift_) + ", " + inner().fmt() + ")";
}
hv::Result<describe::ChunkSelectorProto> SequenceShiftAttractor::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kSequenceShiftAttractor);
  r.sequence_shift_attractor = csp::SequenceShift{std::move(in), static_cast<int32_t>(shift_)};
  return r;
}
hv::Result<Kinds> SequenceShiftAttractor::modifiers(hv::Model model, const memory::Chunk&) const {
  // Example: `shift_` = -2 gives `Sparkle(default, STEP)^-2` as the single part.
  return Kinds{step_power(model, shift_)};
}

// ---- analogy ---------------------------------------------------------------------------------

hv::Result<std::unique_ptr<AnalogicalReasoner>> AnalogicalReasoner::make(hv::HyperBinaryKind src,
                                                                         hv::HyperBinaryKind feature,
                                                                         ChunkSelectorPtr dst) {
  return build<AnalogicalReasoner>(dst, std::move(src), std::move(feature), std::move(dst));
}
std::string AnalogicalReasoner::fmt() const {
  return "AnalogicalReasoner(" + inner().fmt() + ", " + src_.fmt() + ", " + feature_.fmt() + ")";
}
hv::Result<describe::ChunkSelectorProto> AnalogicalReasoner::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kAnalogicalReasoner);
  r.analogical_reasoner = csp::AnalogicalReasoner{src_.to_proto(), feature_.to_proto(), std::move(in)};
  return r;
}
hv::Result<Kinds> AnalogicalReasoner::modifiers(hv::Model model, const memory::Chunk&) const {
  // Both stored vectors are checked against the view's model before the inverse is computed.
  if (src_.model() != model || feature_.model() != model) return model_mismatch();
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind inverse, src_.power(-1));
  // The feature and the inverted source are knotted together first, so the rewritten code is
  // Knot(base, Knot(feature, src^-1)).
  HV_ASSIGN_OR_RETURN(hv::Knot knot, knot_of(model, Kinds{feature_.clone_hb(), std::move(inverse)}));
  return Kinds{std::move(knot)};
}

// ---- set, sequence and octopus attractors ------------------------------------------------------

hv::Result<std::unique_ptr<SetAttractor>> SetAttractor::make(hv::Domain candidate_domain, ChunkSelectorPtr member) {
  return build<SetAttractor>(member, std::move(candidate_domain), std::move(member));
}
// The domain is shown only by its id, in hex.
std::string SetAttractor::fmt() const { return "SetAttractor(" + inner().fmt() + ", " + hex64(domain_.id) + ")"; }
hv::Result<describe::ChunkSelectorProto> SetAttractor::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kSetAttractor);
  r.set_attractor = csp::SetAttractor{describe_domain(domain_), std::move(in)};
  return r;
}
hv::Result<Kinds> SetAttractor::modifiers(hv::Model model, const memory::Chunk&) const {
  // The set marker is placed under the candidate domain given at construction, not under a domain
  // taken from the picked chunk.
  return Kinds{sparkle(model, domain_, prewired(proto::Prewired::SetMarker))};
}

hv::Result<std::unique_ptr<SequenceAttractor>> SequenceAttractor::make(hv::Domain candidate_domain,
                                                                       ChunkSelectorPtr member, int32_t pos) {
  return build<SequenceAttractor>(member, std::move(candidate_domain), std::move(member), pos);
}
std::string SequenceAttractor::fmt() const {
  return "SequenceAttractor(" + inner().fmt() + ", " + std::to_string(pos_) + ", " + hex64(domain_.id) + ")";
}
hv::Result<describe::ChunkSelectorProto> SequenceAttractor::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kSequenceAttractor);
  r.sequence_attractor = csp::SequenceAttractor{describe_domain(domain_), std::move(in), pos_};
  return r;
}
hv::Result<Kinds> SequenceAttractor::modifiers(hv::Model model, const memory::Chunk&) const {
  // Example: `pos_` = 2 gives Knot(Sparkle(domain_, SequenceMarker), Sparkle(default, STEP)^2) as
  // the single modifier part.
  HV_ASSIGN_OR_RETURN(hv::Knot knot, knot_of(model, Kinds{sparkle(model, domain_, prewired(proto::Prewired::SequenceMarker)),
                                                          step_power(model, pos_)}));
  return Kinds{std::move(knot)};
}

hv::Result<std::unique_ptr<OctopusAttractor>> OctopusAttractor::make(std::string key, ChunkSelectorPtr value) {
  return build<OctopusAttractor>(value, std::move(key), std::move(value));
}
std::string OctopusAttractor::fmt() const { return "OctopusAttractor(" + hv::debug_text::quoted(key_) + ", " + inner().fmt() + ")"; }
hv::Result<describe::ChunkSelectorProto> OctopusAttractor::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kOctopusAttractor);
  r.octopus_attractor = csp::OctopusAttractor{key_, std::move(in)};
  return r;
}
hv::Result<Kinds> OctopusAttractor::modifiers(hv::Model model, const memory::Chunk&) const {
  return Kinds{sparkle(model, {}, hv::Pod::from_word(key_))};
}

// ---- member attractors -------------------------------------------------------------------------

hv::Result<std::unique_ptr<SetMembersAttractor>> SetMembersAttractor::make(ChunkSelectorPtr set_selector) {
  return build<SetMembersAttractor>(set_selector, std::move(set_selector));
}
std::string SetMembersAttractor::fmt() const { return "SetMembersAttractor(" + inner().fmt() + ")"; }
hv::Result<describe::ChunkSelectorProto> SetMembersAttractor::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kSetMembers);
  r.set_members = csp::SetMembers{std::move(in)};
  return r;
}
hv::Result<Kinds> SetMembersAttractor::modifiers(hv::Model model, const memory::Chunk& picked) const {
  // The inner selector must pick chunks whose code holds a Set. Any other chunk yields
  // FailedPrecondition, and the error stops the selection.
  const hv::Set* set = picked.code.get_if<hv::Set>();
  if (set == nullptr) return hv::HvError(hv::Code::FailedPrecondition, "not Set instance?");
  // The marker is taken under the picked set's own domain and inverted, matching the part
  // `SetAttractor` adds for that domain.
  return Kinds{sparkle(model, set->domain(), prewired(proto::Prewired::SetMarker)).power(-1)};
}

hv::Result<std::unique_ptr<SequenceMemberAttractor>> SequenceMemberAttractor::make(ChunkSelectorPtr seq_selector,
                                                                                   int32_t pos) {
  return build<SequenceMemberAttractor>(seq_selector, std::move(seq_selector), pos);
}
std::string SequenceMemberAttractor::fmt() const {
  return "SequenceMemberAttractor(" + inner().fmt() + ", " + std::to_string(pos_) + ")";
}
hv::Result<describe::ChunkSelectorProto> SequenceMemberAttractor::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::SelectorDescription in, describe_inner());
  auto r = record(describe::selector_hint::kSequenceMember);
  r.sequence_member = csp::SequenceMember{std::move(in), pos_};
  return r;
}
hv::Result<Kinds> SequenceMemberAttractor::modifiers(hv::Model model, const memory::Chunk& picked) const {
  const hv::Sequence* sequence = picked.code.get_if<hv::Sequence>();
  // As with sets, a picked chunk that is not a Sequence stops the selection with
  // FailedPrecondition.
  if (sequence == nullptr) return hv::HvError(hv::Code::FailedPrecondition, "not Sequence instance?");
  Kinds out{sparkle(model, sequence->domain(), prewired(proto::Prewired::SequenceMarker)).power(-1)};
  // Position 0 adds no step part at all. Example: `pos_` = 3 appends `Sparkle(default, STEP)^-3`
  // after the inverted marker, giving two parts.
  if (pos_ != 0) out.emplace_back(step_power(model, -static_cast<int64_t>(pos_)));
  return out;
}

}  // namespace morvenal::select
