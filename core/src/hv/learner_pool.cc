#include "hv/learner_pool.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <span>

#include "hv/bind.h"
#include "hv/dart.h"
#include "hv/kind_tree.h"
#include "hv/lazy_hv_core.h"
#include "hv/sparkle.h"
#include "hv/sparse_segmented.h"

namespace morvenal::hv {

namespace {

constexpr const char* kNotInitialized = "pool not initialized: call init or hydrate first";

HvError not_initialized() { return HvError(Code::FailedPrecondition, kNotInitialized); }
HvError mismatched_model() { return HvError(Code::FailedPrecondition, "mismatched model"); }
HvError saturated(uint32_t total) {
  return HvError(Code::ResourceExhausted, "LearnerPool saturated: all " + std::to_string(total) + " members full");
}
HvError cannot_allocate(uint64_t total) {
  return HvError(Code::ResourceExhausted, "LearnerPool of " + std::to_string(total) + " members cannot be allocated");
}

// Bytes a pool of `total` members of the model holds once initialised: the roster, the per-member
// seeds, stamps and open flags, the postings with the transient copy made while folding them, the
// address offsets held until the first query, and the dense directory.
double pool_bytes(Model model, uint64_t total) {
  const double s = static_cast<double>(cardinality(model));
  const bool dense = model_index(model) <= 2;
  const double per_member = sizeof(std::optional<Learner>) + sizeof(uint64_t) + sizeof(PostingIndex::Stamp) +
                            1 + s * sizeof(uint32_t) * (dense ? 2 : 4) +
                            static_cast<double>(offsets_total_byte(model));
  const double fixed = dense ? 2.0 * static_cast<double>(width(model)) * sizeof(uint32_t) : 0.0;
  return per_member * static_cast<double>(total) + fixed;
}

double physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // Unknown: no limit of our own; allocation failures are still caught.
  if (pages <= 0 || page <= 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(pages) * static_cast<double>(page);
}

// The per-thread scratch of support queries.
thread_local std::vector<uint8_t> SUPPORT_BOUND;

}  // namespace

const std::array<double, 33>& poisson_tails() {
  static const std::array<double, 33> tails = [] {
    std::array<double, 33> t{};
    t[0] = 1.0;
    double p = 0.36787944117144233;  // e^-1, rounded to the nearest double
    for (int k = 1; k <= 32; ++k) {
      t[k] = t[k - 1] - p;
      p = p / k;
    }
    return t;
  }();
  return tails;
}

uint64_t expected_access_circle_size(uint64_t total, uint32_t tau) {
  if (tau > 32) return 0;
  const double x = static_cast<double>(total) * poisson_tails()[tau];
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(x);
}

LearnerPool::LearnerPool(Model model, Domain member_domain, uint32_t total, Rng rng, uint64_t seed_hi,
                         uint64_t seed_lo)
    : rng_(std::move(rng)),
      member_domain_(std::move(member_domain)),
      total_(total),
      seed_hi_(seed_hi),
      seed_lo_(seed_lo),
      model_(model) {}

Result<LearnerPool> LearnerPool::make(Model model, Domain member_domain, uint32_t total, RngHint rng_hint,
                                      uint64_t seed_hi, uint64_t seed_lo) {
  if (!model_from_i32_valid(static_cast<int32_t>(model))) return HvError(Code::FailedPrecondition, "unknown model");
  if (!rng_hint_from_i32_valid(static_cast<int32_t>(rng_hint))) {
    return HvError(Code::FailedPrecondition, "unknown RNG hint");
  }
  return LearnerPool(model, std::move(member_domain), total, Rng::new_with_hint(rng_hint, seed_hi, seed_lo), seed_hi,
                     seed_lo);
}

Result<LearnerPool> LearnerPool::from_proto(const proto::LearnerPoolProto& message) {
  const auto model = model_from_i32_valid(message.model);
  if (!model) return HvError(Code::FailedPrecondition, "unknown model");
  const auto hint = rng_hint_from_i32_valid(message.rng_hint);
  if (!hint) return HvError(Code::FailedPrecondition, "unknown RNG hint");
  return make(*model, Domain::from_proto(message.member_domain), message.total, *hint, message.seed_hi,
              message.seed_lo);
}

proto::LearnerPoolProto LearnerPool::to_proto() const {
  proto::LearnerPoolProto out;
  out.model = static_cast<int32_t>(model_);
  out.rng_hint = static_cast<int32_t>(rng_.hint());
  out.seed_hi = seed_hi_;
  out.seed_lo = seed_lo_;
  if (member_domain_.id != 0) out.member_domain = member_domain_.to_proto();
  out.total = total();
  return out;
}

Rng LearnerPool::roster_rng() const { return Rng::new_with_hint(rng_.hint(), member_domain_.id, 0); }

void LearnerPool::place(uint32_t position, Learner learner) {
  const HyperBinaryKind address(Sparkle::make(learner.model(), learner.domain(), learner.pod()));
  index_->add(address);
  pod_seeds_[position] = learner.pod().seed;
  open_[position] = learner.diversity_margin() >= kMarginFloor;
  const uint64_t age = learner.age();
  load_ = age > UINT64_MAX - load_ ? UINT64_MAX : load_ + age;
  ++placed_;
  members_[position] = std::move(learner);
}

void LearnerPool::write_member(uint32_t m, const HyperBinaryKind& dart, uint64_t multiple) {
  if (multiple == 0) return;
  Learner& member = *members_[m];
  member.bundle_inner(dart, multiple);
  load_ += multiple;  // checked by `bundle`
  open_[m] = member.diversity_margin() >= kMarginFloor;
}

Status LearnerPool::init() {
  if (index_) return Status::Ok();
  // A hydration whose loader has no member: every member placed blank, in roster order.
  const Status placed =
      hydrate([](const Domain&, uint64_t) -> Result<std::optional<Learner>> { return std::optional<Learner>(); });
  if (!placed.ok()) {
    // Only an allocation can fail here; nothing half-built stays behind.
    index_.reset();
    std::vector<std::optional<Learner>>().swap(members_);
    std::vector<uint64_t>().swap(pod_seeds_);
    std::vector<uint8_t>().swap(open_);
    placed_ = 0;
    load_ = 0;
  }
  return placed;
}

Status LearnerPool::allocate_roster() {
  const uint32_t n = total();
  // The postings are addressed with 32-bit positions; the whole pool must fit in memory.
  if (static_cast<uint64_t>(n) * cardinality(model_) > UINT32_MAX || pool_bytes(model_, n) > physical_memory_bytes()) {
    return cannot_allocate(n);
  }
  try {
    members_.resize(n);
    pod_seeds_.assign(n, 0);
    open_.assign(n, 1);
    index_.emplace(model_, n);
  } catch (const std::bad_alloc&) {
    index_.reset();
    std::vector<std::optional<Learner>>().swap(members_);
    std::vector<uint64_t>().swap(pod_seeds_);
    std::vector<uint8_t>().swap(open_);
    return cannot_allocate(n);
  }
  return Status::Ok();
}

Status LearnerPool::hydrate(const Loader& loader) {
  if (index_) return Status::Ok();
  const uint32_t n = total();
  HV_TRY(allocate_roster());
  try {
    Rng g = roster_rng();
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t p = g.uint64();
      HV_ASSIGN_OR_RETURN(std::optional<Learner> loaded, loader(member_domain_, p));
      if (!loaded) {
        place(i, Learner::untrained(model_, Seed128{member_domain_, Pod::from_seed(p)}));
        continue;
      }
      if (loaded->model() != model_) return HvError(Code::FailedPrecondition, "model mismatch");
      if (loaded->pod().seed != p) return HvError(Code::FailedPrecondition, "pod mismatch");
      place(i, std::move(*loaded));
    }
  } catch (const std::bad_alloc&) {
    // As for any other failure of hydration: what was placed stays, the index stays.
    return cannot_allocate(n);
  }
  return Status::Ok();
}

uint32_t LearnerPool::base_tau() const {
  const double n = static_cast<double>(total());
  const auto& t = poisson_tails();
  for (uint32_t k = 1; k <= 32; ++k) {
    if (t[k] * n <= 1.0) return k;
  }
  return 33;
}

bool LearnerPool::roomy(uint32_t m, uint64_t multiple) const {
  const Learner& l = *members_[m];
  if (l.unique_estimated() < 2.0) return true;
  const uint64_t d = 8 * (l.age() + multiple);  // unsigned 64-bit, wrapping
  return static_cast<double>(cardinality(model_)) > 1.5 * static_cast<double>(d);
}

Status LearnerPool::collect_circle(const HyperBinary& address, uint32_t tau) {
  latest_address_ = &address;
  try {
    // The first query folds the postings in, the one large allocation after `init`; the index
    // stays as it was when that fails.
    return recall_collect(address, tau);
  } catch (const std::bad_alloc&) {
    return cannot_allocate(total());
  }
}

// At most this many bytes of remembered collects per pool.
constexpr size_t kRememberedBytes = size_t{32} << 20;

Status LearnerPool::recall_collect(const HyperBinary& address, uint32_t tau) {
  if (tau != remembered_tau_ || index_->count() != remembered_count_) {
    remembered_.clear();
    remembered_bytes_ = 0;
    remembered_tau_ = tau;
    remembered_count_ = index_->count();
  }
  const uint64_t h = address.stable_hash();
  const auto offsets = address.core().offsets().bytes();
  const auto found = remembered_.find(h);
  if (found != remembered_.end() && std::ranges::equal(found->second.offsets, offsets)) {
    circle_.assign(found->second.circle.begin(), found->second.circle.end());
    recalled_ = true;
    recalled_hash_ = h;
    return Status::Ok();
  }
  const auto collected = index_->collect(address, static_cast<uint16_t>(tau));
  circle_.assign(collected.circle.begin(), collected.circle.end());
  recalled_ = false;
  if (found != remembered_.end() || !remember_) return Status::Ok();
  const auto marks = index_->marks();
  const size_t bytes = offsets.size() + circle_.size() * sizeof(uint32_t) +
                       marks.size() * (sizeof(PostingIndex::Mark) + sizeof(uint16_t)) + sizeof(Remembered);
  if (remembered_bytes_ + bytes > kRememberedBytes) return Status::Ok();
  Remembered entry;
  entry.offsets.assign(offsets.begin(), offsets.end());
  entry.circle = circle_;
  entry.marks.assign(marks.begin(), marks.end());
  entry.finals.reserve(marks.size());
  for (const PostingIndex::Mark& mark : marks) entry.finals.push_back(index_->level(mark.member));
  entry.marked_from = index_->marked_from();
  remembered_.emplace(h, std::move(entry));
  remembered_bytes_ += bytes;
  return Status::Ok();
}

bool LearnerPool::circle_all_present() const {
  return std::all_of(circle_.begin(), circle_.end(), [&](uint32_t m) { return present(m); });
}

bool LearnerPool::expand_from_marks(uint64_t h, uint32_t tau) {
  // Every touched member whose clipped level c is at least `low` has exactly one mark of level c;
  // f, the highest clipped level of an open touched member, is found there whenever it is at least
  // `low`, and then every member of the widened circle and every candidate is among those marks.
  // The marks and final levels are the index's, or those remembered with a recalled circle.
  const Remembered* recalled = recalled_ ? &remembered_.at(recalled_hash_) : nullptr;
  const uint32_t low = recalled ? recalled->marked_from : index_->marked_from();
  if (low == 0 || low > tau) return false;
  const auto marks = recalled ? std::span<const PostingIndex::Mark>(recalled->marks) : index_->marks();
  const auto stamps = index_->stamps();
  auto final_mark = [&](size_t i) {
    const uint16_t level = recalled ? recalled->finals[i] : stamps[marks[i].member].level;
    return marks[i].level == std::min<uint32_t>(level, tau);
  };
  uint32_t f = 0;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (final_mark(i) && open(marks[i].member)) f = std::max<uint32_t>(f, marks[i].level);
  }
  if (f == 0) return false;
  circle_.clear();
  candidates_.clear();
  for (size_t i = 0; i < marks.size(); ++i) {
    const PostingIndex::Mark& mark = marks[i];
    if (!final_mark(i)) continue;
    if (mark.level > f) {
      circle_.push_back(mark.member);
    } else if (mark.level == f) {
      candidates_.emplace_back(score(h, mark.member), mark.member);
    }
  }
  std::sort(circle_.begin(), circle_.end());  // roster order, as the full pass lists them
  take_candidates();
  return true;
}

void LearnerPool::take_candidates() {
  // Candidates in (score, index) order until the first open one: a heap pops only those.
  auto later = [](const auto& a, const auto& b) { return a > b; };
  std::make_heap(candidates_.begin(), candidates_.end(), later);
  auto end = candidates_.end();
  while (end != candidates_.begin()) {
    std::pop_heap(candidates_.begin(), end, later);
    --end;
    const uint32_t m = end->second;
    circle_.push_back(m);
    if (open(m)) break;
  }
}

void LearnerPool::expand_circle(uint64_t h, uint32_t tau) {
  if (widen_by_marks_ && expand_from_marks(h, tau)) return;
  if (recalled_) {
    // The full pass reads every member's level: the stamps of this very address (the same
    // circle and levels as remembered).
    index_->collect(*latest_address_, static_cast<uint16_t>(tau));
    recalled_ = false;
  }
  // Every roster position takes part: after a failed hydration the index has fewer members than
  // the roster, and the absent positions count as never touched. One pass clips the levels of
  // the touched members (0: untouched) into scratch and finds f; the second reads only that
  // scratch and the open flags.
  const auto stamps = index_->stamps();
  const uint32_t epoch = index_->epoch();
  const uint32_t n = total();
  clipped_.resize(n);
  uint8_t* clipped = clipped_.data();
  const uint8_t* open_flags = open_.data();
  uint32_t f = 0;
  bool any = false;
  for (uint32_t m = 0; m < n; ++m) {
    uint8_t c = 0;
    if (m < stamps.size() && stamps[m].epoch == epoch && stamps[m].level != 0) {
      c = static_cast<uint8_t>(std::min<uint32_t>(stamps[m].level, tau));
    }
    clipped[m] = c;
    if (c != 0 && open_flags[m]) {
      any = true;
      f = std::max<uint32_t>(f, c);
    }
  }
  circle_.clear();
  candidates_.clear();
  if (any) {
    for (uint32_t m = 0; m < n; ++m) {
      if (clipped[m] > f) {
        circle_.push_back(m);
      } else if (clipped[m] == f) {
        candidates_.emplace_back(score(h, m), m);
      }
    }
  } else {
    for (uint32_t m = 0; m < n; ++m) {
      if (clipped[m] != 0) {
        circle_.push_back(m);
      } else {
        candidates_.emplace_back(score(h, m), m);
      }
    }
  }
  take_candidates();
}

Result<bool> LearnerPool::coalesce_into(const HyperBinaryKind& dart, uint64_t multiple) {
  std::optional<uint32_t> best;
  uint32_t best_support = 0;
  for (const uint32_t m : circle_) {
    if (!present(m)) return not_initialized();
    if (!trained(m) || !roomy(m, multiple)) continue;
    HV_ASSIGN_OR_RETURN(const uint32_t s, members_[m]->support(dart));
    if (s > best_support) {
      best = m;
      best_support = s;
    }
  }
  if (!best || best_support < kMarginFloor) return false;
  if (members_[*best]->model() != dart.model()) return mismatched_model();
  write_member(*best, dart, multiple);
  return true;
}

Status LearnerPool::bundle_circle(uint64_t h, const HyperBinaryKind& dart, uint64_t multiple) {
  // A widened circle is empty only in a pool of no members: nowhere to write, so the write is
  // refused as saturated rather than reported as done with nothing stored.
  if (circle_.empty()) return saturated(total());
  if (!circle_all_present()) return not_initialized();
  HV_ASSIGN_OR_RETURN(const bool absorbed, coalesce_into(dart, multiple));
  if (absorbed) return Status::Ok();
  // The present open members; the roomy one with the lowest score, else the lowest score.
  std::optional<uint32_t> roomy_pick, any_pick;
  auto better = [&](const std::optional<uint32_t>& current, uint32_t m) {
    return !current || std::pair(score(h, m), m) < std::pair(score(h, *current), *current);
  };
  for (const uint32_t m : circle_) {
    if (!open(m)) continue;
    if (better(any_pick, m)) any_pick = m;
    if (roomy(m, multiple) && better(roomy_pick, m)) roomy_pick = m;
  }
  const std::optional<uint32_t> chosen = roomy_pick ? roomy_pick : any_pick;
  if (!chosen) return saturated(total());
  if (members_[*chosen]->model() != dart.model()) return mismatched_model();
  write_member(*chosen, dart, multiple);
  return Status::Ok();
}

Status LearnerPool::bundle(const HyperBinary* address, const HyperBinary& data, uint64_t multiple) {
  if (!index_) return not_initialized();
  const HyperBinary& a = address ? *address : data;
  if (a.model() != model_ || data.model() != model_) return mismatched_model();
  HV_TRY(check_counter_room("load", load_, multiple));
  const HyperBinaryKind dart(compose_dart(Seed128::zero(), a.clone_hb(), data.clone_hb(), 1));
  // Composed on trial before any member changes: a write that cannot be composed is refused,
  // never filed where it would make every later read of the pool fail. What is composed from
  // here on takes its core from the trial, and the trial leaves no other trace.
  const CompositionTrial trial;
  trial.run([&] { compose_members(std::span(&dart, 1)); });
  const uint64_t h = a.stable_hash();
  const uint32_t tau = base_tau();
  HV_TRY(collect_circle(a, tau));
  const bool some_open = std::any_of(circle_.begin(), circle_.end(), [&](uint32_t m) { return open(m); });
  if (some_open) return bundle_circle(h, dart, multiple);
  HV_ASSIGN_OR_RETURN(const bool absorbed, coalesce_into(dart, multiple));
  if (absorbed) return Status::Ok();
  expand_circle(h, tau);
  return bundle_circle(h, dart, multiple);
}

Result<AccessCircleRead> LearnerPool::read(const HyperBinary& address) {
  if (!index_) return not_initialized();
  if (address.model() != model_) return mismatched_model();
  const uint32_t tau = base_tau();
  HV_TRY(collect_circle(address, tau));
  const bool all_full = std::all_of(circle_.begin(), circle_.end(), [&](uint32_t m) { return full(m); });
  if (all_full) expand_circle(address.stable_hash(), tau);
  std::vector<uint32_t> kept;
  for (const uint32_t m : circle_) {
    if (trained(m)) kept.push_back(m);
  }
  HV_ASSIGN_OR_RETURN(const HyperBinaryKind inverse, address.power(-1));
  return AccessCircleRead(std::move(kept), address.core(), inverse.core(), *this);
}

double LearnerPool::unique_estimated() const {
  double sum = 0.0;
  for (uint32_t m = 0; m < members_.size(); ++m) {
    if (trained(m)) sum += members_[m]->unique_estimated();
  }
  return sum;
}

Result<uint64_t> LearnerPool::load() const {
  if (placed_ != total_) return not_initialized();
  return load_;
}

std::string LearnerPool::fmt() const {
  return "LearnerPool{" + member_domain_.to_string() + ",total=" + std::to_string(total()) + "}";
}

Result<uint32_t> AccessCircleRead::support(const HyperBinary& probe) const {
  const Model model = pool_->model();
  if (probe.model() != model) return mismatched_model();
  const HvCore q = probe.core();
  std::vector<uint8_t>& bound = SUPPORT_BOUND;
  const size_t size = offsets_total_byte(model);
  if (bound.size() < size) bound.resize(size);
  const std::span<uint8_t> out(bound.data(), size);  // every byte is written by the bind
  const std::span<const uint8_t> operands[] = {inverse_core_.offsets().bytes(), q.offsets().bytes()};
  HV_TRY(operators::bind_into(model, out, operands));
  uint32_t sum = 0;
  for (const uint32_t m : circle_) {
    const auto& member = pool_->members_[m];
    if (member) sum += member->support_raw(out);
  }
  return sum;
}

AccessCircleRead::MemberIter::MemberIter(const AccessCircleRead& read)
    : read_(read), address_(SparseSegmented(read.addr_core_)) {}

Result<std::optional<std::pair<uint32_t, HyperBinaryKind>>> AccessCircleRead::MemberIter::next() {
  const auto& circle = read_.circle_;
  while (position_ < circle.size()) {
    const uint32_t i = static_cast<uint32_t>(position_);
    const auto& member = read_.pool_->members_[circle[position_]];
    if (!member) {
      ++position_;
      continue;
    }
    const auto& entries = member->entries();
    if (entries.empty()) {
      // Buffer mode: the member's current vector bound with the address.
      ++position_;
      const HvCore core = member->core();
      const std::span<const uint8_t> operands[] = {read_.addr_core_.offsets().bytes(), core.offsets().bytes()};
      HV_ASSIGN_OR_RETURN(std::vector<uint8_t> bound, operators::bind_raw(read_.addr_core_.model(), operands));
      HV_ASSIGN_OR_RETURN(SparseSegmented released,
                          SparseSegmented::make(read_.addr_core_.model(), Domain{}, Pod{},
                                                PackedOffsets::copy_of(std::span<const uint8_t>(bound))));
      return std::optional(std::pair(i, HyperBinaryKind(std::move(released))));
    }
    while (entry_ < entries.size()) {
      const HyperBinaryKind& entry = entries[entry_++];
      const Dart* dart = entry.get_if<Dart>();
      if (dart == nullptr) return HvError(Code::FailedPrecondition, "pool data must be Darts");
      const HyperBinaryKind& tail = dart->tail();
      bool match = tail.equal_lazy(address_);
      if (!match && tail.cached_hash() == 0) {
        match = tail.stable_hash() == read_.addr_core_.stable_hash();
        tail.compact();
      }
      if (match) return std::optional(std::pair(i, dart->head().clone_hb()));
    }
    ++position_;
    entry_ = 0;
  }
  return std::optional<std::pair<uint32_t, HyperBinaryKind>>();
}

}  // namespace morvenal::hv
