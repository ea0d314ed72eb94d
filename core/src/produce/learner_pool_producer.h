// Saving a learner pool into a store ("flushing"): one sentinel chunk at (member domain, pod 0)
// whose extra carries the pool metadata, and one chunk per trained member at the member's own
// place. Nothing is indexed: the pool is reached by key only.
//
// A flush replaces what an earlier flush of the pool wrote and nothing else. The sentinel stored
// before the flush describes the earlier pool, and so its roster: the member chunks at the places
// of that roster that this flush does not write (members trained then and untrained now, or a
// roster the pool no longer has) are deleted in the same view, so a store never mixes two flushes
// of one pool. The flush lists the domain's keys once and reads only the values at those places: a
// member chunk is a learner of the member domain stored there as a flush stores it (no postings,
// note, extra or payload), and every other chunk of the domain stays. Without a stored sentinel,
// or with one that describes no pool of the member domain (a value that does not decode, no or
// other metadata), nothing is deleted.
#pragma once

#include <memory>
#include <string>

#include "base/hv_error.h"
#include "hv/learner_pool.h"
#include "memory/associative_index.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"
#include "produce/chunk_producer.h"

namespace morvenal::produce {

class LearnerPoolProducer final : public ChunkProducer {
 public:
  // The pool must not change while a production runs.
  explicit LearnerPoolProducer(std::shared_ptr<const hv::LearnerPool> pool) : pool_(std::move(pool)) {}

  // "LearnerPoolProducer(" + the pool's text form + ")".
  std::string fmt() const override;
  // The sentinel's place: the member domain and the default pod.
  std::pair<hv::Domain, hv::Pod> domain_pod() const override;

  // Reads the stored sentinel, lists the domain's keys and reads those of them at the places of
  // the roster the sentinel describes that this flush does not write, then stages the new
  // sentinel, every member whose age is not 0 and the deletion of the earlier pool's stale members,
  // and returns the sentinel chunk. The index is not used. A pool neither initialised nor hydrated
  // is refused with FailedPrecondition "flush of uninitialized pool" before anything is read or
  // staged; the first error of the view is returned and what was staged before it stays staged.
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // A pool flush has no description record: Unimplemented "LearnerPoolProducer has no description".
  hv::Result<describe::ChunkProducerProto> to_proto() const override;

 private:
  std::shared_ptr<const hv::LearnerPool> pool_;
};

}  // namespace morvenal::produce
