// The description record of a selector: a plain owned value naming the selector kind by `hint`
// and holding that kind's arguments in the record field of its own. Records nest: a combinator's
// record holds the records of its inner selectors (and a producer picker the record of its
// producer), so one record describes a whole composition.
//
// Records live in process memory only; they have no byte encoding. Copying a record copies every
// nested record, message and list (deep copy); comparing compares values. Only the record field
// that `hint` names is meaningful; `to_proto` of every kind leaves all others absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/box.h"
#include "proto/chunk.h"
#include "proto/hyper_binary_proto.h"
#include "proto/identity.h"

namespace morvenal::describe {

struct ChunkSelectorProto;
struct ChunkProducerProto;

// An optional, separately owned description of a nested selector or producer.
using SelectorDescription = proto::Box<ChunkSelectorProto>;
using ProducerDescription = proto::Box<ChunkProducerProto>;

// The `hint` values of the selector kinds. 0 is a record in which no kind was set; 31 and 44 and
// values below 16 belong to no kind.
namespace selector_hint {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kLiterals = 16;
inline constexpr int32_t kWithSparkle = 17;
inline constexpr int32_t kJoiner = 18;
inline constexpr int32_t kNotFound = 19;
inline constexpr int32_t kRange = 20;
inline constexpr int32_t kDomain = 21;
inline constexpr int32_t kProducerPicker = 22;
inline constexpr int32_t kItemMemoryKey = 23;
inline constexpr int32_t kNear = 24;
inline constexpr int32_t kLearnerSampler = 25;
inline constexpr int32_t kSequenceMembers = 26;
inline constexpr int32_t kTrainForward = 27;
inline constexpr int32_t kTrainBackward = 28;
inline constexpr int32_t kTrainCarriage = 29;
inline constexpr int32_t kTrainChildren = 30;
inline constexpr int32_t kSetMembers = 32;
inline constexpr int32_t kSequenceMember = 33;
inline constexpr int32_t kTentacle = 34;
inline constexpr int32_t kSetAttractor = 35;
inline constexpr int32_t kSequenceAttractor = 36;
inline constexpr int32_t kOctopusAttractor = 37;
inline constexpr int32_t kSequenceShiftAttractor = 38;
inline constexpr int32_t kAnalogicalReasoner = 39;
inline constexpr int32_t kTrainNext = 40;
inline constexpr int32_t kTrainPrev = 41;
inline constexpr int32_t kWithCodeModifier = 42;
inline constexpr int32_t kWithIdModifier = 43;
inline constexpr int32_t kSimilarComposite = 45;
}  // namespace selector_hint

namespace chunk_selector_proto {

// `Literal`: the chunk messages, in order.
struct Literals {
  std::vector<proto::Chunk> chunks;
  bool operator==(const Literals&) const = default;
};

// `WithSparkle`: the domain and pod descriptions.
struct WithSparkle {
  std::optional<proto::Domain> domain;
  std::optional<proto::Pod> pod;
  bool operator==(const WithSparkle&) const = default;
};

// `Joiner`: the inner descriptions, in order.
struct Joiner {
  std::vector<ChunkSelectorProto> selectors;
  bool operator==(const Joiner&) const;
};

// `NotFoundLabeler`.
struct NotFoundLabeller {
  SelectorDescription inner;
  bool operator==(const NotFoundLabeller&) const = default;
};

// `RangeSelector`. Start and limit keep the selector's full 64-bit values, so a rebuilt range is
// the range that was described.
struct Range {
  SelectorDescription inner;
  int64_t start = 0;
  int64_t limit = 0;
  bool operator==(const Range&) const = default;
};

// `OnlyDomain`.
struct OnlyDomain {
  std::optional<proto::Domain> domain;
  SelectorDescription inner;
  bool operator==(const OnlyDomain&) const = default;
};

// `ProducerPicker`. Its members are defined where the producer record is complete.
struct ProducerPicker {
  ProducerDescription producer;

  ProducerPicker();
  ProducerPicker(ProducerDescription p);
  ProducerPicker(const ProducerPicker&);
  ProducerPicker(ProducerPicker&&) noexcept;
  ProducerPicker& operator=(const ProducerPicker&);
  ProducerPicker& operator=(ProducerPicker&&) noexcept;
  ~ProducerPicker();
  bool operator==(const ProducerPicker&) const;
};

// `ByItemKey`: each part absent when the selector has none or it is the default.
struct ItemMemoryKey {
  std::optional<proto::Domain> domain;
  std::optional<proto::Pod> pod;
  bool operator==(const ItemMemoryKey&) const = default;
};

// `NearNeighborSearch` (hint 24) and `Similar` (hint 45, never a threshold).
struct NearNeighborSearch {
  std::optional<uint32_t> threshold;
  SelectorDescription attractor;
  bool operator==(const NearNeighborSearch&) const = default;
};

// `LearnerSampler`.
struct LearnerSampler {
  SelectorDescription learner;
  bool operator==(const LearnerSampler&) const = default;
};

// `SequenceMembers`.
struct SequenceMembers {
  SelectorDescription sequence;
  bool operator==(const SequenceMembers&) const = default;
};

// `TrainForward` and `TrainBackward`: the start selector and an optional stop selector.
struct TrainWalk {
  SelectorDescription start;
  SelectorDescription stop;
  bool operator==(const TrainWalk&) const = default;
};

// `TrainCarriage`.
struct TrainCarriage {
  std::optional<proto::Domain> domain;
  std::optional<proto::Pod> pod;
  bool operator==(const TrainCarriage&) const = default;
};

// `TrainChildren`.
struct TrainChildren {
  SelectorDescription parent;
  bool operator==(const TrainChildren&) const = default;
};

// `SetMembersAttractor`.
struct SetMembers {
  SelectorDescription set;
  bool operator==(const SetMembers&) const = default;
};

// `SequenceMemberAttractor`.
struct SequenceMember {
  SelectorDescription sequence;
  int32_t position = 0;
  bool operator==(const SequenceMember&) const = default;
};

// `TentacleAttractor`.
struct TentacleAttractor {
  std::string key;
  SelectorDescription octopus;
  bool operator==(const TentacleAttractor&) const = default;
};

// `SetAttractor`: the candidate domain and the member selector.
struct SetAttractor {
  std::optional<proto::Domain> domain;
  SelectorDescription member;
  bool operator==(const SetAttractor&) const = default;
};

// `SequenceAttractor`: the candidate domain, the member selector and the position.
struct SequenceAttractor {
  std::optional<proto::Domain> domain;
  SelectorDescription member;
  int32_t position = 0;
  bool operator==(const SequenceAttractor&) const = default;
};

// `OctopusAttractor`.
struct OctopusAttractor {
  std::string key;
  SelectorDescription value;
  bool operator==(const OctopusAttractor&) const = default;
};

// `SequenceShiftAttractor`.
struct SequenceShift {
  SelectorDescription sequence;
  int32_t shift = 0;
  bool operator==(const SequenceShift&) const = default;
};

// `AnalogicalReasoner`.
struct AnalogicalReasoner {
  std::optional<proto::HyperBinaryProto> src;
  std::optional<proto::HyperBinaryProto> feature;
  SelectorDescription dst;
  bool operator==(const AnalogicalReasoner&) const = default;
};

// `TrainStep` (hint 40 moving right, 41 moving left).
struct TrainStep {
  SelectorDescription start;
  bool operator==(const TrainStep&) const = default;
};

// `WithCodeModifier` (hint 42) and `WithIDModifier` (hint 43).
struct WithModifier {
  std::optional<proto::HyperBinaryProto> modifier;
  SelectorDescription inner;
  bool operator==(const WithModifier&) const = default;
};

}  // namespace chunk_selector_proto

struct ChunkSelectorProto {
  int32_t hint = selector_hint::kNone;

  proto::Box<chunk_selector_proto::Literals> literals;                       // 16
  proto::Box<chunk_selector_proto::WithSparkle> with_sparkle;                // 17
  proto::Box<chunk_selector_proto::Joiner> joiner;                           // 18
  proto::Box<chunk_selector_proto::NotFoundLabeller> not_found;              // 19
  proto::Box<chunk_selector_proto::Range> range;                             // 20
  proto::Box<chunk_selector_proto::OnlyDomain> domain;                       // 21
  proto::Box<chunk_selector_proto::ProducerPicker> producer_picker;          // 22
  proto::Box<chunk_selector_proto::ItemMemoryKey> item_memory_key;           // 23
  proto::Box<chunk_selector_proto::NearNeighborSearch> near;                 // 24
  proto::Box<chunk_selector_proto::LearnerSampler> learner_sampler;          // 25
  proto::Box<chunk_selector_proto::SequenceMembers> sequence_members;        // 26
  proto::Box<chunk_selector_proto::TrainWalk> train_forward;                 // 27
  proto::Box<chunk_selector_proto::TrainWalk> train_backward;                // 28
  proto::Box<chunk_selector_proto::TrainCarriage> train_carriage;            // 29
  proto::Box<chunk_selector_proto::TrainChildren> train_children;            // 30
  proto::Box<chunk_selector_proto::SetMembers> set_members;                  // 32
  proto::Box<chunk_selector_proto::SequenceMember> sequence_member;          // 33
  proto::Box<chunk_selector_proto::TentacleAttractor> tentacle;              // 34
  proto::Box<chunk_selector_proto::SetAttractor> set_attractor;              // 35
  proto::Box<chunk_selector_proto::SequenceAttractor> sequence_attractor;    // 36
  proto::Box<chunk_selector_proto::OctopusAttractor> octopus_attractor;      // 37
  proto::Box<chunk_selector_proto::SequenceShift> sequence_shift_attractor;  // 38
  proto::Box<chunk_selector_proto::AnalogicalReasoner> analogical_reasoner;  // 39
  proto::Box<chunk_selector_proto::TrainStep> train_next;                    // 40
  proto::Box<chunk_selector_proto::TrainStep> train_prev;                    // 41
  proto::Box<chunk_selector_proto::WithModifier> with_code_modifier;         // 42
  proto::Box<chunk_selector_proto::WithModifier> with_id_modifier;           // 43
  proto::Box<chunk_selector_proto::NearNeighborSearch> similar_composite;    // 45

  bool operator==(const ChunkSelectorProto&) const = default;
};

}  // namespace morvenal::describe
