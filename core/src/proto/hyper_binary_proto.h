// The hypervector messages of `morvenal.api.v1`: `HyperBinaryProto` (one wire form for every
// kind, `hint` names it), its payload messages and `HyperBinarySetProto` (a member set).
//
// The schema is recursive (vectors hold member sets whose members are vectors), so payloads and a
// Dart's ends are held in `Box`es and member lists in vectors; copying any message copies the whole
// tree below it. Absent message fields are empty Boxes or empty optionals. Enum fields hold any
// int32 (proto/enums.h, proto/model.h list the named values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/box.h"
#include "proto/identity.h"

namespace morvenal::proto {

struct HyperBinaryProto;

// A uniform (hint 0, no weights) or weighted (hint 1) member set of one model.
struct HyperBinarySetProto {
  int32_t hint = 0;
  int32_t model = 0;
  std::vector<HyperBinaryProto> contains;
  std::vector<double> weights;

  bool operator==(const HyperBinarySetProto&) const;
};

// The payload structs below are nested messages of HyperBinaryProto on the wire
// (`morvenal.api.v1.HyperBinaryProto.LearnerPayload` and so on).

struct LearnerPayload {
  std::string rng_state;  // bytes
  int32_t rng_hint = 0;
  uint64_t age = 0;
  std::string buffer;  // bytes
  uint64_t hash = 0;
  uint32_t diversity_margin = 0;
  std::vector<HyperBinaryProto> cached_data;
  std::vector<uint64_t> weights;

  bool operator==(const LearnerPayload&) const;
};

struct SetPayload {
  std::optional<HyperBinarySetProto> members;
  bool operator==(const SetPayload&) const = default;
};

struct SequencePayload {
  std::optional<HyperBinarySetProto> members;
  int32_t start = 0;
  bool operator==(const SequencePayload&) const = default;
};

struct OctopusPayload {
  std::vector<Pod> keys;
  std::optional<HyperBinarySetProto> values;
  bool operator==(const OctopusPayload&) const = default;
};

struct KnotPayload {
  std::optional<HyperBinarySetProto> parts;
  bool operator==(const KnotPayload&) const = default;
};

struct ParcelPayload {
  std::optional<HyperBinarySetProto> parts;
  bool operator==(const ParcelPayload&) const = default;
};

struct CyclonePayload {
  int32_t period = 0;
  bool operator==(const CyclonePayload&) const = default;
};

struct DartPayload {
  Box<HyperBinaryProto> tail;
  Box<HyperBinaryProto> head;
  bool operator==(const DartPayload&) const;
};

// The wire form of a hypervector of any kind. Members in declaration order (the order of the
// debug text); the wire order is ascending field number.
struct HyperBinaryProto {
  int32_t hint = 0;   // HyperBinaryHint
  int32_t model = 0;  // Model
  std::optional<Domain> domain;
  std::optional<Pod> pod;
  std::optional<int32_t> exponent;  // absent reads as 1
  std::string offsets;              // packed offsets (bytes)
  uint64_t stable_hash = 0;
  Box<LearnerPayload> learner;
  Box<SetPayload> set;
  Box<SequencePayload> sequence;
  Box<OctopusPayload> octopus;
  Box<KnotPayload> knot;
  Box<ParcelPayload> parcel;
  Box<CyclonePayload> cyclone;
  Box<DartPayload> dart;

  bool operator==(const HyperBinaryProto&) const = default;
};

inline bool HyperBinarySetProto::operator==(const HyperBinarySetProto& o) const {
  return hint == o.hint && model == o.model && contains == o.contains && weights == o.weights;
}
inline bool LearnerPayload::operator==(const LearnerPayload& o) const {
  return rng_state == o.rng_state && rng_hint == o.rng_hint && age == o.age && buffer == o.buffer &&
         hash == o.hash && diversity_margin == o.diversity_margin && cached_data == o.cached_data &&
         weights == o.weights;
}
inline bool DartPayload::operator==(const DartPayload& o) const { return tail == o.tail && head == o.head; }

}  // namespace morvenal::proto
