/*
 * Accumulates weighted hypervector observations into a learner whose vector can be read back at
 * any time. While few distinct observations have been seen, the learner keeps them as a list of
 * entries with weights and replays the list into a vector on demand. Once the list is full, or a
 * set is bundled, it spills into a packed offsets buffer, and each later observation overwrites a
 * random share of segments in proportion to its weight over the age. The shared helpers below pick
 * segments by a partial shuffle of one permutation and copy or sum b-bit fields. Queries read
 * whichever form is live, and the wire form round-trips either one with consistency checks.
 */
#include "hv/learner.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "hv/bit_ops.h"
#include "hv/env.h"
#include "hv/kind_tree.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hyper_binary_set.h"
#include "hv/lazy_hv_core.h"
#include "hv/overlap.h"
#include "hv/proto_fields.h"
#include "hv/sparse_operation.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

constexpr int32_t kLearnerHint = 2;

// x rounded half away from zero, converted to unsigned 64-bit saturating (NaN and negatives: 0).
uint64_t round_saturating(double x) {
  // Rounds half away from zero, so 2.5 becomes 3 and -0.4 becomes -0.0, which passes the test
  // below and casts to 0.
  const double r = std::round(x);
  // Written as a negated comparison so that NaN, for which every comparison is false, also lands
  // here.
  if (!(r >= 0.0)) return 0;
  // 2^64 is the first double past the uint64 range; anything at or above it saturates instead of
  // overflowing the cast.
  if (r >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}

// Each round starts from the identity permutation, so the segments a round picks depend only on
// the generator and not on earlier rounds.
void reset_perm(std::vector<uint32_t>& perm, uint64_t s) {
  perm.resize(s);
  std::iota(perm.begin(), perm.end(), 0u);
}

HvError mismatched_model() { return make_error(Code::FailedPrecondition, "mismatched model"); }

HvError refused(const char* text) { return make_error(Code::FailedPrecondition, text); }

}  // namespace

// Reciprocals of 0..65535, built once on first use; slot 0 holds 1.0 rather than infinity, so an
// index of 0 yields 1.0.
const std::array<double, 65536>& reciprocals() {
  struct Table {
    std::array<double, 65536> values;
    Table() {
      values[0] = 1.0;
      for (size_t k = 1; k < values.size(); ++k) values[k] = 1.0 / static_cast<double>(k);
    }
  };
  static const Table table;
  return table.values;
}

// Entries a list may hold before it spills: b shifted left by b - 8, e.g. 8 for b = 8, 40 for b =
// 10 and 4096 for b = 16. This needs b of at least 8.
uint64_t list_capacity(Model model) {
  const unsigned b = sparsity_bits(model);
  return uint64_t{b} << (b - 8);
}

// The rounded share of s segments that weight w takes out of total, e.g. w = 1, total = 4, s =
// 1024 gives 256.
uint64_t share_of_segments(uint64_t w, uint64_t total, uint64_t s) {
  const double q = static_cast<double>(w) / static_cast<double>(total);
  return round_saturating(q * static_cast<double>(s));
}

namespace {

// Copies the b-bit field of segment `seg` from `source` into `buffer` (0 when `source` is empty).
// A field starts at bit seg * b, most significant bit first, and spans at most three bytes; the
// field sits at the same bits in both strings, so one mask per byte serves the copy.
template <unsigned B>
inline void copy_field(uint8_t* buffer, const uint8_t* source, uint64_t seg) {
  // The mask covers the field within the count bytes read as one big-endian word; byte i takes
  // mask bits 8 * (count - 1 - i) upward, so the first byte holds the field's high bits.
  const auto [first, count, low_unused] = bit_ops::field_place(seg, B);
  const uint32_t mask = ((uint32_t{1} << B) - 1) << low_unused;
  for (unsigned i = 0; i < count; ++i) {
    const auto m = static_cast<uint8_t>(mask >> (8 * (count - 1 - i)));
    const uint8_t from = source == nullptr ? 0 : source[first + i];
    buffer[first + i] = static_cast<uint8_t>((buffer[first + i] & ~m) | (from & m));
  }
}

// The b-bit field of segment `seg`, and writing one, on the same layout.
template <unsigned B>
inline uint32_t load_field(const uint8_t* bytes, uint64_t seg) {
  const auto [first, count, low_unused] = bit_ops::field_place(seg, B);
  uint32_t w = 0;
  // At most three bytes are assembled, so w fits in 32 bits before the unused low bits are shifted
  // off and B bits are kept.
  for (unsigned i = 0; i < count; ++i) w = (w << 8) | bytes[first + i];
  return (w >> low_unused) & ((uint32_t{1} << B) - 1);
}

template <unsigned B>
inline void store_field(uint8_t* bytes, uint64_t seg, uint32_t value) {
  const auto [first, count, low_unused] = bit_ops::field_place(seg, B);
  const uint32_t mask = ((uint32_t{1} << B) - 1) << low_unused;
  // Bits of value above B fall outside the per-byte masks and are dropped, so the neighbouring
  // fields stay untouched.
  const uint32_t v = value << low_unused;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned shift = 8 * (count - 1 - i);
    const auto m = static_cast<uint8_t>(mask >> shift);
    bytes[first + i] = static_cast<uint8_t>((bytes[first + i] & ~m) | (static_cast<uint8_t>(v >> shift) & m));
  }
}

// Writes base + factor * term into each picked segment of `buffer`.
template <unsigned B>
void write_sums(std::span<uint8_t> buffer, const SummedMember& m, const uint32_t* picked, uint64_t n) {
  // An empty base or term reads as all zeros.
  const uint8_t* base = m.base.empty() ? nullptr : m.base.data();
  const uint8_t* term = m.term.empty() ? nullptr : m.term.data();
  for (uint64_t j = 0; j < n; ++j) {
    const uint32_t seg = picked[j];
    const uint32_t b = base == nullptr ? 0 : load_field<B>(base, seg);
    const uint32_t t = term == nullptr ? 0 : load_field<B>(term, seg);
    // The sum wraps modulo 2^B, e.g. B = 8 with base 200, factor 3 and term 30 gives 290 & 255 =
    // 34.
    store_field<B>(buffer.data(), seg, (b + m.factor * t) & ((uint32_t{1} << B) - 1));
  }
}

template <unsigned B>
void copy_picked(std::span<uint8_t> buffer, std::span<const uint8_t> source, const uint32_t* picked, uint64_t n) {
  // An empty source zeroes the picked fields instead of copying them.
  const uint8_t* from = source.empty() ? nullptr : source.data();
  for (uint64_t j = 0; j < n; ++j) copy_field<B>(buffer.data(), from, picked[j]);
}

void copy_picked_any(Model model, std::span<uint8_t> buffer, std::span<const uint8_t> source, const uint32_t* picked,
                     uint64_t n) {
  // Dispatches the model's field width to a compile-time instance; only the widths 8 to 16 in
  // steps of two are accepted.
  switch (sparsity_bits(model)) {
    case 8: copy_picked<8>(buffer, source, picked, n); break;
    case 10: copy_picked<10>(buffer, source, picked, n); break;
    case 12: copy_picked<12>(buffer, source, picked, n); break;
    case 14: copy_picked<14>(buffer, source, picked, n); break;
    case 16: copy_picked<16>(buffer, source, picked, n); break;
    default: stop("invalid model");
  }
}

}  // namespace

// A partial Fisher–Yates shuffle: step i swaps perm[i] with an entry drawn from perm[i..limit), so
// perm[start..end) ends up holding distinct picked segments. The result end is start when start >=
// limit, else the smaller of start + count and limit, e.g. start 0, count 5, limit 3 gives 3.
// Because the draws are 16 bits wide, the limit may not exceed 2^16.
uint64_t pick_segments(Rng& rng, std::vector<uint32_t>& perm, uint64_t start, uint64_t count, uint64_t limit) {
  if (limit > perm.size() || limit > (uint64_t{1} << 16)) stop("pick_segments: limit past the permutation");
  const uint64_t end = start >= limit ? start : (count > limit - start ? limit : start + count);
  // One word per four picks, drawn ahead in one batch (the same words and final state as drawing
  // them one by one); pick j uses bits 16 * (j % 4) .. 16 * (j % 4) + 15 of word j / 4.
  std::vector<uint64_t> words((end - start + 3) / 4);
  // Five picks need (5 + 3) / 4 = 2 words.
  rng.fill(words);
  for (uint64_t i = start; i < end; ++i) {
    const uint64_t j = i - start;
    const auto x = static_cast<uint32_t>((words[j / 4] >> (16 * (j % 4))) & 0xffff);
    // limit - i is at most 65,536: a 32-bit division.
    const uint32_t k = x % static_cast<uint32_t>(limit - i);
    std::swap(perm[i], perm[i + k]);
  }
  return end;
}

uint64_t replace_segments(std::span<uint8_t> buffer, Rng& rng, Model model, std::vector<uint32_t>& perm,
                          uint64_t start, uint64_t count, uint64_t limit, std::span<const uint8_t> source) {
  // Both strings must be exactly the model's packed size, because the field copies index them
  // without bounds checks.
  const size_t packed = offsets_total_byte(model);
  if (buffer.size() != packed || (!source.empty() && source.size() != packed)) {
    stop("replace_segments: sizes do not fit the model");
  }
  const uint64_t end = pick_segments(rng, perm, start, count, limit);
  copy_picked_any(model, buffer, source, perm.data() + start, end - start);
  return end;
}

// Replays a weighted list into packed offsets. The first entry is copied whole, or left as zeros
// if it has no offsets; then entry i overwrites n = round(w_i / (w_0 + ... + w_i) * s) freshly
// picked segments. With weights 3 and 1 and s = 1024, the second entry takes 256 segments. Rounds
// draw independently, so a later entry can overwrite segments that an earlier one wrote. The
// caller's generator advances. Weights are indexed alongside entries, so there must be at least as
// many weights as entries.
std::vector<uint8_t> replay_list(Model model, std::span<const HyperBinaryKind> entries,
                                 std::span<const uint64_t> weights, Rng& rng) {
  if (entries.empty()) stop("replay of an empty list");
  const size_t p = offsets_total_byte(model);
  const uint64_t s = cardinality(model);
  std::vector<uint8_t> buf(p, 0);
  {
    const HvCore first = entries[0].core();
    if (first.has_offsets()) {
      if (first.offsets().size() != p) stop("replayed entry of another length");
      std::copy(first.offsets().bytes().begin(), first.offsets().bytes().end(), buf.begin());
    }
  }
  uint64_t total = weights[0];
  std::vector<uint32_t> perm;
  for (size_t i = 1; i < entries.size(); ++i) {
    const uint64_t w = weights[i];
    const uint64_t n = share_of_segments(w, total + w, s);
    reset_perm(perm, s);
    const HvCore source = entries[i].core();
    replace_segments(buf, rng, model, perm, 0, n, s, source.offsets().bytes());
    total += w;
  }
  return buf;
}

namespace {

// The segments that one observation of weight 1 takes from a learner of age `age` (all of them
// when it is untrained), shared among n members by their cumulative weights and copied from each
// member's offsets; the runs are disjoint stretches of one permutation. Negative weights can move
// a boundary back: such a member gets no segments and the boundary stays where it was, so the runs
// never overlap and never pass S.
template <class WeightAt, class WriteRun>
void share_segments(Rng& rng, Model model, uint64_t age, size_t n, WeightAt weight_at, WriteRun write_run) {
  // Each member's run ends at round(cum / (age + 1) * s). With age 0 and two members of weight 0.5
  // and s = 1024, the boundaries are 512 and 1024, giving two runs of 512. With age 3 the same
  // weights reach only 256 segments in all.
  const uint64_t s = cardinality(model);
  const double total = static_cast<double>(age + 1);
  double cum = 0.0;
  uint64_t prev = 0;
  std::vector<std::pair<size_t, uint64_t>> runs;
  for (size_t i = 0; i < n; ++i) {
    cum = cum + weight_at(i);
    uint64_t e = round_saturating((cum / total) * static_cast<double>(s));
    // Keeps the runs within s when the cumulative weights exceed age + 1.
    if (e > s) e = s;
    if (e > prev) {
      runs.emplace_back(i, e - prev);
      prev = e;
    }
  }
  std::vector<uint32_t> perm;
  reset_perm(perm, s);
  uint64_t start = 0;
  // All runs advance through one permutation from where the previous run ended, which is why they
  // never share a segment.
  for (const auto& [member, length] : runs) {
    const uint64_t end = pick_segments(rng, perm, start, length, s);
    write_run(member, perm.data() + start, end - start);
    start = end;
  }
}

}  // namespace

// Gives each of the n members weight 1/n against age 0, so the segments are split about evenly
// among the members, and writes base + factor * term into each member's share. The generator comes
// from the seed's domain id and pod seed, so the same seed and flag reproduce the same vector.
HvCore majority_of_sums(Model model, const Seed128& seed, std::span<const SummedMember> members) {
  if (members.size() < 2) stop("majority of sums needs two members");
  const size_t packed = offsets_total_byte(model);
  for (const SummedMember& m : members) {
    if ((!m.base.empty() && m.base.size() != packed) || (!m.term.empty() && m.term.size() != packed)) {
      stop("summed member of another length");
    }
  }
  Rng rng = Rng::new_with_hint(env::flag_rng(), seed.domain.id, seed.pod.seed);
  OffsetsBuffer buffer = OffsetsBuffer::zeroed(packed);
  const double w = 1.0 / static_cast<double>(members.size());
  const unsigned b = sparsity_bits(model);
  share_segments(rng, model, 0, members.size(), [w](size_t) { return w; },
                 [&](size_t i, const uint32_t* picked, uint64_t n) {
                   switch (b) {
                     case 8: write_sums<8>(buffer.bytes(), members[i], picked, n); break;
                     case 10: write_sums<10>(buffer.bytes(), members[i], picked, n); break;
                     case 12: write_sums<12>(buffer.bytes(), members[i], picked, n); break;
                     case 14: write_sums<14>(buffer.bytes(), members[i], picked, n); break;
                     case 16: write_sums<16>(buffer.bytes(), members[i], picked, n); break;
                     default: stop("invalid model");
                   }
                 });
  return HvCore::make(model, seed.domain, seed.pod, 1, std::move(buffer));
}

// --- Construction and copies ---

Learner::State::State(Rng r, HvCore c) : rng(std::move(r)), core(std::move(c)) {}

// view_lock itself is not copied; the cached view is copied under other's lock because
// cached_view, a const method, may be replacing it at the same moment.
Learner::State::State(const State& other)
    : rng(other.rng),
      core(other.core),
      entries(other.entries),
      weights(other.weights),
      buffer(other.buffer),
      age(other.age),
      diversity_margin(other.diversity_margin) {
  std::lock_guard guard(other.view_lock);
  view_cache = other.view_cache;
  view_on_trial = other.view_on_trial;
}

Learner::Learner(Rng rng, HvCore core) : s_(std::make_unique<State>(std::move(rng), std::move(core))) {}
// A deep copy: the two learners share no mutable state afterwards.
Learner::Learner(const Learner& other) : s_(std::make_unique<State>(*other.s_)) {}
Learner::Learner(Learner&& other) noexcept = default;

Learner& Learner::operator=(const Learner& other) {
  // The new State is built before the old one is released, so a copy that throws leaves this
  // learner as it was.
  if (this != &other) s_ = std::make_unique<State>(*other.s_);
  return *this;
}

Learner& Learner::operator=(Learner&& other) noexcept = default;
Learner::~Learner() = default;

Learner Learner::untrained(Model model, Seed128 seed) {
  Rng rng = Rng::new_with_hint(env::flag_rng(), seed.domain.id, seed.pod.seed);
  return Learner(std::move(rng), HvCore::make(model, std::move(seed.domain), std::move(seed.pod), 1));
}

// A first entry is cloned into the list with weight 1, so age and the sum of weights both start at
// 1.
Result<Learner> Learner::make(Model model, Seed128 seed, const HyperBinaryKind* first) {
  if (first != nullptr && first->model() != model) return refused("model mismatch");
  Learner learner = untrained(model, std::move(seed));
  if (first != nullptr) {
    learner.s_->entries.mutate().push_back(first->clone_hb());
    learner.s_->weights.push_back(1);
    learner.s_->age = 1;
  }
  return learner;
}

Learner Learner::with_seed(Model model, uint64_t seed_hi, uint64_t seed_lo) {
  return untrained(model, Seed128::from_words(seed_hi, seed_lo));
}

Learner Learner::random(SparseOperation& so) {
  // Two separate statements fix the order of the draws, hi before lo; as arguments to one call
  // their order would be unspecified.
  const uint64_t hi = so.uint64();
  const uint64_t lo = so.uint64();
  return with_seed(so.model(), hi, lo);
}

Result<Learner> Learner::full(Model model, Seed128 seed, uint64_t age, uint32_t diversity_margin,
                              std::optional<Rng> rng, std::optional<std::span<const uint8_t>> buffer) {
  // An age of 0 or 1 belongs to the list form that make builds; the buffer form needs a buffer of
  // the packed size and a margin no larger than the segment count.
  if (age < 2) return refused("age<2: use Learner::new");
  if (!buffer) return refused("buffer required when age >= 2");
  if (buffer->size() != offsets_total_byte(model)) return refused("buffer size mismatch");
  if (diversity_margin > cardinality(model)) return refused("diversity_margin out of range");
  Rng generator = rng ? std::move(*rng) : Rng::new_with_hint(env::flag_rng(), seed.domain.id, seed.pod.seed);
  // The core is built from a copy of the same bytes as the buffer, so the two start out equal.
  HvCore core = HvCore::make(model, std::move(seed.domain), std::move(seed.pod), 1, PackedOffsets::copy_of(*buffer));
  Learner learner(std::move(generator), std::move(core));
  learner.s_->buffer.emplace(buffer->begin(), buffer->end());
  learner.s_->age = age;
  learner.s_->diversity_margin = diversity_margin;
  return learner;
}

Status check_counter_room(const char* what, uint64_t total, uint64_t weight) {
  // Written as weight <= max - total so that the check itself cannot overflow; e.g. total = max -
  // 1 with weight 2 is refused.
  if (weight <= std::numeric_limits<uint64_t>::max() - total) return Status::Ok();
  return make_error(Code::OutOfRange,
                    "weight " + std::to_string(weight) + " would overflow the " + what + " " + std::to_string(total));
}

// --- Updates ---

Status Learner::bundle(const HyperBinary& observed) { return bundle_multiple(observed, 1); }

Status Learner::bundle_multiple(const HyperBinary& observed, uint64_t weight) {
  if (observed.model() != model()) return mismatched_model();
  // A zero weight changes nothing, and nothing is composed either.
  if (weight == 0) return Status::Ok();
  HV_TRY(check_counter_room("age", s_->age, weight));
  bundle_inner(observed, weight);
  return Status::Ok();
}

void Learner::bundle_inner(const HyperBinary& observed, uint64_t weight) {
  // The observation is composed on trial before anything changes: one that cannot be composed is
  // refused here rather than listed, where it would make every later read of the learner fail.
  // The trial leaves no trace on the observation, so the search below sees it as it was given.
  const CompositionTrial trial;
  HyperBinaryKind q = observed.clone_hb();
  trial.run([&] { compose_members(std::span(&q, 1)); });
  changed();
  if (!s_->buffer) {
    for (size_t i = 0; i < s_->entries.size(); ++i) {
      // A duplicate merges its weight into the existing entry, so the list holds distinct entries
      // and its weights still sum to age.
      if (s_->entries[i].equal_lazy(q)) {
        s_->weights[i] += weight;
        s_->age += weight;
        return;
      }
    }
    // There is room in the list; once it reaches capacity, the list spills and the observation
    // falls through to the buffer path below.
    if (s_->entries.size() < list_capacity(model())) {
      s_->entries.mutate().push_back(std::move(q));
      s_->weights.push_back(weight);
      s_->age += weight;
      return;
    }
    spill();
  }
  bundle_into_buffer(observed.core(), weight);
}

void Learner::bundle_into_buffer(const HvCore& source, uint64_t weight) {
  const uint64_t s = cardinality(model());
  // The newcomer's share is weight / (age + weight) of the segments, e.g. age 3, weight 1, s =
  // 1024 gives 256.
  const uint64_t n = share_of_segments(weight, s_->age + weight, s);
  std::vector<uint32_t> perm;
  reset_perm(perm, s);
  replace_segments(*s_->buffer, s_->rng, model(), perm, 0, n, s, source.offsets().bytes());
  finalize(weight);
  // finalize has already rebuilt the core from the buffer, so the margin measures the observation
  // against the updated vector.
  s_->diversity_margin = support_raw(source.offsets().bytes());
}

Status Learner::bundle_set(const HyperBinarySet& set) {
  if (set.model() != model()) return mismatched_model();
  // A whole set counts as one observation of weight 1 toward the age.
  HV_TRY(check_counter_room("age", s_->age, 1));
  const auto members = set.members();
  compose_members(members);  // a composition that fails does so before anything changes
  changed();
  // A single member goes through the path of a single observation, so it can still merge with a
  // listed duplicate.
  if (members.size() == 1) {
    bundle_inner(members[0], 1);
    return Status::Ok();
  }
  if (!s_->buffer) {
    if (!s_->entries.empty()) {
      spill();
    } else {
      // An untrained learner starts from an all-zero buffer.
      s_->buffer.emplace(offsets_total_byte(model()), 0);
    }
  }
  std::vector<uint8_t>& buffer = *s_->buffer;
  // The age passed in is the age before this update, so the set as a whole takes 1 / (age + 1) of
  // the segments.
  share_segments(s_->rng, model(), s_->age, members.size(), [&](size_t i) { return set.weight_at(i); },
                 [&](size_t i, const uint32_t* picked, uint64_t n) {
                   const HvCore source = members[i].core();
                   copy_picked_any(model(), buffer, source.offsets().bytes(), picked, n);
                 });
  finalize(1);
  // Every member's support is measured in turn; the last one's stays.
  s_->diversity_margin = support_raw(members.back().core().offsets().bytes());
  return Status::Ok();
}

// A list is spilled first, so that the age set here need no longer equal the sum of the weights,
// which the list form relies on.
void Learner::revitalize(uint64_t age) {
  changed();
  if (!s_->buffer && !s_->entries.empty()) spill();
  s_->age = age;
}

void Learner::spill() {
  if (s_->entries.empty()) stop("spill without entries");
  changed();
  // The replay advances the learner's own generator, unlike cached_view, which replays with a
  // copy.
  std::vector<uint8_t> buf = replay_list(model(), s_->entries, s_->weights, s_->rng);
  s_->core = HvCore::make(model(), s_->core.domain(), s_->core.pod(), 1, PackedOffsets::copy_of(std::span<const uint8_t>(buf)));
  s_->buffer = std::move(buf);
  // A copy rather than a reference, since the entries are cleared on the next line.
  const HyperBinaryKind last = s_->entries.vec().back();
  s_->entries = KindList();
  s_->weights.clear();
  s_->diversity_margin = support_raw(last.core().offsets().bytes());
}

void Learner::finalize(uint64_t weight) {
  if (!s_->buffer) stop("finalize without buffer");
  changed();
  s_->age += weight;
  // The core is rebuilt from the buffer after every update, so core and buffer stay equal.
  s_->core = HvCore::make(model(), s_->core.domain(), s_->core.pod(), 1,
                       PackedOffsets::copy_of(std::span<const uint8_t>(*s_->buffer)));
}

// --- Queries ---

std::shared_ptr<const HvCore> Learner::cached_view() const {
  if (s_->entries.empty()) stop("view of a learner without entries");
  std::lock_guard guard(s_->view_lock);
  // A view replayed on trial is replayed again when first asked for in earnest, so that the
  // entries are composed then, as a first replay composes them.
  const bool on_trial = CompositionTrial::running();
  // The returned shared pointer keeps the view alive for the caller even if a later call replaces
  // the cache.
  if (!s_->view_cache || (s_->view_on_trial && !on_trial)) {
    compose_members(s_->entries);
    // Replaying with a copy leaves the generator untouched, so repeated views, and a later spill,
    // see the same state.
    Rng copy = s_->rng;
    std::vector<uint8_t> buf = replay_list(model(), s_->entries, s_->weights, copy);
    s_->view_cache = std::make_shared<const HvCore>(
        HvCore::make(model(), s_->core.domain(), s_->core.pod(), 1, PackedOffsets::copy_of(std::span<const uint8_t>(buf))));
    s_->view_on_trial = on_trial;
  }
  return s_->view_cache;
}

// The list is composed before its only entry is returned.
const HyperBinaryKind& Learner::single_entry() const {
  compose_members(s_->entries);
  return s_->entries[0];
}

HvCore Learner::view_core() const { return *cached_view(); }

// Three cases: no entries means the stored core, one entry is that entry's core, and several
// entries means the cached replay.
HvCore Learner::core() const {
  if (s_->entries.empty()) return s_->core;
  if (s_->entries.size() == 1) return single_entry().core();
  return *cached_view();
}

PackedOffsets Learner::core_offsets() const {
  if (s_->entries.empty()) return s_->core.offsets();
  if (s_->entries.size() == 1) {
    // A raw entry's offsets are read directly, without composing the list.
    if (const auto* raw = s_->entries[0].get_if<SparseSegmented>()) return raw->raw_core().offsets();
    return single_entry().core().offsets();
  }
  return cached_view()->offsets();
}

uint64_t Learner::stable_hash() const {
  if (s_->entries.empty()) return s_->core.stable_hash();
  if (s_->entries.size() == 1) return single_entry().stable_hash();
  return cached_view()->stable_hash();
}

Result<HvCore> Learner::power(int64_t p) const {
  if (p == 0) return make_error(Code::InvalidArgument, "Learner has no identity-vector concept: Power(0) unsupported");
  return core().power(p);
}

// The overlap with the learner's own offsets less one, floored at 0, so an overlap of 5 gives 4
// and an overlap of 0 gives 0.
uint32_t Learner::support_raw(std::span<const uint8_t> offsets) const {
  const PackedOffsets mine = core_offsets();
  Result<uint32_t> n = hyper_binary::overlap_raw(model(), mine.bytes(), offsets);
  if (!n.ok()) stop("support of offsets of another length");
  return *n == 0 ? 0 : *n - 1;
}

Result<uint32_t> Learner::support(const HyperBinary& probe) const {
  if (is_untrained()) return refused("Support() called for untrained Learner");
  if (probe.model() != model()) return mismatched_model();
  return support_raw(probe.core().offsets().bytes());
}

Result<std::pair<uint32_t, double>> Learner::weight(const HyperBinary& probe) const {
  if (is_untrained()) return refused("Weight() called for untrained Learner");
  if (probe.model() != model()) return mismatched_model();
  const uint32_t s = support_raw(probe.core().offsets().bytes());
  // The denominator is segment_size * (1 - 2^-b), e.g. segment_size * 255 / 256 for b = 8.
  const double denominator =
      static_cast<double>(segment_size(model())) * (1.0 - std::ldexp(1.0, -static_cast<int>(sparsity_bits(model()))));
  return std::make_pair(s, static_cast<double>(s) / denominator);
}

uint32_t Learner::diversity_margin() const {
  const uint64_t s = cardinality(model());
  if (is_untrained()) return static_cast<uint32_t>(s);
  if (s_->buffer) return s_->diversity_margin;
  // A list reports round(s / entries), e.g. s = 1024 with 3 entries gives 341, capped at the
  // uint32 range.
  const uint64_t m = round_saturating(static_cast<double>(s) / static_cast<double>(s_->entries.size()));
  return m > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(m);
}

double Learner::unique_estimated() const {
  if (is_untrained()) return 0.0;
  if (!s_->buffer) return static_cast<double>(s_->entries.size());
  const uint64_t s = cardinality(model());
  // A margin equal to s returns 1.0 before the table lookup; otherwise the result is s / margin,
  // e.g. 1024 / 256 = 4.0, and a margin of 0 yields s through slot 0.
  if (s_->diversity_margin == s) return 1.0;
  return static_cast<double>(s) * reciprocals()[s_->diversity_margin];
}

bool Learner::equal_lazy(const Learner& other) const {
  // Entries are compared pairwise only after the checks below have shown the list lengths and
  // weights equal.
  if (const std::optional<bool> decided = equal_lazy_without_entries(other)) return *decided;
  for (size_t i = 0; i < s_->entries.size(); ++i) {
    if (!s_->entries[i].equal_lazy(other.s_->entries[i])) return false;
  }
  return true;
}

std::optional<bool> Learner::equal_lazy_without_entries(const Learner& other) const {
  if (this == &other) return true;
  // Two entry-less learners with the same nonzero core hash are equal before the models are even
  // compared; a hash of 0 never decides this case.
  if (s_->entries.empty() && other.s_->entries.empty() && s_->core.stable_hash() != 0 &&
      s_->core.stable_hash() == other.s_->core.stable_hash()) {
    return true;
  }
  if (model() != other.model()) return false;
  // Two buffers compare by their core hashes alone; a buffer against a list is always unequal.
  if (s_->buffer && other.s_->buffer) return s_->core.stable_hash() == other.s_->core.stable_hash();
  if (s_->buffer.has_value() != other.s_->buffer.has_value()) return false;
  if (s_->weights != other.s_->weights || s_->entries.size() != other.s_->entries.size()) return false;
  // Two or more entries are replayed with the learner's own generator: equal lists under different
  // generator states compose different vectors.
  if (s_->entries.size() >= 2 && (s_->rng.hint() != other.s_->rng.hint() || s_->rng.marshal() != other.s_->rng.marshal())) {
    return false;
  }
  // Two untrained learners with matching models are equal whatever their cores hold.
  if (s_->entries.empty()) return true;
  return std::nullopt;
}

// Releases the composed cores of the listed entries; the stored core and the buffer are untouched.
void Learner::compact() const {
  for (const HyperBinaryKind& e : s_->entries) e.compact();
}

std::string Learner::fmt() const {
  if (is_untrained()) return "💫{,age=0}";
  char hex[8];
  // Shows the low 16 bits of the hash as four hex digits; hex holds those four digits and the
  // terminator. stable_hash may compose the entries.
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(stable_hash() & 0xffff));
  return std::string("💫{📝0x..") + hex + ",age=" + std::to_string(s_->age) + "}";
}

}  // namespace morvenal::hv

namespace morvenal::hv {

// --- Wire form ---

proto::HyperBinaryProto Learner::to_proto() const {
  // At most one form is written: buffer, margin and hash, or the entries with their weights; an
  // untrained learner writes neither.
  proto::HyperBinaryProto out = s_->core.to_base_proto(kLearnerHint);
  proto::LearnerPayload& payload = out.learner.emplace();
  const std::vector<uint8_t> state = s_->rng.marshal();
  payload.rng_state.assign(state.begin(), state.end());
  payload.rng_hint = static_cast<int32_t>(s_->rng.hint());
  payload.age = s_->age;
  if (s_->buffer) {
    payload.buffer.assign(s_->buffer->begin(), s_->buffer->end());
    payload.diversity_margin = s_->diversity_margin;
    // The stored hash lets from_proto check that the buffer bytes were not altered.
    payload.hash = s_->core.stable_hash();
  } else if (!s_->entries.empty()) {
    // A list's margin is derived from its length, not stored.
    payload.diversity_margin = diversity_margin();
    payload.cached_data.reserve(s_->entries.size());
    for (const HyperBinaryKind& e : s_->entries) payload.cached_data.push_back(e.to_proto());
    payload.weights = s_->weights;
  }
  return out;
}

Result<Learner> Learner::from_proto(const proto::HyperBinaryProto& message) {
  HV_ASSIGN_OR_RETURN(Model model, proto_fields::read_model(message));
  Seed128 seed = proto_fields::read_seed(message);
  if (!message.learner) return refused("missing learner payload");
  const proto::LearnerPayload& payload = *message.learner;
  std::optional<Rng> rng = Rng::unmarshal_with_hint(static_cast<RngHint>(payload.rng_hint), payload.rng_state);
  if (!rng) return refused("invalid rng_state");

  // Nonempty cached_data selects the list form; anything else is read as the buffer form.
  if (!payload.cached_data.empty()) {
    if (!payload.buffer.empty()) return refused("cached_data + buffer both set?");
    if (payload.cached_data.size() != payload.weights.size()) return refused("cached_data/weights length mismatch?");
    std::vector<HyperBinaryKind> entries;
    entries.reserve(payload.cached_data.size());
    for (const proto::HyperBinaryProto& element : payload.cached_data) {
      HV_ASSIGN_OR_RETURN(HyperBinaryKind entry, HyperBinaryKind::from_proto(element));
      entries.push_back(std::move(entry));
    }
    uint64_t sum = 0;
    for (uint64_t w : payload.weights) sum += w;
    // Restores the rule that the list form keeps: the age equals the sum of the weights.
    if (sum != payload.age) return refused("age != sum(weights)?");
    for (const HyperBinaryKind& e : entries) {
      if (e.model() != model) return refused("cached_data model mismatch");
    }
    Learner learner(std::move(*rng), HvCore::make(model, std::move(seed.domain), std::move(seed.pod), 1));
    learner.s_->entries = std::move(entries);
    learner.s_->weights = payload.weights;
    learner.s_->age = payload.age;
    return learner;
  }

  // Stored bytes that later operations index by: the buffer must be the model's packed size and
  // the margin must lie within the segment count (the reciprocal table's range).
  const size_t packed = offsets_total_byte(model);
  if (!payload.buffer.empty() && payload.buffer.size() != packed) return refused("buffer size mismatch");
  if (payload.diversity_margin > cardinality(model)) return refused("diversity_margin out of range");
  // An empty buffer is accepted and leaves the learner without a stored buffer.
  HvCore core = HvCore::make(model, std::move(seed.domain), std::move(seed.pod), 1, PackedOffsets::copy_of(payload.buffer));
  // A hash of 0 skips the check; any other hash must match the one recomputed from the bytes.
  if (payload.hash != 0 && payload.hash != core.stable_hash()) return refused("inconsistent buffer hash?");
  Learner learner(std::move(*rng), std::move(core));
  if (!payload.buffer.empty()) learner.s_->buffer.emplace(payload.buffer.begin(), payload.buffer.end());
  learner.s_->age = payload.age;
  learner.s_->diversity_margin = payload.diversity_margin;
  return learner;
}

}  // namespace morvenal::hv
