// The structure producers: composites of chunks already in the store.
//
// `SetProducer` writes a Set of the chunks a selector picks, `SequenceProducer` a Sequence of them,
// `OctopusProducer` an Octopus binding the picked chunks to keys, `DartProducer` a Dart from one
// picked chunk to another. A member always enters as the identity Sparkle of the picked chunk
// (`Chunk::id`), never as its code: a Set of two stored Sets holds the two Sets' identities.
//
// Each production reruns its selectors against the view it is given and writes the new chunk
// through the indexing steps: its identity into the Id band unless disabled, its code into the
// Semantic band when the record asks for it, then its item cell. Members are checked before any
// composite is built or anything is staged: an empty member list and members of different models
// are refused with FailedPrecondition ("Set: no members", "Sequence: no members", "Octopus: no
// values"; "UniformSet: inconsistent model", "model mismatch"), and so are unequal key and value
// counts ("keys/values not matched"). Selection errors are returned unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hv/pod.h"
#include "produce/args_producer.h"
#include "select/chunk_selector.h"
#include "select/nesting.h"

namespace morvenal::produce {

// What the four share: the argument record and the checked depth of the selectors they own.
class StructureProducer : public ArgsProducer {
 public:
  StructureProducer(select::Depth depth, Args args) : ArgsProducer(std::move(args)), depth_(depth) {}

  int nesting_depth() const override { return depth_.value(); }

 private:
  select::Depth depth_;
};

// A Set of every chunk the members selector picks, in pick order, duplicates kept.
class SetProducer final : public StructureProducer {
 public:
  SetProducer(select::Depth depth, Args args, select::ChunkSelectorPtr members)
      : StructureProducer(depth, std::move(args)), members_(std::move(members)) {}

  // "SetProducer({members})".
  std::string fmt() const override;
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 17: the record and the members' description.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;

 private:
  select::ChunkSelectorPtr members_;
};

// A Sequence of every chunk the members selector picks, the first at position `start`.
class SequenceProducer final : public StructureProducer {
 public:
  SequenceProducer(select::Depth depth, Args args, select::ChunkSelectorPtr members, int32_t start)
      : StructureProducer(depth, std::move(args)), members_(std::move(members)), start_(start) {}

  // "SequenceProducer({members}, start={start})".
  std::string fmt() const override;
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 18: the record, the members' description and the start.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;

 private:
  select::ChunkSelectorPtr members_;
  int32_t start_;
};

// An Octopus whose i-th key holds the i-th chunk the values selector picks.
class OctopusProducer final : public StructureProducer {
 public:
  OctopusProducer(select::Depth depth, Args args, std::vector<hv::Pod> keys, select::ChunkSelectorPtr values)
      : StructureProducer(depth, std::move(args)), keys_(std::move(keys)), values_(std::move(values)) {}

  // "OctopusProducer([{key debug texts}], {values})".
  std::string fmt() const override;
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 19: the record, one pod message per key (an empty one for seed 0) and the values'
  // description.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;

 private:
  std::vector<hv::Pod> keys_;
  select::ChunkSelectorPtr values_;
};

// A Dart from the first chunk the tail selector picks to the first the head selector picks. The
// tail runs first; when it fails (NotFound "nothing picked" when it picks nothing) the head never
// runs.
class DartProducer final : public StructureProducer {
 public:
  DartProducer(select::Depth depth, Args args, select::ChunkSelectorPtr tail, select::ChunkSelectorPtr head)
      : StructureProducer(depth, std::move(args)), tail_(std::move(tail)), head_(std::move(head)) {}

  // "DartProducer({tail} → {head})".
  std::string fmt() const override;
  hv::Result<memory::Chunk> produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index) const override;
  // Hint 28: the record and the descriptions of tail and head.
  hv::Result<describe::ChunkProducerProto> to_proto() const override;

 private:
  select::ChunkSelectorPtr tail_;
  select::ChunkSelectorPtr head_;
};

// The constructors put the domain and pod into the record in description form (the record's own
// target is replaced) and take the selectors over. A composition past the nesting limit is refused
// (select/nesting.h).
hv::Result<std::unique_ptr<SetProducer>> from_set_members(const hv::Domain& domain, const hv::Pod& pod,
                                                          select::ChunkSelectorPtr members, Args args);
hv::Result<std::unique_ptr<SequenceProducer>> from_sequence_members(const hv::Domain& domain, const hv::Pod& pod,
                                                                    select::ChunkSelectorPtr members, int32_t start,
                                                                    Args args);
hv::Result<std::unique_ptr<OctopusProducer>> from_key_values(const hv::Domain& domain, const hv::Pod& pod,
                                                             std::vector<hv::Pod> keys,
                                                             select::ChunkSelectorPtr values, Args args);
hv::Result<std::unique_ptr<DartProducer>> new_dart(const hv::Domain& domain, const hv::Pod& pod,
                                                   select::ChunkSelectorPtr tail, select::ChunkSelectorPtr head,
                                                   Args args);

}  // namespace morvenal::produce
