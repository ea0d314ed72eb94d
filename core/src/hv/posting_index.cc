#include "hv/posting_index.h"

#include <algorithm>

#include "hv/bit_ops.h"

namespace morvenal::hv {

namespace {

// Models whose key space is small enough for a directory of one position per key.
bool dense_model(Model model) { return model_index(model) <= 2; }

}  // namespace

PostingIndex::PostingIndex(Model model, uint32_t n)
    : model_(model),
      segments_(cardinality(model)),
      bits_(sparsity_bits(model)),
      dense_(dense_model(model)),
      stamps_(n) {}

uint32_t PostingIndex::add(const HyperBinary& address) {
  if (address.model() != model_) stop("posting index: address of another model");
  const uint32_t id = count_;
  count_ = id + 1;
  if (stamps_.size() <= id) stamps_.resize(static_cast<size_t>(id) + 1);
  pending_.push_back(address.core().offsets());
  return id;
}

void PostingIndex::fold_pending() {
  if (pending_.empty()) return;
  if (dense_) {
    fold_dense();
  } else {
    fold_sparse();
  }
  folded_ += static_cast<uint32_t>(pending_.size());
  pending_.clear();
  pending_.shrink_to_fit();
}

// Counting sort by key: the old groups first, then the pending members in order of addition. The
// pending offsets are first laid out segment by segment (a dense model's offsets fit 16 bits), so
// that both the counting and the placing run through one segment's groups at a time and stay in
// cache instead of jumping across the whole index for every member.
void PostingIndex::fold_dense() {
  const uint64_t keys = segments_ << bits_;
  const uint64_t total = static_cast<uint64_t>(folded_ + pending_.size()) * segments_;
  if (total > UINT32_MAX) stop("posting index: too many postings");
  const size_t n = pending_.size();
  // rows[s * n + p]: the offset of pending member p in segment s.
  std::vector<uint16_t> rows(n * segments_);
  for (size_t p = 0; p < n; ++p) {
    for (uint64_t s = 0; s < segments_; s += 4) {
      const auto g = bit_ops::raw_batch_get(model_, pending_[p].bytes(), s);
      for (uint64_t j = 0; j < 4; ++j) rows[(s + j) * n + p] = static_cast<uint16_t>(g[j]);
    }
  }
  // cursor[k]: the number of postings of key k, then the next free position of key k.
  std::vector<uint32_t> cursor(keys, 0);
  if (!directory_.empty()) {
    for (uint64_t k = 0; k < keys; ++k) cursor[k] = directory_[k + 1] - directory_[k];
  }
  for (uint64_t s = 0; s < segments_; ++s) {
    uint32_t* group = cursor.data() + (s << bits_);
    for (const uint16_t* row = rows.data() + s * n, *end = row + n; row != end; ++row) ++group[*row];
  }
  std::vector<uint32_t> directory(keys + 1);
  std::vector<uint32_t> members(total);
  uint32_t pos = 0;
  for (uint64_t k = 0; k < keys; ++k) {
    directory[k] = pos;
    uint32_t next = pos;
    if (!directory_.empty()) {
      const uint32_t first = directory_[k], last = directory_[k + 1];
      std::copy(members_.begin() + first, members_.begin() + last, members.begin() + pos);
      next += last - first;
    }
    pos += cursor[k];
    cursor[k] = next;
  }
  directory[keys] = pos;
  for (uint64_t s = 0; s < segments_; ++s) {
    uint32_t* group = cursor.data() + (s << bits_);
    const uint16_t* row = rows.data() + s * n;
    for (size_t p = 0; p < n; ++p) members[group[row[p]]++] = folded_ + static_cast<uint32_t>(p);
  }
  directory_ = std::move(directory);
  members_ = std::move(members);
}

// Per segment: the old group (sorted by offset, in order of addition within an offset) merged
// with the pending members' postings sorted the same way; on equal offsets the old ones first.
void PostingIndex::fold_sparse() {
  const uint64_t old_n = folded_;
  const uint64_t new_n = folded_ + pending_.size();
  const uint64_t total = new_n * segments_;
  if (total > UINT32_MAX) stop("posting index: too many postings");
  std::vector<uint32_t> members(total), offsets(total);
  // The pending offsets, one row per segment.
  std::vector<uint32_t> rows(pending_.size() * segments_);
  for (size_t p = 0; p < pending_.size(); ++p) {
    for (uint64_t s = 0; s < segments_; s += 4) {
      const auto g = bit_ops::raw_batch_get(model_, pending_[p].bytes(), s);
      for (uint64_t j = 0; j < 4; ++j) rows[(s + j) * pending_.size() + p] = g[j];
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> fresh(pending_.size());  // (offset, member)
  for (uint64_t s = 0; s < segments_; ++s) {
    for (size_t p = 0; p < pending_.size(); ++p) {
      fresh[p] = {rows[s * pending_.size() + p], static_cast<uint32_t>(old_n + p)};
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const uint64_t src = s * old_n, dst = s * new_n;
    uint64_t i = 0, k = dst;
    for (const auto& [offset, member] : fresh) {
      while (i < old_n && offsets_[src + i] <= offset) {
        offsets[k] = offsets_[src + i];
        members[k++] = members_[src + i++];
      }
      offsets[k] = offset;
      members[k++] = member;
    }
    for (; i < old_n; ++i, ++k) {
      offsets[k] = offsets_[src + i];
      members[k] = members_[src + i];
    }
  }
  members_ = std::move(members);
  offsets_ = std::move(offsets);
}

std::pair<uint32_t, uint32_t> PostingIndex::find(uint64_t segment, uint32_t offset) const {
  if (dense_) {
    const uint64_t key = (segment << bits_) | offset;
    return {directory_[key], directory_[key + 1]};
  }
  const auto first = offsets_.begin() + static_cast<ptrdiff_t>(segment * folded_);
  const auto range = std::equal_range(first, first + folded_, offset);
  return {static_cast<uint32_t>(range.first - offsets_.begin()),
          static_cast<uint32_t>(range.second - offsets_.begin())};
}

// Levels below tau noted for the widening of a circle: the top few, which is where the widening
// almost always ends; it falls back to a pass over every member otherwise.
constexpr uint16_t kMarkedLevels = 3;

PostingIndex::Collected PostingIndex::collect(const HyperBinary& query, uint16_t tau) {
  epoch_ += 1;
  if (epoch_ == 0) {
    for (auto& stamp : stamps_) stamp.epoch = 0;
    epoch_ = 1;
  }
  circle_.clear();
  marks_.clear();
  marked_from_ = tau > kMarkedLevels ? static_cast<uint16_t>(tau - kMarkedLevels + 1) : uint16_t{1};
  const bool may_wrap = segments_ > UINT16_MAX;
  if (tau == 0) {
    circle_.resize(count_);
    for (uint32_t m = 0; m < count_; ++m) circle_[m] = m;
    return {circle_, levels()};
  }
  if (query.model() != model_) stop("posting index: query of another model");
  fold_pending();
  if (folded_ == 0) return {circle_, levels()};
  const HvCore core = query.core();
  const auto bytes = core.offsets().bytes();
  // First the query's key ranges, each group's first postings fetched early; then one pass over
  // the postings, whose stamps are read in no particular order (fetched a few postings ahead).
  ranges_.resize(segments_);
  const uint32_t* directory = directory_.data();
  for (uint64_t s = 0; s < segments_; s += 4) {
    const auto g = bit_ops::raw_batch_get(model_, bytes, s);
    for (uint64_t j = 0; j < 4; ++j) {
      if (dense_) {
        const uint64_t key = ((s + j) << bits_) | g[j];
        ranges_[s + j] = {directory[key], directory[key + 1]};
      } else {
        ranges_[s + j] = find(s + j, g[j]);
      }
      __builtin_prefetch(members_.data() + ranges_[s + j].first);
    }
  }
  // Local copies: the stores below must not make the compiler reload the arrays or bounds.
  const uint32_t epoch = epoch_;
  const uint32_t low = marked_from_, span = tau - low;
  const uint32_t* members = members_.data();
  Stamp* stamps = stamps_.data();
  for (const auto* r = ranges_.data(), *end = r + segments_; r != end; ++r) {
    const uint32_t last = r->second;
    for (uint32_t p = r->first; p < last; ++p) {
      if (p + 8 < last) __builtin_prefetch(&stamps[members[p + 8]]);
      const uint32_t m = members[p];
      Stamp& stamp = stamps[m];
      // Without a branch: whether the member was touched before in this query is a coin toss.
      const uint16_t current = static_cast<uint16_t>(-static_cast<int32_t>(stamp.epoch == epoch));
      const uint16_t level = static_cast<uint16_t>((stamp.level & current) + 1);
      stamp.epoch = epoch;
      stamp.level = level;
      // One comparison for low <= level <= tau.
      if (static_cast<uint32_t>(level) - low <= span) [[unlikely]] note(m, level, tau);
    }
  }
  if (may_wrap) {
    marks_.clear();
    marked_from_ = static_cast<uint16_t>(tau + 1);
  }
  return {circle_, levels()};
}

void PostingIndex::note(uint32_t member, uint16_t level, uint16_t tau) {
  marks_.push_back(Mark{member, level});
  if (level == tau) circle_.push_back(member);
}

size_t PostingIndex::memory_bytes() const {
  size_t bytes = stamps_.capacity() * sizeof(Stamp) + circle_.capacity() * sizeof(uint32_t) + members_.capacity() * sizeof(uint32_t) +
                 directory_.capacity() * sizeof(uint32_t) + offsets_.capacity() * sizeof(uint32_t);
  for (const auto& p : pending_) bytes += sizeof(p) + p.size();
  return bytes;
}

}  // namespace morvenal::hv
