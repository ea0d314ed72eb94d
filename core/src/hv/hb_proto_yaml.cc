/*
 * Renders hypervector and member-set wire messages as readable YAML in two passes. First,
 * convert_hb_proto and convert_hb_set_proto build plain records, recursing into each other through
 * nested member sets (set, sequence, octopus values, knot, parcel) and a set's contains list. Wire
 * defaults such as 0 and empty become absent optionals. Second, the to_yaml_node overloads walk
 * the same shapes and add keys only for present fields. format_record joins the two passes and
 * turns an emitter error into a comment line.
 */
#include "hv/hb_proto_yaml.h"

#include <array>
#include <cstdio>

#include "proto/enums.h"
#include "proto/model.h"

namespace morvenal::hv {

namespace {

std::string unknown(int32_t n) { return "UNKNOWN(" + std::to_string(n) + ")"; }

std::string hint_name(int32_t hint) {
  static constexpr std::array<const char*, 10> kNames = {
      "SPARKLE", "SPARSE_SEGMENTED", "LEARNER", "SET", "SEQUENCE",
      "OCTOPUS", "KNOT",             "PARCEL",  "CYCLONE", "DART"};
  // Values 0 to 9 index the table; any other value renders as "UNKNOWN(n)", for example 12 becomes
  // "UNKNOWN(12)".
  if (hint < 0 || hint > 9) return unknown(hint);
  return kNames[static_cast<size_t>(hint)];
}

std::string set_hint_name(int32_t hint) {
  if (hint == 0) return "UNIFORM_SET";
  if (hint == 1) return "WEIGHTED_SET";
  return unknown(hint);
}

// The model's name for 1..5; nothing for 0 and values outside the enum.
std::optional<std::string> model_name(int32_t model) {
  // 0 is filtered out before the schema lookup, so it never gets a name.
  if (model == 0) return std::nullopt;
  auto name = proto::model_schema_name(model);
  if (!name) return std::nullopt;
  return std::string(*name);
}

void append_hex_bytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // High nibble first: the byte 0x3c writes "3c".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

std::string hex16(uint64_t v) {
  char buf[17];
  // The value is zero-padded to 16 digits, so 255 becomes "00000000000000ff". The 17th byte holds
  // the terminator.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

DomainYaml convert_domain(const proto::Domain& d) {
  DomainYaml y;
  if (!d.name.empty()) y.name = d.name;
  if (d.id != 0) y.id = d.id;
  return y;
}

PodYaml convert_pod(const proto::Pod& p) {
  PodYaml y;
  if (!p.word.empty()) y.word = p.word;
  if (p.prewired != 0) {
    // A prewired value without a schema name is left out here, whereas pod_yaml prints the raw
    // number.
    if (auto name = proto::prewired_schema_name(p.prewired)) y.prewired = std::string(*name);
  }
  if (p.seed != 0) y.seed = p.seed;
  return y;
}

std::string offsets_text(std::string_view offsets) {
  std::string out;
  // Only the first 32 bytes (64 hex digits) are shown, followed by the full length. substr clamps,
  // so a 10-byte input gives 20 digits and then "... (10 bytes)".
  append_hex_bytes(out, offsets.substr(0, 32));
  out += "... (" + std::to_string(offsets.size()) + " bytes)";
  return out;
}

LearnerYaml convert_learner(const proto::LearnerPayload& p) {
  LearnerYaml y;
  y.age = p.age;
  append_hex_bytes(y.rng_state, p.rng_state);
  // Only the buffer's length is kept, not its contents.
  y.buffer_len = p.buffer.size();
  for (const auto& entry : p.cached_data) {
    // An entry without a pod shows seed 0, as "pod:0x0000000000000000".
    y.cached_data.push_back("pod:0x" + hex16(entry.pod ? entry.pod->seed : 0));
  }
  y.weights = p.weights;
  return y;
}

proto::Box<HbSetYaml> convert_optional_set(const std::optional<proto::HyperBinarySetProto>& set) {
  // An absent set yields an empty box, which set_or_null later writes as null.
  if (!set) return {};
  return proto::Box<HbSetYaml>(convert_hb_set_proto(*set));
}

YamlNode text(const std::string& s) { return YamlNode::text(s); }

YamlNode set_or_null(const proto::Box<HbSetYaml>& set) {
  return set ? to_yaml_node(*set) : YamlNode::null();
}

YamlNode to_yaml_node(const DomainYaml& d) {
  auto node = YamlNode::map();
  if (d.name) node.add("name", text(*d.name));
  if (d.id) node.add("id", YamlNode::unsigned_integer(*d.id));
  return node;
}

YamlNode to_yaml_node(const PodYaml& p) {
  auto node = YamlNode::map();
  if (p.word) node.add("word", text(*p.word));
  if (p.prewired) node.add("prewired", text(*p.prewired));
  if (p.seed) node.add("seed", YamlNode::unsigned_integer(*p.seed));
  return node;
}

YamlNode to_yaml_node(const LearnerYaml& l) {
  auto node = YamlNode::map();
  // age, rng_state and buffer_len are written even when 0 or empty, unlike the optional fields.
  node.add("age", YamlNode::unsigned_integer(l.age));
  node.add("rng_state", text(l.rng_state));
  node.add("buffer_len", YamlNode::unsigned_integer(l.buffer_len));
  if (!l.cached_data.empty()) {
    auto list = YamlNode::list();
    for (const auto& c : l.cached_data) list.push(text(c));
    node.add("cached_data", std::move(list));
  }
  if (!l.weights.empty()) {
    auto list = YamlNode::list();
    for (const uint64_t w : l.weights) list.push(YamlNode::unsigned_integer(w));
    node.add("weights", std::move(list));
  }
  return node;
}

}  // namespace

HbProtoYaml convert_hb_proto(const proto::HyperBinaryProto& m) {
  HbProtoYaml y;
  y.hint = hint_name(m.hint);
  y.model = model_name(m.model);
  // A stable hash of 0 counts as unset and is left out.
  if (m.stable_hash != 0) y.stable_hash = m.stable_hash;
  if (m.domain) y.domain = convert_domain(*m.domain);
  if (m.pod) y.pod = convert_pod(*m.pod);
  // Presence decides, not value: an explicit exponent is kept even when it is 1.
  if (m.exponent) y.exponent = *m.exponent;
  if (!m.offsets.empty()) y.offsets = offsets_text(m.offsets);
  if (m.learner) y.learner = convert_learner(*m.learner);
  // A set payload with no members still produces the key, and it renders as "members: null".
  if (m.set) y.set = SetYaml{convert_optional_set(m.set->members)};
  if (m.sequence) y.sequence = SequenceYaml{convert_optional_set(m.sequence->members), m.sequence->start};
  if (m.octopus) {
    OctopusYaml o;
    // Keys become one-line pod texts, not nested pod maps.
    for (const auto& key : m.octopus->keys) o.keys.push_back(pod_yaml(key));
    o.values = convert_optional_set(m.octopus->values);
    y.octopus = std::move(o);
  }
  if (m.knot) y.knot = convert_optional_set(m.knot->parts);
  if (m.parcel) y.parcel = convert_optional_set(m.parcel->parts);
  if (m.cyclone) y.cyclone = CycloneYaml{m.cyclone->period};
  return y;
}

HbSetYaml convert_hb_set_proto(const proto::HyperBinarySetProto& m) {
  HbSetYaml y;
  y.hint = set_hint_name(m.hint);
  y.model = model_name(m.model);
  // count is taken from the number of members actually present, not from any field of the wire
  // message.
  y.count = m.contains.size();
  y.weights = m.weights;
  y.contains.reserve(m.contains.size());
  for (const auto& member : m.contains) y.contains.push_back(convert_hb_proto(member));
  return y;
}

std::string pod_yaml(const proto::Pod& pod) {
  // The rules apply in order, so a pod with both a word and a seed shows only the word.
  if (!pod.word.empty()) return "🌱" + pod.word;
  if (pod.prewired != 0) return "🍀" + std::to_string(pod.prewired);
  // Only a pod with no word, prewired 0 and seed 0 reaches "IDENT".
  if (pod.seed == 0) return "IDENT";
  return "🫛" + hex16(pod.seed);
}

YamlNode to_yaml_node(const HbProtoYaml& r) {
  auto node = YamlNode::map();
  node.add("hint", text(r.hint));
  if (r.model) node.add("model", text(*r.model));
  if (r.stable_hash) node.add("stable_hash", YamlNode::unsigned_integer(*r.stable_hash));
  if (r.domain) node.add("domain", to_yaml_node(*r.domain));
  if (r.pod) node.add("pod", to_yaml_node(*r.pod));
  if (r.exponent) node.add("exponent", YamlNode::integer(*r.exponent));
  if (r.offsets) node.add("offsets", text(*r.offsets));
  if (r.learner) node.add("learner", to_yaml_node(*r.learner));
  if (r.set) node.add("set", YamlNode::map().add("members", set_or_null(r.set->members)));
  if (r.sequence) {
    node.add("sequence", YamlNode::map()
                             .add("members", set_or_null(r.sequence->members))
                             .add("start", YamlNode::integer(r.sequence->start)));
  }
  if (r.octopus) {
    auto keys = YamlNode::list();
    for (const auto& k : r.octopus->keys) keys.push(text(k));
    node.add("octopus",
             YamlNode::map().add("keys", std::move(keys)).add("values", set_or_null(r.octopus->values)));
  }
  if (r.knot) node.add("knot", to_yaml_node(*r.knot));
  if (r.parcel) node.add("parcel", to_yaml_node(*r.parcel));
  if (r.cyclone) node.add("cyclone", YamlNode::map().add("period", YamlNode::integer(r.cyclone->period)));
  return node;
}

YamlNode to_yaml_node(const HbSetYaml& r) {
  auto node = YamlNode::map();
  node.add("hint", text(r.hint));
  // In a set, model is always written, as null when it has no name. The hypervector record leaves
  // the key out instead.
  node.add("model", r.model ? text(*r.model) : YamlNode::null());
  node.add("count", YamlNode::unsigned_integer(r.count));
  if (!r.weights.empty()) {
    auto list = YamlNode::list();
    for (const double w : r.weights) list.push(YamlNode::real(w));
    node.add("weights", std::move(list));
  }
  auto contains = YamlNode::list();
  for (const auto& member : r.contains) contains.push(to_yaml_node(member));
  node.add("contains", std::move(contains));
  return node;
}

namespace {

template <class Record>
std::string format_record(const Record& record) {
  auto doc = emit_yaml(to_yaml_node(record));
  // On an emitter refusal, the document is replaced by one YAML comment line, so callers always
  // receive text.
  if (!doc.ok()) return "# yaml error: " + doc.error().message + "\n";
  return std::move(doc).value();
}

}  // namespace

std::string format_hb_proto_to_yaml(const proto::HyperBinaryProto& message) {
  return format_record(convert_hb_proto(message));
}

std::string format_hb_set_proto_to_yaml(const proto::HyperBinarySetProto& message) {
  return format_record(convert_hb_set_proto(message));
}

}  // namespace morvenal::hv
