// Views: how everything above the stores reads cells (`SubstrateView`) and stages and commits
// writes and deletes (`SubstrateMutableView`).
//
// A view keeps the state of its store (cells and index) alive for its whole life, also when the
// store object is dropped first. A view is used by one thread at a time and is not shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hv_error.h"
#include "hv/model.h"
#include "memory/cell.h"
#include "memory/cell_consumer.h"
#include "memory/row_column_selector.h"

namespace morvenal::memory {

class AssociativeIndex;

// A read view. Expired cells (0 < expiration < now) are invisible to every operation.
class SubstrateView {
 public:
  virtual ~SubstrateView() = default;

  // The session the view was opened with, or none.
  virtual std::optional<int32_t> session() const = 0;
  // Whether a live cell with exactly this key is visible. A read the store cannot answer fails
  // with the store's error; it never answers false.
  virtual hv::Result<bool> key_exists(std::string_view key) = 0;
  // The value of the live cell visible under the key, or nothing.
  virtual hv::Result<std::optional<std::string>> get(std::string_view key) = 0;
  // Walks the keys the selector chooses, in ascending unsigned byte order, and hands each live
  // in-range cell to the consumer (with an empty value when it needs none). The consumer's first
  // error ends the walk and is returned unchanged.
  virtual hv::Status scan(const RowColumnSelector& selector, CellConsumer& consumer) = 0;
  // The store's model (1 to 3).
  virtual hv::Model model() const = 0;
  // The store's associative index, or null (both stores always have one).
  virtual AssociativeIndex* index() const = 0;
  // Has no effect; a view ends when its owner drops it.
  virtual void discard() = 0;
  // Whether the view can still be read: the error its reads would fail with before touching the
  // store, else Ok. A selection suspended between picks (lazy selection) asks it before going on.
  virtual hv::Status usable() const { return hv::Status::Ok(); }
};

// A staging view: reads see the stored cells with the view's staged writes and deletes laid over
// them; `commit` applies what was staged.
//
// Staging rules, the same in every store:
// - for each key the last staged write counts, with its own expiration;
// - a key with a staged delete is invisible to every read of the view, whatever was staged for it
//   before or after the delete, and commit leaves it deleted;
// - `set` of a cell with expiration 0 in a view with a session s >= 1 stages it with an expiration
//   s seconds from now (clock.h, `apply_session`).
class SubstrateMutableView : public SubstrateView {
 public:
  // Stages a write (the cell is taken over).
  virtual hv::Status set(Cell cell) = 0;
  // Stages the deletion of every key that a scan of this view with the same selector would deliver
  // now, staged writes included. (`delete` in the store contract; renamed for C++.)
  virtual hv::Status del(const RowColumnSelector& selector) = 0;
  // Applies the staged deletes and writes and empties both; the view stays usable for further
  // staging and commits. A key both written and deleted ends absent.
  virtual hv::Status commit() = 0;
};

}  // namespace morvenal::memory
