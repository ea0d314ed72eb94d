// The read view and the mutable view of the embedded store.
//
// A view takes no lock and no snapshot: every read sees the engine's newest committed data,
// including commits of other views made after this view was opened. A mutable view stages writes
// (the last `set` of a key wins) and deletes, lays them over the stored cells in every read, and
// applies them on `commit` in one atomic engine batch: writes, then deletes, each in ascending key
// order, so a key both written and deleted ends absent, and a failed commit applies nothing.
//
// Scans route by their selector's prefix (posting prefixes to the index partition, everything else
// to items) and refuse an empty prefix. Scans of a 6-byte posting prefix are served from the
// store's posting cache.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "memory/embedded/embedded_index.h"
#include "memory/embedded/engine.h"
#include "memory/embedded/postings_cache.h"
#include "memory/substrate_view.h"

namespace morvenal::memory::embedded {

class EmbeddedView final : public SubstrateMutableView {
 public:
  EmbeddedView(std::shared_ptr<Engine> engine, std::shared_ptr<EmbeddedIndex> index,
               std::shared_ptr<PostingsCache> cache, std::optional<int32_t> session, bool is_mutable)
      : engine_(std::move(engine)),
        index_(std::move(index)),
        cache_(std::move(cache)),
        session_(session),
        mutable_(is_mutable) {}

  std::optional<int32_t> session() const override { return session_; }
  // Engine errors are Internal "rocksdb key_exists: ..."; a corrupt envelope fails with its decode
  // error.
  hv::Result<bool> key_exists(std::string_view key) override;
  // Engine errors are Internal "rocksdb get: ..."; a corrupt envelope fails with its decode error.
  hv::Result<std::optional<std::string>> get(std::string_view key) override;
  // A selector with a single cell is answered by a point read (its `in_range` is not consulted).
  // An empty prefix fails with FailedPrecondition "empty prefix not supported".
  hv::Status scan(const RowColumnSelector& selector, CellConsumer& consumer) override;
  hv::Model model() const override { return index_->model(); }
  AssociativeIndex* index() const override { return index_.get(); }
  void discard() override {}
  // Fails in a child forked after the store was opened (fork_guard.h).
  hv::Status usable() const override;

  // On a read view, `set`, `del` and `commit` fail with FailedPrecondition "view not mutable".
  // The bootstrap record is never changed through a view: a write or a single-cell delete of its
  // key fails with FailedPrecondition, a wider delete passes over it.
  hv::Status set(Cell cell) override;
  // Stages every key that this view's scan with the selector delivers now (live cells only).
  hv::Status del(const RowColumnSelector& selector) override;
  // Nothing staged: succeeds at once. Otherwise both staging sets are taken out of the view
  // first, so the view starts again empty whatever happens; an engine failure is Internal
  // "rocksdb commit: ..." and leaves the store unchanged.
  hv::Status commit() override;

  bool is_mutable() const { return mutable_; }
  // For each 6-byte posting prefix, the stored postings under it as a shared list, when this view
  // sees exactly them: null when something is staged under the prefix or when some cell under it
  // is not a bare posting. An engine that cannot be read fails with Internal "rocksdb scan: ...".
  // The prefixes missing from the posting cache are read with one engine iterator.
  hv::Result<std::vector<SharedPostingList>> stored_postings(std::span<const std::string> prefixes);

 private:
  struct Staged {
    int64_t expiration = 0;
    std::string value;
  };
  struct Found {
    std::string_view value;
    int64_t expiration = 0;
  };
  class ListSource;
  class EngineSource;

  // The live cell under the key as this view sees it, or nothing. `holder` keeps engine bytes.
  hv::Result<std::optional<Found>> point_read(std::string_view key, std::string& holder, const char* step);
  // The cached posting list of a posting prefix, filling the cache on a miss; null when the
  // prefix has no list. An engine error fails the read and leaves the cache as it was.
  hv::Result<SharedPostingList> posting_list(std::string_view prefix);
  // Reads the postings under the prefix from `stored` (aimed at it) into a list and offers it to
  // the cache as read at generation `noted`.
  hv::Result<SharedPostingList> fill_posting_list(std::string_view prefix, EngineSource& stored, uint64_t noted);
  bool stages_under(std::string_view prefix) const;
  // Merges the staged writes under the selector's prefix with a stored sequence.
  template <typename Source>
  hv::Status merge(Source& stored, const RowColumnSelector& selector, CellConsumer& consumer);

  std::shared_ptr<Engine> engine_;
  std::shared_ptr<EmbeddedIndex> index_;
  std::shared_ptr<PostingsCache> cache_;
  std::optional<int32_t> session_;
  bool mutable_;
  std::map<std::string, Staged, std::less<>> writes_;
  std::set<std::string, std::less<>> deletes_;
};

}  // namespace morvenal::memory::embedded
