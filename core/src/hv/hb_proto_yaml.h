// The YAML rendering of hypervector messages and member-set messages, for people to read.
//
// It works on the message, not on the in-memory kinds, so a message decoded from bytes shows
// exactly like one written by `to_proto`. A message is first converted into plain rendering
// records, whose field order is the key order of the document and whose absent fields are keys
// left out; the records are then written by the block-style emitter of hv/yaml_emitter.h.
// Conversion never fails; rendering always returns text ("# yaml error: ..." when the emitter
// refuses, for instance a text that is not valid UTF-8).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hv/yaml_emitter.h"
#include "proto/box.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

struct HbSetYaml;

struct DomainYaml {
  std::optional<std::string> name;  // left out when empty
  std::optional<uint64_t> id;       // left out when 0
};

struct PodYaml {
  std::optional<std::string> word;      // left out when empty
  std::optional<std::string> prewired;  // the value's name; left out for 0 or an unnamed value
  std::optional<uint64_t> seed;         // left out when 0
};

struct LearnerYaml {
  uint64_t age = 0;
  std::string rng_state;                 // lower-case hex of every byte
  uint64_t buffer_len = 0;
  std::vector<std::string> cached_data;  // "pod:0x<16 hex>"; left out when empty
  std::vector<uint64_t> weights;         // left out when empty
};

struct SetYaml {
  proto::Box<HbSetYaml> members;  // null when the payload has none
};

struct SequenceYaml {
  proto::Box<HbSetYaml> members;  // null when the payload has none
  int64_t start = 0;
};

struct OctopusYaml {
  std::vector<std::string> keys;  // one `pod_yaml` text per key; always written
  proto::Box<HbSetYaml> values;   // null when the payload has none
};

struct CycloneYaml {
  int64_t period = 0;
};

// One hypervector message; every optional field is a key left out when absent.
struct HbProtoYaml {
  std::string hint;
  std::optional<std::string> model;
  std::optional<uint64_t> stable_hash;
  std::optional<DomainYaml> domain;
  std::optional<PodYaml> pod;
  std::optional<int64_t> exponent;
  std::optional<std::string> offsets;
  std::optional<LearnerYaml> learner;
  std::optional<SetYaml> set;
  std::optional<SequenceYaml> sequence;
  std::optional<OctopusYaml> octopus;
  proto::Box<HbSetYaml> knot;
  proto::Box<HbSetYaml> parcel;
  std::optional<CycloneYaml> cyclone;
};

// One member-set message (and the whole document of a member-set rendering).
struct HbSetYaml {
  std::string hint;                  // "UNIFORM_SET", "WEIGHTED_SET" or "UNKNOWN(n)"
  std::optional<std::string> model;  // null for 0 or a value outside the enum
  uint64_t count = 0;
  std::vector<double> weights;       // left out when empty
  std::vector<HbProtoYaml> contains;  // always written
};

HbProtoYaml convert_hb_proto(const proto::HyperBinaryProto& message);
HbSetYaml convert_hb_set_proto(const proto::HyperBinarySetProto& message);

// The one-line text of a pod used for octopus keys: "🌱word", "🍀<prewired number>", "IDENT" or
// "🫛<16 hex digits of the seed>", by the first rule that applies.
std::string pod_yaml(const proto::Pod& pod);

// The records as emitter trees.
YamlNode to_yaml_node(const HbProtoYaml& record);
YamlNode to_yaml_node(const HbSetYaml& record);

// The documents; always text.
std::string format_hb_proto_to_yaml(const proto::HyperBinaryProto& message);
std::string format_hb_set_proto_to_yaml(const proto::HyperBinarySetProto& message);
inline std::string format_to_yaml(const proto::HyperBinaryProto& message) {
  return format_hb_proto_to_yaml(message);
}
inline std::string format_set_to_yaml(const proto::HyperBinarySetProto& message) {
  return format_hb_set_proto_to_yaml(message);
}

}  // namespace morvenal::hv
