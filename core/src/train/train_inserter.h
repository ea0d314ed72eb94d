// The train inserter: the producer that adds one carriage to a train, directly right (after) or
// left (before) of a reference carriage, and rewires the links of the new carriage's neighbours and
// of the sentinel. With the sentinel as reference, after appends a new rightmost carriage and
// before prepends a new leftmost one.
//
// The payload is either an existing chunk picked by the payload selector (reference mode: the
// carriage links it and sits at its pod) or the inline payload of the argument record (inline
// mode: the carriage carries the message and sits at the pod whose seed is the hash of its bytes).
// The argument record's `children_begin` and `children_end` describe selectors whose first picks
// the new carriage's CHILDREN slots link.
//
// A train is a single-writer structure: nothing here locks or checks at commit that what was read
// is still current. Everything is staged in the caller's view; a failure leaves what was staged
// before it in the view.
#pragma once

#include "produce/args_producer.h"
#include "select/chunk_selector.h"
#include "select/nesting.h"
#include "train/train_layout.h"

namespace morvenal::train {

class TrainInserter final : public produce::ArgsProducer {
 public:
  // Takes everything over. The children selector descriptions of the record are rebuilt here once,
  // so a record naming one that cannot be rebuilt (a `TrainChildren` description, for instance) is
  // refused now with the rebuild's error instead of failing every later run; a composition past the
  // nesting limit is refused with InvalidArgument.
  static hv::Result<std::unique_ptr<TrainInserter>> make(produce::Args args, select::ChunkSelectorPtr reference,
                                                         select::ChunkSelectorPtr payload, bool before);
  TrainInserter(select::Depth depth, produce::Args args, select::ChunkSelectorPtr reference,
                select::ChunkSelectorPtr payload, bool before)
      : ArgsProducer(std::move(args)),
        depth_(depth),
        reference_(std::move(reference)),
        payload_(std::move(payload)),
        before_(before) {}

  // "TrainInsertAfter({reference}, {payload})" / "TrainInsertBefore(...)", the payload part being
  // the payload selector's text, else "inline=<{type url}>", else "<missing payload>".
  std::string fmt() const override;
  // `train_insert`; the index is not used (nothing a train writes is impressed).
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 27 (`train_insert_before`) or 26 (`train_insert_after`): the payload selector's
  // description (asked first), the reference's, and a copy of the record.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;
  int nesting_depth() const override { return depth_.value(); }

 private:
  select::Depth depth_;
  select::ChunkSelectorPtr reference_;
  select::ChunkSelectorPtr payload_;  // may be null
  bool before_;
};

// Inserters whose reference is the domain's sentinel (`TrainCarriage` of the domain and the
// default pod): the appender inserts after it, the prepender before it. Refusals as `make`.
hv::Result<std::unique_ptr<TrainInserter>> train_appender(const hv::Domain& domain, select::ChunkSelectorPtr payload,
                                                          produce::Args args);
hv::Result<std::unique_ptr<TrainInserter>> train_prepender(const hv::Domain& domain,
                                                           select::ChunkSelectorPtr payload, produce::Args args);

// Inserts one carriage and returns it as written. Failures, in the order met (FailedPrecondition
// unless said): the reference's pick (NotFound "nothing picked"; a reference that is a
// `TrainCarriage` of a sentinel creates the sentinel instead); "train ref carriage is not an
// Octopus"; "train sentinel is not an Octopus"; "train: insert got both a payload selector and
// args.payload; pass None for the selector when using inline payload"; "train: insert requires
// either a payload selector or args.payload"; the payload's pick; "sentinel missing LEFT" /
// "RIGHT"; "ref missing LEFT" / "RIGHT"; the children's rebuild or pick; AlreadyExists "train: a
// carriage already exists at ({place}) — refusing to overwrite"; the neighbour rewrites.
hv::Result<memory::Chunk> train_insert(memory::SubstrateMutableView& view, const produce::Args& args,
                                       const select::ChunkSelector& reference, const select::ChunkSelector* payload,
                                       bool before);

// Rewrites the LEFT or RIGHT slot of the carriage that `link` names to `new_link`, keeping its
// other slots, note, extra and payload. Failures: NotFound "item not found"; FailedPrecondition
// "train carriage is not an Octopus", "carriage missing PAYLOAD" / "LEFT" / "RIGHT"; the write's.
hv::Status rewrite_carriage_link(memory::SubstrateMutableView& view, const hv::Sparkle& link, Slot slot,
                                 const hv::HyperBinaryKind& new_link, const hv::HyperBinaryKind& identity);

}  // namespace morvenal::train
