// The in-memory inverted index of a learner pool: from (segment, offset) to the members whose
// address vector has that offset in that segment.
//
// For a query vector and a threshold tau, `collect` finds in one pass over the query's segments
// every member whose address shares at least tau segment offsets with the query: the query's
// access circle, listed in the order in which the members reached tau (segment order of the
// query, and within a segment the order of addition). It keeps per member the number of shared
// segments of the latest query that touched it, stamped with the query's number (epoch), so
// counts are reset without touching every member.
//
// Layout: every member posts exactly once per segment, so the postings are kept as one array of
// member indices grouped by key, in order of addition within a key. For models 1 and 2 a dense
// directory of 2^(2b) + 1 positions finds a key's group directly; for the wider models each
// segment's group of `count` postings is kept sorted by offset and searched. Members added since
// the latest query are folded in by the next query, in time proportional to the whole index; a
// pool adds all its members before its first query. The index holds no vectors.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hv/hyper_binary.h"
#include "hv/packed_offsets.h"

namespace morvenal::hv {

class PostingIndex {
 public:
  // An index for members of one model, with room for `n` members foreseen.
  PostingIndex(Model model, uint32_t n);

  // Registers the next member under its address and returns its index (0, 1, ...). The address
  // must be of the index's model (a programming error otherwise; the pool adds only its own).
  uint32_t add(const HyperBinary& address);

  // Per member: the number of segments it shared with the latest query that touched it (16 bits,
  // wrapping), and the epoch in which that was counted; a level is current only when its epoch
  // equals `epoch()`. Kept side by side, so a posting costs one memory access.
  struct Stamp {
    uint32_t epoch = 0;
    uint16_t level = 0;
  };
  // A read-only view of the levels of every member.
  class Levels {
   public:
    explicit Levels(std::span<const Stamp> stamps) : stamps_(stamps) {}
    uint16_t operator[](size_t member) const { return stamps_[member].level; }
    size_t size() const { return stamps_.size(); }

   private:
    std::span<const Stamp> stamps_;
  };

  // The access circle of the query for threshold tau and the levels of every member, both views
  // into the index valid until its next change. tau = 0 gives every member in index order and
  // leaves the levels and stamps as they were. The query must be of the index's model (callers
  // check).
  struct Collected {
    std::span<const uint32_t> circle;
    Levels levels;
  };
  Collected collect(const HyperBinary& query, uint16_t tau);

  // What the latest collect noted besides the circle: every time a member's level reached a value
  // from `marked_from()` up to tau, the member and that level, in the order it happened. A member
  // whose final level (clipped at tau) is L >= marked_from() appears exactly once with level L.
  struct Mark {
    uint32_t member;
    uint16_t level;
  };
  // Empty with `marked_from()` above tau when levels may wrap (a model whose segment count does
  // not fit 16 bits); the circle is kept as always.
  std::span<const Mark> marks() const { return marks_; }
  uint16_t marked_from() const { return marked_from_; }

  uint32_t count() const { return count_; }
  uint32_t epoch() const { return epoch_; }
  Model model() const { return model_; }
  Levels levels() const { return Levels(std::span<const Stamp>(stamps_.data(), count_)); }
  std::span<const Stamp> stamps() const { return {stamps_.data(), count_}; }
  uint16_t level(uint32_t member) const { return stamps_[member].level; }
  uint32_t epoch_of(uint32_t member) const { return stamps_[member].epoch; }
  // Whether the member shares at least one segment with the latest query (current and nonzero).
  bool touched(uint32_t member) const {
    const Stamp& s = stamps_[member];
    return s.epoch == epoch_ && s.level != 0;
  }

  // Bytes held by the index (postings, directory, levels, stamps, circle and pending adds).
  size_t memory_bytes() const;

  // Test hook: sets the query counter, so the wrap of the epoch can be reached.
  void set_epoch_for_test(uint32_t epoch) { epoch_ = epoch; }

 private:
  bool dense() const { return dense_; }
  // Folds the pending adds into the postings.
  void fold_pending();
  void fold_dense();
  void fold_sparse();
  // Records a level reached at or above `marked_from_` (out of the hot loop).
  [[gnu::noinline]] void note(uint32_t member, uint16_t level, uint16_t tau);
  // The postings of key (segment, offset): positions [first, last) of `members_`.
  std::pair<uint32_t, uint32_t> find(uint64_t segment, uint32_t offset) const;

  Model model_;
  uint64_t segments_;  // S
  uint32_t bits_;      // b
  bool dense_;

  std::vector<Stamp> stamps_;
  std::vector<uint32_t> circle_;
  std::vector<Mark> marks_;
  uint16_t marked_from_ = 1;
  // Per query segment, the range of its postings (scratch).
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
  uint32_t count_ = 0;
  uint32_t epoch_ = 0;

  // Folded postings: member indices grouped by key.
  uint32_t folded_ = 0;              // members folded in
  std::vector<uint32_t> members_;    // dense: grouped by key; sparse: segment i at [i*folded, (i+1)*folded)
  std::vector<uint32_t> directory_;  // dense only: key k at [directory_[k], directory_[k+1])
  std::vector<uint32_t> offsets_;    // sparse only: the offset of each posting, sorted within a segment
  // Members added since the latest fold, with their address offsets (empty for the identity).
  std::vector<PackedOffsets> pending_;
};

}  // namespace morvenal::hv
