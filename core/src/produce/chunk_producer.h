// The producer contract: the write side of the associative memory.
//
// A producer knows where its chunk goes (a domain and a pod) and how to compute the chunk's code.
// Asked to `produce`, it builds the chunk, impresses its postings into the associative index and
// stages the encoded chunk as an item cell, all in the given mutable view. It never commits: the
// caller commits the view after a successful production, or drops it. The first error ends a
// production and leaves what was staged before it in the view (no rollback).
//
// Producers are immutable while they produce; `produce` may be called any number of times, each
// call staging a fresh set of writes.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/hv_error.h"
#include "describe/chunk_producer_proto.h"
#include "hv/domain.h"
#include "hv/pod.h"
#include "memory/associative_index.h"
#include "memory/chunk.h"
#include "memory/substrate_view.h"

namespace morvenal::produce {

class ChunkProducer {
 public:
  virtual ~ChunkProducer() = default;

  // The one-line text form.
  virtual std::string fmt() const = 0;
  // Where the produced chunk goes.
  virtual std::pair<hv::Domain, hv::Pod> domain_pod() const = 0;
  // Stages the writes of one production in the view (postings through the index, when given) and
  // returns the produced chunk.
  virtual hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view,
                                            memory::AssociativeIndex* index) const = 0;
  // The description record; an inner selector's or producer's error is returned unchanged.
  virtual hv::Result<describe::ChunkProducerProto> to_proto() const = 0;
  // 1 for a kind without inner selectors or producers, else 1 + the deepest part (select/nesting.h).
  virtual int nesting_depth() const { return 1; }
};

using ChunkProducerPtr = std::unique_ptr<ChunkProducer>;

}  // namespace morvenal::produce
