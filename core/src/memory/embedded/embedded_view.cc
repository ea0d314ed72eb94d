#include "memory/embedded/embedded_view.h"

#include <rocksdb/db.h>
#include <rocksdb/write_batch.h>

#include <algorithm>
#include <vector>

#include "memory/cell_step.h"
#include "memory/clock.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/embedded/engine_options.h"
#include "memory/embedded/fork_guard.h"
#include "memory/embedded/partition_routing.h"
#include "memory/embedded/value_envelope.h"
#include "memory/index_compact_entry_key.h"

namespace morvenal::memory::embedded {

namespace {

hv::HvError not_mutable() { return hv::HvError(hv::Code::FailedPrecondition, "view not mutable"); }

// The store's options live in the bootstrap record; a view never overwrites or deletes it.
const std::string& the_bootstrap_key() {
  static const std::string key = bootstrap_key();
  return key;
}
hv::HvError bootstrap_refused(const char* what) {
  return hv::HvError(hv::Code::FailedPrecondition, std::string("the bootstrap record cannot be ") + what +
                                                       " through a view");
}

// Collects the keys a scan delivers.
class KeyCollector final : public CellConsumer {
 public:
  bool value_needed() const override { return false; }
  hv::Status consume(Cell cell) override {
    keys.push_back(std::move(cell.key));
    return hv::Status::Ok();
  }
  hv::Status consume_borrowed(std::string_view key, std::string_view, int64_t) override {
    keys.emplace_back(key);
    return hv::Status::Ok();
  }
  std::vector<std::string> keys;
};

// The smallest key greater than every key with the prefix, or nothing (an all-0xFF prefix).
std::optional<std::string> prefix_successor(std::string_view prefix) {
  std::string s(prefix);
  while (!s.empty() && static_cast<uint8_t>(s.back()) == 0xFF) s.pop_back();
  if (s.empty()) return std::nullopt;
  s.back() = static_cast<char>(static_cast<uint8_t>(s.back()) + 1);
  return s;
}

}  // namespace

// ---- stored sequences ------------------------------------------------------------------------

// The postings of a cached list as cells with empty values, from the first key at or after start.
class EmbeddedView::ListSource {
 public:
  ListSource(const PostingList& list, std::string_view prefix, std::string_view start) : list_(list) {
    key_.assign(prefix);
    key_.resize(kPostingKeySize);
    // Keys are prefix + big-endian short id, so key order is short-id order.
    pos_ = std::partition_point(list_.begin(), list_.end(),
                                [&](const Posting& p) {
                                  set_key(p.short_id);
                                  return std::string_view(key_) < start;
                                }) -
           list_.begin();
    if (valid()) set_key(list_[pos_].short_id);
  }

  bool valid() const { return pos_ < list_.size(); }
  std::string_view key() const { return key_; }
  std::string_view value() const { return {}; }
  int64_t expiration() const { return list_[pos_].expiration; }
  hv::Status next() {
    if (++pos_ < list_.size()) set_key(list_[pos_].short_id);
    return hv::Status::Ok();
  }
  hv::Status finish() const { return hv::Status::Ok(); }

 private:
  void set_key(uint64_t short_id) {
    store_be64(key_.data() + kPostingPrefixSize, short_id);
  }

  const PostingList& list_;
  std::string key_;
  size_t pos_ = 0;
};

// The engine's cells under a prefix, in ascending key order, over the iterator's implicit
// snapshot. A stored value that does not decode fails `next` (and the constructor's `status`).
class EmbeddedView::EngineSource {
 public:
  EngineSource(const Engine& engine, rocksdb::ColumnFamilyHandle* partition, std::string_view prefix,
               std::string_view start)
      : prefix_(prefix), upper_(prefix_successor(prefix)) {
    rocksdb::ReadOptions options = scan_read_options(prefix, start);
    if (upper_) {
      upper_slice_ = rocksdb::Slice(*upper_);
      options.iterate_upper_bound = &upper_slice_;
    }
    it_.reset(engine.db()->NewIterator(options, partition));
    it_->Seek(rocksdb::Slice(start.data(), start.size()));
    status_ = load();
  }

  // Walks the cells under another prefix with the same engine iterator (and so over the same
  // implicit snapshot). The new prefix has a successor and reads in the same mode as the first,
  // as all posting prefixes do.
  void reaim(std::string_view prefix) {
    prefix_.assign(prefix);
    upper_ = prefix_successor(prefix);
    upper_slice_ = rocksdb::Slice(*upper_);  // the iterator reads its bound through this slice
    it_->Seek(rocksdb::Slice(prefix.data(), prefix.size()));
    status_ = load();
  }

  const hv::Status& status() const { return status_; }
  bool valid() const { return valid_; }
  std::string_view key() const { return key_; }
  std::string_view value() const { return decoded_.payload; }
  int64_t expiration() const { return decoded_.expiration; }
  hv::Status next() {
    it_->Next();
    return load();
  }
  // The engine's verdict once the walk is over.
  hv::Status finish() const {
    if (!it_->status().ok()) return engine_error("scan", it_->status());
    return hv::Status::Ok();
  }

 private:
  hv::Status load() {
    valid_ = false;
    if (!it_->Valid()) return hv::Status::Ok();
    const rocksdb::Slice k = it_->key();
    key_ = std::string_view(k.data(), k.size());
    if (!key_.starts_with(prefix_)) return hv::Status::Ok();
    const rocksdb::Slice v = it_->value();
    HV_ASSIGN_OR_RETURN(decoded_, decode_value(std::string_view(v.data(), v.size())));
    valid_ = true;
    return hv::Status::Ok();
  }

  std::string prefix_;
  std::optional<std::string> upper_;
  rocksdb::Slice upper_slice_;
  std::unique_ptr<rocksdb::Iterator> it_;  // after the bound it reads
  hv::Status status_;
  bool valid_ = false;
  std::string_view key_;
  StoredValue decoded_;
};

// ---- reads -----------------------------------------------------------------------------------

hv::Status EmbeddedView::usable() const { return check_not_forked(); }

hv::Result<std::optional<EmbeddedView::Found>> EmbeddedView::point_read(std::string_view key, std::string& holder,
                                                                        const char* step) {
  HV_TRY(check_not_forked());
  if (!deletes_.empty() && deletes_.contains(key)) return std::optional<Found>();
  if (auto it = writes_.find(key); it != writes_.end()) {
    if (is_expired(it->second.expiration)) return std::optional<Found>();
    return std::optional<Found>(Found{it->second.value, it->second.expiration});
  }
  const QuietEngineCounters quiet;
  rocksdb::Status status = engine_->db()->Get(rocksdb::ReadOptions(), engine_->partition_for(key),
                                              rocksdb::Slice(key.data(), key.size()), &holder);
  if (status.IsNotFound()) return std::optional<Found>();
  if (!status.ok()) return engine_error(step, status);
  HV_ASSIGN_OR_RETURN(const StoredValue stored, decode_value(holder));
  if (is_expired(stored.expiration)) return std::optional<Found>();
  return std::optional<Found>(Found{stored.payload, stored.expiration});
}

hv::Result<bool> EmbeddedView::key_exists(std::string_view key) {
  std::string holder;
  HV_ASSIGN_OR_RETURN(const std::optional<Found> found, point_read(key, holder, "key_exists"));
  return found.has_value();
}

hv::Result<std::optional<std::string>> EmbeddedView::get(std::string_view key) {
  std::string holder;
  HV_ASSIGN_OR_RETURN(const std::optional<Found> found, point_read(key, holder, "get"));
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(std::string(found->value));
}

hv::Result<SharedPostingList> EmbeddedView::posting_list(std::string_view prefix) {
  if (auto hit = cache_->lookup(prefix)) return *hit;
  const uint64_t noted = cache_->generation();
  const QuietEngineCounters quiet;
  EngineSource stored(*engine_, engine_->index(), prefix, prefix);
  return fill_posting_list(prefix, stored, noted);
}

hv::Result<std::vector<SharedPostingList>> EmbeddedView::stored_postings(std::span<const std::string> prefixes) {
  HV_TRY(check_not_forked());
  std::vector<SharedPostingList> out;
  out.reserve(prefixes.size());
  // One engine iterator serves every miss. It reads the engine as it was when it was made, so the
  // generation is noted before that, once: a commit after it keeps every list of this run out of
  // the cache.
  const uint64_t noted = cache_->generation();
  const QuietEngineCounters quiet;
  std::optional<EngineSource> stored;
  for (const std::string& prefix : prefixes) {
    if (stages_under(prefix)) {
      out.emplace_back();
      continue;
    }
    if (auto hit = cache_->lookup(prefix)) {
      out.push_back(std::move(*hit));
      continue;
    }
    if (stored) {
      stored->reaim(prefix);
    } else {
      stored.emplace(*engine_, engine_->index(), prefix, prefix);
    }
    HV_ASSIGN_OR_RETURN(SharedPostingList list, fill_posting_list(prefix, *stored, noted));
    out.push_back(std::move(list));
  }
  return out;
}

hv::Result<SharedPostingList> EmbeddedView::fill_posting_list(std::string_view prefix, EngineSource& stored,
                                                              uint64_t noted) {
  HV_TRY(stored.status());
  auto list = std::make_shared<PostingList>();
  bool listable = true;
  while (stored.valid()) {
    if (stored.key().size() != kPostingKeySize || !stored.value().empty()) {
      listable = false;
      break;
    }
    list->push_back(Posting{load_be64(stored.key().data() + kPostingPrefixSize), stored.expiration()});
    HV_TRY(stored.next());
  }
  // An engine error is not cached: it is the read's result.
  HV_TRY(stored.finish());
  SharedPostingList result = listable ? SharedPostingList(std::move(list)) : SharedPostingList();
  cache_->insert_if_current(prefix, result, noted);
  return result;
}

bool EmbeddedView::stages_under(std::string_view prefix) const {
  auto w = writes_.lower_bound(prefix);
  auto d = deletes_.lower_bound(prefix);
  return (w != writes_.end() && std::string_view(w->first).starts_with(prefix)) ||
         (d != deletes_.end() && std::string_view(*d).starts_with(prefix));
}

template <typename Source>
hv::Status EmbeddedView::merge(Source& stored, const RowColumnSelector& selector, CellConsumer& consumer) {
  const std::string_view prefix = selector.prefix();
  CellStep step(selector, consumer);
  auto staged = writes_.lower_bound(selector.start());
  // A one-byte prefix ('8', 'A' or 'C') also covers staged posting keys, which live in the other
  // partition: the scan passes them over, as it will once they are committed.
  const bool index_partition = routes_to_index(prefix);
  // Advances past staged keys with a staged delete or of the other partition; answers whether a
  // staged key is left.
  auto staged_left = [&] {
    while (staged != writes_.end() && std::string_view(staged->first).starts_with(prefix) &&
           ((!deletes_.empty() && deletes_.contains(staged->first)) ||
            routes_to_index(staged->first) != index_partition)) {
      ++staged;
    }
    return staged != writes_.end() && std::string_view(staged->first).starts_with(prefix);
  };
  while (true) {
    std::optional<hv::Status> end;
    const bool have_staged = staged_left();
    if (stored.valid()) {
      const std::string_view k = stored.key();
      if (have_staged && std::string_view(staged->first) <= k) {
        const bool replaces = std::string_view(staged->first) == k;
        end = step(staged->first, staged->second.value, staged->second.expiration);
        ++staged;
        if (replaces && !end) HV_TRY(stored.next());
      } else {
        if (deletes_.empty() || !deletes_.contains(k)) end = step(k, stored.value(), stored.expiration());
        if (!end) HV_TRY(stored.next());
      }
    } else if (have_staged) {
      end = step(staged->first, staged->second.value, staged->second.expiration);
      ++staged;
    } else {
      break;
    }
    if (end) return std::move(*end);
  }
  return stored.finish();
}

hv::Status EmbeddedView::scan(const RowColumnSelector& selector, CellConsumer& consumer) {
  HV_TRY(check_not_forked());
  const std::string_view prefix = selector.prefix();
  if (prefix.empty()) return hv::HvError(hv::Code::FailedPrecondition, "empty prefix not supported");
  if (const auto single = selector.single_cell_key()) {
    std::string holder;
    HV_ASSIGN_OR_RETURN(const std::optional<Found> found, point_read(*single, holder, "scan point get"));
    if (!found) return hv::Status::Ok();
    return consumer.consume_borrowed(*single, consumer.value_needed() ? found->value : std::string_view(),
                                     found->expiration);
  }
  if (prefix.size() == kPostingPrefixSize && routes_to_index(prefix)) {
    HV_ASSIGN_OR_RETURN(const SharedPostingList list, posting_list(prefix));
    if (list) {
      ListSource stored(*list, prefix, selector.start());
      return merge(stored, selector, consumer);
    }
  }
  const QuietEngineCounters quiet;
  EngineSource stored(*engine_, engine_->partition_for(prefix), prefix, selector.start());
  HV_TRY(stored.status());
  return merge(stored, selector, consumer);
}

// ---- staging and commit ----------------------------------------------------------------------

hv::Status EmbeddedView::set(Cell cell) {
  HV_TRY(check_not_forked());
  if (!mutable_) return not_mutable();
  if (cell.key == the_bootstrap_key()) return bootstrap_refused("written");
  const int64_t expiration = apply_session(session_, cell.expiration);
  writes_.insert_or_assign(std::move(cell.key), Staged{expiration, std::move(cell.value)});
  return hv::Status::Ok();
}

hv::Status EmbeddedView::del(const RowColumnSelector& selector) {
  if (!mutable_) return not_mutable();
  if (selector.single_cell_key() == the_bootstrap_key()) return bootstrap_refused("deleted");
  KeyCollector collector;
  HV_TRY(scan(selector, collector));
  for (std::string& key : collector.keys) {
    if (key != the_bootstrap_key()) deletes_.insert(std::move(key));  // a wider delete passes over it
  }
  return hv::Status::Ok();
}

hv::Status EmbeddedView::commit() {
  HV_TRY(check_not_forked());
  if (!mutable_) return not_mutable();
  if (writes_.empty() && deletes_.empty()) return hv::Status::Ok();
  const auto writes = std::move(writes_);
  const auto deletes = std::move(deletes_);
  writes_.clear();
  deletes_.clear();

  std::vector<std::string> touched;
  auto touch = [&](const std::string& key) {
    if (key.size() >= kPostingPrefixSize && routes_to_index(key)) touched.emplace_back(key, 0, kPostingPrefixSize);
  };
  // One batch and one engine write: atomic, and visible to readers all at once (the engine's
  // unordered writes, which would let a reader see part of it, are not used). Its cells go in
  // ascending key order within each partition (the staging order), the order the memtable takes
  // fastest: each insert starts its search where the previous one went.
  rocksdb::WriteBatch batch;
  std::string stored;
  rocksdb::Status status;
  for (const auto& [key, cell] : writes) {
    touch(key);
    encode_value(cell.value, cell.expiration, stored);
    status = batch.Put(engine_->partition_for(key), key, stored);
    if (!status.ok()) break;
  }
  for (const std::string& key : deletes) {
    if (!status.ok()) break;
    touch(key);
    status = batch.Delete(engine_->partition_for(key), key);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());

  cache_->begin_commit();
  if (status.ok()) {
    const QuietEngineCounters quiet;
    status = engine_->db()->Write(rocksdb::WriteOptions(), &batch);
  }
  cache_->end_commit(touched);
  if (!status.ok()) return engine_error("commit", status);
  return hv::Status::Ok();
}

}  // namespace morvenal::memory::embedded
