// The description record of a producer: the argument record shared by producer kinds, a `hint`
// naming the kind and one record per kind that has arguments of its own. Like selector records,
// producer records are plain owned values that live in process memory only (no byte encoding);
// copies are deep, comparison compares values. The learner-pool producer has no description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "describe/chunk_selector_proto.h"
#include "proto/any.h"
#include "proto/box.h"
#include "proto/identity.h"

namespace morvenal::describe {

// The `hint` values of the producer kinds. Every other value (0 to 14, 23 to 25, above 28)
// belongs to no kind.
namespace producer_hint {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kProducers = 15;
inline constexpr int32_t kTerminal = 16;
inline constexpr int32_t kSet = 17;
inline constexpr int32_t kSequence = 18;
inline constexpr int32_t kOctopus = 19;
inline constexpr int32_t kLearner = 20;
inline constexpr int32_t kClusterUpdate = 21;
inline constexpr int32_t kSemanticUpdate = 22;
inline constexpr int32_t kTrainInsertAfter = 26;
inline constexpr int32_t kTrainInsertBefore = 27;
inline constexpr int32_t kDart = 28;
}  // namespace producer_hint

namespace chunk_producer_proto {

// The arguments shared by producer kinds; fields not set stay absent or empty.
struct Args {
  // The note of the chunk to write.
  std::string note;
  // The target of the kinds that write at a fixed place (terminal, learner, set, sequence,
  // octopus, dart); absent: the default domain / pod.
  std::optional<proto::Domain> domain;
  std::optional<proto::Pod> pod;
  // The extra message of the chunk to write.
  std::optional<proto::Any> extra;
  // An inline payload (train inserters carry it in the new carriage).
  std::optional<proto::Any> payload;
  // The weight with which updaters bundle an observation (absent or 0: 1).
  std::optional<uint32_t> multiple;
  // The selectors a train carriage's children begin and end with.
  SelectorDescription children_begin;
  SelectorDescription children_end;
  bool enable_semantic_indexing = false;
  bool disable_id_indexing = false;

  bool operator==(const Args&) const = default;
};

// `Producers`: the primary's description and the others', in order.
struct Producers {
  ProducerDescription primary;
  std::vector<ChunkProducerProto> others;
  bool operator==(const Producers&) const;
};

// `SetProducer`.
struct SetProducer {
  SelectorDescription members;
  bool operator==(const SetProducer&) const = default;
};

// `SequenceProducer`: the members and the position of the first member.
struct SequenceProducer {
  SelectorDescription members;
  int32_t start = 0;
  bool operator==(const SequenceProducer&) const = default;
};

// `OctopusProducer`: one pod message per key, in order, and the values selector.
struct OctopusProducer {
  std::vector<proto::Pod> keys;
  SelectorDescription values;
  bool operator==(const OctopusProducer&) const = default;
};

// `ClusterUpdater` (hint 21) and `SemanticUpdater` (hint 22): learner, then observed.
struct Updater {
  SelectorDescription learner;
  SelectorDescription observed;
  bool operator==(const Updater&) const = default;
};

// `TrainInserter` (hint 26 after the reference, 27 before it): the reference carriage and an
// optional payload selector.
struct TrainInserter {
  SelectorDescription carriage;
  SelectorDescription payload;
  bool operator==(const TrainInserter&) const = default;
};

// `DartProducer`: tail, then head.
struct DartProducer {
  SelectorDescription tail;
  SelectorDescription head;
  bool operator==(const DartProducer&) const = default;
};

}  // namespace chunk_producer_proto

struct ChunkProducerProto {
  // Absent: arguments with all their defaults.
  proto::Box<chunk_producer_proto::Args> args;
  int32_t hint = producer_hint::kNone;

  proto::Box<chunk_producer_proto::Producers> producers;                  // 15
  proto::Box<chunk_producer_proto::SetProducer> set;                      // 17
  proto::Box<chunk_producer_proto::SequenceProducer> sequence;            // 18
  proto::Box<chunk_producer_proto::OctopusProducer> octopus;              // 19
  proto::Box<chunk_producer_proto::Updater> cluster_update;               // 21
  proto::Box<chunk_producer_proto::Updater> semantic_update;              // 22
  proto::Box<chunk_producer_proto::TrainInserter> train_insert_after;     // 26
  proto::Box<chunk_producer_proto::TrainInserter> train_insert_before;    // 27
  proto::Box<chunk_producer_proto::DartProducer> dart;                    // 28

  bool operator==(const ChunkProducerProto&) const = default;
};

}  // namespace morvenal::describe
