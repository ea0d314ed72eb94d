// A learner pool: an associative memory spread over a fixed roster of `total` member learners of
// one model under one member domain.
//
// A value (data) is written under an address, any vector of the pool's model: the pool builds the
// Dart from the address to the data (address^-1 bound with the data, under the empty seed) and
// adds it to one member chosen from the address's access circle. Every member has an address
// vector of its own, the Sparkle of its model, domain and pod; the access circle of an address is
// the set of members whose address vector has the address's offset in at least tau segments,
// tau = `base_tau`, the smallest threshold at which a random address expects at most one member
// in its circle. When every member of a circle is full the circle is widened in a fixed rendezvous
// order (by the address hash XOR the member's pod seed) until it reaches a member with room; when
// none has room the write fails with ResourceExhausted and nothing changes.
//
// Member pod seeds are drawn from a generator of the pool generator's kind seeded with the member
// domain's id and 0, so they do not depend on the pool seed, which only seeds the pool's own
// generator and is recorded in the metadata (`LearnerPoolProto`).
//
// Lifecycle: created as metadata only (no roster, no index); `init` (blank members) or `hydrate`
// (members from a loader) allocates the roster and builds the posting index, once. Writes and reads before that are
// refused with FailedPrecondition "pool not initialized: call init or hydrate first", and so is a
// write whose circle reaches a member that a failed `hydrate` left absent.
//
// A pool and its reads belong to one thread at a time; support queries use one scratch buffer
// per thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hv/domain.h"
#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "hv/learner.h"
#include "hv/posting_index.h"
#include "hv/rng.h"
#include "proto/learner_pool_proto.h"

namespace morvenal::hv {

class AccessCircleRead;

// P(Poisson(1) >= k) for k = 0..32 as the recurrence t_0 = 1, t_k = t_(k-1) - p, p = p / k from
// p = e^-1 gives it in double precision (from t_19 on tiny negatives). Computed once per process.
const std::array<double, 33>& poisson_tails();

// total * t_tau truncated toward zero, saturating (negative products give 0); 0 for tau above 32.
uint64_t expected_access_circle_size(uint64_t total, uint32_t tau);

class LearnerPool {
 public:
  // What a loader hands back for one member: a learner, nothing (the member starts blank), or an
  // error that ends the hydration.
  using Loader = std::function<Result<std::optional<Learner>>(const Domain& member_domain, uint64_t pod_seed)>;

  static constexpr uint32_t kMarginFloor = 16;

  // A pool with every member absent and no index; its generator is `rng_hint` seeded with
  // (seed_hi, seed_lo). Cheap for any total: nothing per member is allocated before `init` or
  // `hydrate`. A model outside 1..5: FailedPrecondition "unknown model"; a hint outside 1..4:
  // FailedPrecondition "unknown RNG hint".
  static Result<LearnerPool> make(Model model, Domain member_domain, uint32_t total, RngHint rng_hint,
                                  uint64_t seed_hi, uint64_t seed_lo);
  // The same from the metadata (an absent member domain is the default domain).
  static Result<LearnerPool> from_proto(const proto::LearnerPoolProto& message);
  // model, generator kind, seeds, total; the member domain unless its id is 0 (prefix and name
  // when prefixed, the name alone when named, else the bare id).
  proto::LearnerPoolProto to_proto() const;

  // Builds the index and every member blank. Does nothing when the index exists. A total whose
  // roster and index could not be held in this machine's memory (or addressed with 32-bit
  // posting positions): ResourceExhausted "LearnerPool of {} members cannot be allocated", and
  // the pool stays uninitialised.
  Status init();
  // Builds the index and asks the loader for every member in roster order. Does nothing when the
  // index exists. Refuses an unallocatable total as `init` does. A loaded learner must be of the pool's model (FailedPrecondition "model
  // mismatch") and carry the member's pod seed (FailedPrecondition "pod mismatch"). The first
  // error ends the hydration; the members placed before it and the index stay.
  Status hydrate(const Loader& loader);

  // Writes the data under the address (under the data itself when `address` is null) with weight
  // `multiple`. Refusals: not initialised; an address or data of another model (FailedPrecondition
  // "mismatched model"); saturation (ResourceExhausted "LearnerPool saturated: all {} members
  // full"), which is also the answer of a pool of no members; a multiple that would take the
  // load past 2^64 - 1 (OutOfRange, as `check_counter_room` says). A refused write changes no
  // member.
  Status bundle(const HyperBinary* address, const HyperBinary& data, uint64_t multiple);
  // The trained members of the address's circle (widened when every member of it is full), for
  // support queries and releases. The address must be of the pool's model (FailedPrecondition
  // "mismatched model"). The read borrows the pool, which must not change while it exists.
  Result<AccessCircleRead> read(const HyperBinary& address);

  // The smallest k in 1..32 with t_k * total <= 1, else 33; 1..13 for any 32-bit total.
  uint32_t base_tau() const;
  // The sum, in roster order, of the trained members' unique estimates.
  double unique_estimated() const;
  // The sum of the members' ages, saturating at 2^64 - 1 (writes never take it there; only
  // hydrated members can); refused as not initialised while a member is absent.
  Result<uint64_t> load() const;
  // "LearnerPool{<member domain's text form>,total=<total>}".
  std::string fmt() const;

  Model model() const { return model_; }
  const Domain& member_domain() const { return member_domain_; }
  uint32_t total() const { return total_; }
  bool initialized() const { return index_.has_value(); }
  RngHint rng_hint() const { return rng_.hint(); }
  uint64_t seed_hi() const { return seed_hi_; }
  uint64_t seed_lo() const { return seed_lo_; }
  // The roster: empty before `init`/`hydrate`, then `total` entries, absent until placed.
  const std::vector<std::optional<Learner>>& members() const { return members_; }
  // The generator of the member pod seeds: the pool generator's kind, seeded (member domain id, 0).
  Rng roster_rng() const;
  // Test hook: widen every circle by the pass over the whole roster (the reference of the
  // shortcut through the collect's marks).
  void widen_by_full_pass_for_test() { widen_by_marks_ = false; }
  // Test hook: collect every address from the index, remembering none (the reference of recalls).
  void collect_every_time_for_test() { remember_ = false; }
  // Bytes held by the posting index (0 before it exists).
  size_t index_memory_bytes() const { return index_ ? index_->memory_bytes() : 0; }

 private:
  friend class AccessCircleRead;

  LearnerPool(Model model, Domain member_domain, uint32_t total, Rng rng, uint64_t seed_hi, uint64_t seed_lo);

  // Member terms of the writing and widening rules.
  bool present(uint32_t m) const { return members_[m].has_value(); }
  bool open(uint32_t m) const { return open_[m] != 0; }
  bool full(uint32_t m) const { return !open(m); }
  bool trained(uint32_t m) const { return present(m) && members_[m]->age() != 0; }
  bool roomy(uint32_t m, uint64_t multiple) const;
  uint64_t score(uint64_t h, uint32_t m) const { return h ^ pod_seeds_[m]; }

  // Allocates the roster and the index; ResourceExhausted when the total cannot be held.
  Status allocate_roster();
  // Places a member and registers its address vector.
  void place(uint32_t position, Learner learner);
  // Writes into a member and refreshes its open flag.
  void write_member(uint32_t m, const HyperBinaryKind& dart, uint64_t multiple);
  // The circle of the address at tau into `circle_`; ResourceExhausted when the index cannot
  // take in its postings.
  Status collect_circle(const HyperBinary& address, uint32_t tau);
  // Widens the circle left by the latest collect into `circle_`.
  void expand_circle(uint64_t h, uint32_t tau);
  // What a collect of an address gave: its circle and its marks with each marked member's final
  // level. The index never changes once the roster is placed, so an address asked again (a
  // frequent word or edge) reuses them instead of walking its postings again.
  struct Remembered {
    std::vector<uint8_t> offsets;
    std::vector<uint32_t> circle;
    std::vector<PostingIndex::Mark> marks;
    std::vector<uint16_t> finals;
    uint16_t marked_from = 0;
  };
  // The remembered collect of the address at tau, taken from the index on a miss.
  Status recall_collect(const HyperBinary& address, uint32_t tau);
  // The same from the marks of the latest collect when they decide it (false: they do not, and
  // nothing changed).
  bool expand_from_marks(uint64_t h, uint32_t tau);
  // Appends the candidates in (score, index) order up to and including the first open one.
  void take_candidates();
  // Whether every member of `circle_` is present.
  bool circle_all_present() const;
  // Adds the dart to the best-supporting trained roomy member when its support reaches the floor.
  Result<bool> coalesce_into(const HyperBinaryKind& dart, uint64_t multiple);
  Status bundle_circle(uint64_t h, const HyperBinaryKind& dart, uint64_t multiple);

  Rng rng_;
  Domain member_domain_;
  uint32_t total_ = 0;
  std::vector<std::optional<Learner>> members_;
  // Members placed so far, and the saturating sum of their ages.
  uint32_t placed_ = 0;
  uint64_t load_ = 0;
  std::optional<PostingIndex> index_;
  uint64_t seed_hi_ = 0;
  uint64_t seed_lo_ = 0;
  Model model_;
  // Per member, kept beside the roster so that widening reads dense arrays only: the pod seed of
  // its own core (0 while absent), for the rendezvous scores, and whether it is open.
  std::vector<uint64_t> pod_seeds_;
  std::vector<uint8_t> open_;
  // Scratch kept between calls: the current circle, the widening candidates and clipped levels.
  std::vector<uint32_t> circle_;
  std::vector<std::pair<uint64_t, uint32_t>> candidates_;
  std::vector<uint8_t> clipped_;
  bool widen_by_marks_ = true;
  bool remember_ = true;
  // Remembered collects by address hash (one address per hash; a colliding one is not kept), for
  // `remembered_tau_` and an index of `remembered_count_` members, up to a bounded size. When the
  // latest circle was recalled (`recalled_`, under `recalled_hash_`) the index's stamps belong to
  // an older query: a widening that needs every level collects the address again.
  std::unordered_map<uint64_t, Remembered> remembered_;
  size_t remembered_bytes_ = 0;
  uint32_t remembered_tau_ = 0;
  uint32_t remembered_count_ = 0;
  bool recalled_ = false;
  uint64_t recalled_hash_ = 0;
  const HyperBinary* latest_address_ = nullptr;
};

// The trained members of one address's circle, with the address and its inverse.
class AccessCircleRead {
 public:
  const std::vector<uint32_t>& circle() const { return circle_; }
  const HvCore& addr_core() const { return addr_core_; }
  const HvCore& inverse_core() const { return inverse_core_; }

  // The sum over the circle of each member's support of the probe bound with the address's
  // inverse. A probe of another model: FailedPrecondition "mismatched model".
  Result<uint32_t> support(const HyperBinary& probe) const;

  // Releases what the circle holds under the address, one member at a time: a listing member
  // gives the head of every listed Dart whose tail is the address; a buffer-mode member gives its
  // current vector bound with the address. A listed entry that is not a Dart is refused with
  // FailedPrecondition "pool data must be Darts".
  class MemberIter {
   public:
    // The next (circle position, vector), or nothing at the end.
    Result<std::optional<std::pair<uint32_t, HyperBinaryKind>>> next();

   private:
    friend class AccessCircleRead;
    explicit MemberIter(const AccessCircleRead& read);
    const AccessCircleRead& read_;
    HyperBinaryKind address_;
    size_t position_ = 0;  // circle position
    size_t entry_ = 0;     // entry within a listing member
  };
  MemberIter member_iter() const { return MemberIter(*this); }

 private:
  friend class LearnerPool;
  AccessCircleRead(std::vector<uint32_t> circle, HvCore addr_core, HvCore inverse_core, const LearnerPool& pool)
      : circle_(std::move(circle)),
        addr_core_(std::move(addr_core)),
        inverse_core_(std::move(inverse_core)),
        pool_(&pool) {}

  std::vector<uint32_t> circle_;
  HvCore addr_core_;
  HvCore inverse_core_;
  const LearnerPool* pool_;
};

}  // namespace morvenal::hv
