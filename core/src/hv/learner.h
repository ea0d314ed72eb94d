// The prototype learner: accumulates weighted observations (hypervectors of its own model) into
// one prototype whose segments are drawn from the observations in proportion to their weights.
//
// Two modes:
//   - list mode: the distinct observations themselves with integer weights, up to the list
//     capacity b * 2^(b-8) (8, 40, 192, 896, 4096 for models 1..5); the prototype is replayed from
//     the list on demand;
//   - buffer mode (after a spill, a bundled member set, or from stored state): the prototype as
//     packed offsets; each observation overwrites a random share of the segments proportional to
//     its weight against the total weight seen so far.
// Every random choice comes from the learner's own generator, seeded from its `Seed128`, so the
// same operations on the same seed give bit-identical results, and a learner read back from its
// wire form continues exactly as the one it was written from.
//
// The current core (what `core`, `stable_hash`, the support measures and the text form use): the
// own core when no entry is listed; the single entry's core when one is; the replayed list
// (`view_core`) when two or more are. The replayed core is cached until the learner changes.
//
// A learner is a plain value with one owner: updates need exclusive access. Copies are deep
// (generator state included), so a copy and its source make the same draws from then on; the
// listed observations are shared until either side changes its list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hv/hv_core.h"
#include "base/hv_error.h"
#include "hv/hyper_binary.h"
#include "hv/kind_list.h"
#include "hv/rng.h"
#include "hv/seed128.h"

namespace morvenal::proto {
struct HyperBinaryProto;
}

namespace morvenal::hv {

class HyperBinaryKind;
class HyperBinarySet;
class SparseOperation;

// 65,536 doubles: entry 0 is 1.0, entry k is 1/k (correctly rounded).
const std::array<double, 65536>& reciprocals();

// The largest number of entries a learner of the model lists: b * 2^(b-8).
uint64_t list_capacity(Model model);

// The number of segments an observation of weight w takes against the total `total`: w and
// `total` as doubles, w / total, times S, rounded half away from zero, converted to unsigned
// 64-bit saturating (NaN and negatives give 0).
uint64_t share_of_segments(uint64_t w, uint64_t total, uint64_t s);

// Ages and pool loads never wrap: a weight that would take the 64-bit counter `total` (named
// `what`) past 2^64 - 1 is refused with OutOfRange "weight {w} would overflow the {what} {total}".
Status check_counter_room(const char* what, uint64_t total, uint64_t weight);

// A partial Fisher-Yates shuffle of perm[start..min(limit, start + count)) (one generator word per
// four picks, 16 bits each, low bits first), then each picked segment of `buffer` gets the offset
// it has in `source` (0 for an empty source). Returns the end index.
uint64_t replace_segments(std::span<uint8_t> buffer, Rng& rng, Model model, std::vector<uint32_t>& perm,
                          uint64_t start, uint64_t count, uint64_t limit, std::span<const uint8_t> source);

class Learner {
 public:
  // An untrained learner (or one listing `first` with weight 1 and age 1), drawing from a
  // generator of the process default kind seeded with the domain id and the pod seed. A `first`
  // of another model is refused with FailedPrecondition "model mismatch".
  static Result<Learner> make(Model model, Seed128 seed, const HyperBinaryKind* first = nullptr);
  // Without a first observation; cannot fail.
  static Learner untrained(Model model, Seed128 seed);
  // The seed of a domain known only by `seed_hi` and a pod known only by `seed_lo`.
  static Learner with_seed(Model model, uint64_t seed_hi, uint64_t seed_lo);
  // Two draws of the sparse operation's generator (domain id, then pod seed) seed the learner.
  static Learner random(SparseOperation& so);
  // A buffer-mode learner of the given state. Refuses with FailedPrecondition, in this order: age
  // below 2 ("age<2: use Learner::new"); no buffer ("buffer required when age >= 2"); a buffer
  // that is not the model's packed size ("buffer size mismatch"); a margin above the segment count
  // ("diversity_margin out of range").
  static Result<Learner> full(Model model, Seed128 seed, uint64_t age, uint32_t diversity_margin,
                              std::optional<Rng> rng, std::optional<std::span<const uint8_t>> buffer);

  Learner(const Learner& other);
  Learner(Learner&&) noexcept;
  Learner& operator=(const Learner& other);
  Learner& operator=(Learner&&) noexcept;
  ~Learner();

  // --- Updates (the learner changes in place; a refusal changes nothing). ---

  // One observation of weight 1 / of the given weight (0 changes nothing). An observation of
  // another model is refused with FailedPrecondition "mismatched model", also for weight 0; a
  // weight that would take the age past 2^64 - 1 as `check_counter_room` says.
  Status bundle(const HyperBinary& observed);
  Status bundle_multiple(const HyperBinary& observed, uint64_t weight);
  // The step itself, for callers that checked the model: an equal listed entry gains the weight;
  // a new one is listed while there is room; otherwise the list spills and the observation
  // overwrites a share of the buffer.
  void bundle_inner(const HyperBinary& observed, uint64_t weight);
  // A whole member set as one observation of weight 1, shared among the members by their weights
  // (one member: like `bundle`). A set of another model: FailedPrecondition "mismatched model";
  // a learner of age 2^64 - 1 refuses it as `check_counter_room` says.
  Status bundle_set(const HyperBinarySet& set);
  // Spills a listing learner, then sets the age.
  void revitalize(uint64_t age);
  // Leaves list mode. Precondition (else a stop): at least one entry.
  void spill();
  // Adds the weight to the age and takes the buffer as the own core. Precondition: buffer mode.
  void finalize(uint64_t weight);

  // --- Queries. ---

  Model model() const { return s_->core.model(); }
  const Domain& domain() const { return s_->core.domain(); }
  const Pod& pod() const { return s_->core.pod(); }
  Seed128 seed128() const { return s_->core.seed128(); }
  int32_t exponent() const { return s_->core.exponent(); }
  uint64_t age() const { return s_->age; }
  const Rng& rng() const { return s_->rng; }
  const HvCore& own_core() const { return s_->core; }
  const std::vector<HyperBinaryKind>& entries() const { return s_->entries.vec(); }
  const std::vector<uint64_t>& weights() const { return s_->weights; }
  bool in_buffer_mode() const { return s_->buffer.has_value(); }
  const std::optional<std::vector<uint8_t>>& buffer() const { return s_->buffer; }
  uint32_t stored_diversity_margin() const { return s_->diversity_margin; }
  // Age 0: nothing weighed in yet (also a buffer or a list of zero weights read from storage).
  bool is_untrained() const { return s_->age == 0; }

  // A copy of the current core.
  HvCore core() const;
  // The core a spill would produce now, replayed on a copy of the generator (cached until the
  // learner changes). Precondition: at least one entry.
  HvCore view_core() const;
  // The packed offsets of the current core (empty for the identity).
  PackedOffsets core_offsets() const;
  uint64_t stable_hash() const;
  // The own core's hash when no entry is listed, otherwise 0.
  uint64_t cached_hash() const { return s_->entries.empty() ? s_->core.stable_hash() : 0; }
  // `HvCore::power` of the current core; p = 0 is refused with InvalidArgument "Learner has no
  // identity-vector concept: Power(0) unsupported", every other p (2^32 included) is taken.
  Result<HvCore> power(int64_t p) const;
  // The overlap of the current core with the offsets (empty: the identity) less 1, floored at 0.
  uint32_t support_raw(std::span<const uint8_t> offsets) const;
  // Refuse an untrained learner (FailedPrecondition "Support() called for untrained Learner" /
  // "Weight() called for untrained Learner") and a probe of another model (FailedPrecondition
  // "mismatched model"). `weight` gives the support s and s / ((1 - 2^-b) * S).
  Result<uint32_t> support(const HyperBinary& probe) const;
  Result<std::pair<uint32_t, double>> weight(const HyperBinary& probe) const;
  // S when untrained (age 0); the stored margin in buffer mode; S / entries rounded half away from
  // zero (saturating) in list mode.
  uint32_t diversity_margin() const;
  // 0.0 untrained (age 0); the entry count in list mode; in buffer mode 1.0 for margin S, else
  // S * reciprocals()[margin].
  double unique_estimated() const;
  // True only when the current cores are proved equal: the same learner; no entries on either side
  // and equal own hashes; both in buffer mode with equal own hashes; or both listing equal weights
  // and pairwise lazily equal entries (with two or more entries, also equal generator states, from
  // which the list is replayed).
  bool equal_lazy(const Learner& other) const;
  // The same test up to the entries: decided (true or false), or nothing when the two list equally
  // many entries that remain to be compared pairwise.
  std::optional<bool> equal_lazy_without_entries(const Learner& other) const;
  // `compact` of every entry; the own core stays.
  void compact() const;

  // The whole state: hint LEARNER, the own core's common fields and the learner payload.
  proto::HyperBinaryProto to_proto() const;
  // Reads and validates a learner message (FailedPrecondition for every refusal); see learner.cc.
  static Result<Learner> from_proto(const proto::HyperBinaryProto& message);

  // "💫{,age=0}" untrained; else "💫{📝0x..<low 16 bits of the current core's hash>,age=<age>}".
  std::string fmt() const;

 private:
  Learner(Rng rng, HvCore core);
  // Drops the cached replay; every update calls it.
  void changed() { s_->view_cache.reset(); }
  std::shared_ptr<const HvCore> cached_view() const;
  // The one listed entry, composed (with what it holds) without nesting compositions.
  const HyperBinaryKind& single_entry() const;
  void bundle_into_buffer(const HvCore& source, uint64_t weight);

  // The whole state, held out of line so that a learner, and every hypervector value that may hold
  // one, stays small. Every learner has one (a moved-from learner may only be destroyed or
  // assigned to).
  struct State {
    State(Rng r, HvCore c);
    State(const State& other);

    Rng rng;
    HvCore core;
    KindList entries;  // shared with copies until one of them changes its list
    std::vector<uint64_t> weights;
    std::optional<std::vector<uint8_t>> buffer;
    uint64_t age = 0;
    uint32_t diversity_margin = 0;
    // The replayed core of a listing learner: filled on first need, dropped by every update.
    // Guarded so that shared read-only use from several threads stays sound.
    mutable std::mutex view_lock;
    mutable std::shared_ptr<const HvCore> view_cache;
    // Whether the cached view was replayed from entries composed on trial (see `CompositionTrial`).
    mutable bool view_on_trial = false;
  };
  std::unique_ptr<State> s_;
};

// The packed offsets (P bytes) of a replayed list: the first entry's offsets, then each later
// entry overwriting its share w / (W + w) of the segments, W the weight replayed so far.
std::vector<uint8_t> replay_list(Model model, std::span<const HyperBinaryKind> entries,
                                 std::span<const uint64_t> weights, Rng& rng);

// A member of a majority given as packed offsets base + factor * term, segment by segment modulo
// the segment size (either string may be empty: all zeros).
struct SummedMember {
  PackedOffsets base;
  PackedOffsets term;
  uint32_t factor = 0;
};

// The majority of two or more such members with equal weights: the core that a fresh learner
// under `seed` holds after bundling the members' vectors as one member set. Only the segments that
// the majority takes from a member are summed, so the members are never built whole.
HvCore majority_of_sums(Model model, const Seed128& seed, std::span<const SummedMember> members);

// The shuffle step of `replace_segments`: picks perm[start..end) by the partial Fisher-Yates
// shuffle and returns end = min(limit, start + count). `limit` is at most 65,536.
uint64_t pick_segments(Rng& rng, std::vector<uint32_t>& perm, uint64_t start, uint64_t count, uint64_t limit);

}  // namespace morvenal::hv
