// The selector contract: the read side of the associative memory.
//
// A selector is a small owned object that, given a read view, picks chunks and hands them one at a
// time to its caller's visitor. Running a selection never changes the selector: one selector may
// run any number of times against different views; all per-run state lives in the run.
// Combinators and attractors own their inner selectors outright.
//
// The early-stop convention: a visitor ends a selection early by returning an HvError of code
// Aborted. A selector stops at the visitor's first error and returns it unchanged (unless its own
// contract says otherwise). `select_all` and lazy iteration take a final Aborted as the normal end
// of a selection, whatever its message; `first_picked` keeps its pick whatever the final result;
// other callers (`Memory::get`) take Aborted as a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/hv_error.h"
#include "describe/chunk_selector_proto.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::select {

// Per-pick data a selector may hand over with a chunk.
struct SelectorExtra {
  // A position: the index in a literal list, the inner selector's index in a joiner, the rank of a
  // near-neighbour result, the sequence position of a sequence member.
  int32_t idx = 0;
  // A score: the overlap count of a near-neighbour result; 0 where the kind has none.
  uint32_t weight = 0;
  // Not attached to the pick but a hint about how it was read: the chunk object that was decoded,
  // in the view the selection runs in, from the item cell of its own identity, so that reading its
  // identity in that view again would give that very chunk (memory_get then skips the second
  // read). The mark vouches only for that object: a selector that hands over any other chunk (a
  // rewritten one, a built one, a copy) cannot carry it over, and a copy of an extra never holds it
  // (a kept extra would otherwise outlive the chunk it names).
  const memory::Chunk* read_at_identity = nullptr;

  SelectorExtra(int32_t idx_ = 0, uint32_t weight_ = 0) : idx(idx_), weight(weight_) {}
  SelectorExtra(const SelectorExtra& other) : idx(other.idx), weight(other.weight) {}
  SelectorExtra& operator=(const SelectorExtra& other) {
    idx = other.idx;
    weight = other.weight;
    read_at_identity = nullptr;
    return *this;
  }

  // Whether the chunk handed over with this extra is the one read from its own identity's cell.
  bool vouches_for(const memory::Chunk& chunk) const { return read_at_identity == &chunk; }

  // Compares what the selector attached (index and score).
  bool operator==(const SelectorExtra& other) const { return idx == other.idx && weight == other.weight; }
};

// Called once per pick with a borrowed chunk (valid only during the call; a visitor that keeps it
// copies it) and an optional borrowed extra. Its first error ends the selection.
using Visitor = std::function<hv::Status(const memory::Chunk& chunk, const SelectorExtra* extra)>;

class ChunkSelector {
 public:
  virtual ~ChunkSelector() = default;

  // The one-line text form; a nested selector contributes its own.
  virtual std::string fmt() const = 0;
  // Runs the selection over the view (a mutable view may be passed as a read view), calling the
  // visitor once per pick in the kind's own order.
  virtual hv::Status select(memory::SubstrateView& view, const Visitor& visitor) const = 0;
  // The description record: the kind's hint and its own record, every other record absent. An
  // inner selector's (or producer's) error is returned unchanged.
  virtual hv::Result<describe::ChunkSelectorProto> to_proto() const = 0;
  // 1 for a kind without inner selectors or producers, else 1 + the deepest part (select/nesting.h).
  virtual int nesting_depth() const { return 1; }
};

using ChunkSelectorPtr = std::unique_ptr<ChunkSelector>;

// A kept pick: an owned copy of the chunk and of its extra.
struct Picked {
  memory::Chunk chunk;
  std::optional<SelectorExtra> extra;
};

// Runs the selector to its end and returns copies of all picked chunks, in pick order. A selection
// that ends with Aborted (any message) is complete; any other error drops the list and is
// returned.
hv::Result<std::vector<memory::Chunk>> select_all(memory::SubstrateView& view, const ChunkSelector& selector);

// Runs the selector until its first pick, stopping it with Aborted "first picked", and returns a
// copy of that pick whatever the selection then returns. A selector that swallows the stop and
// picks again makes its last pick the result. Nothing picked: NotFound "nothing picked" when the
// selection succeeded, else the selection's error unchanged (an Aborted of the selector's own too).
hv::Result<Picked> first_picked(memory::SubstrateView& view, const ChunkSelector& selector);

// NotFound "nothing picked": a selection that succeeded without a pick where one was needed.
hv::HvError nothing_picked();

// The error with which a visitor stops a selection early.
hv::HvError aborted(std::string message);
// Whether a selection result is a success or an early stop (code Aborted).
bool completed(const hv::Status& status);

}  // namespace morvenal::select
