/*
 * Builds note strings by concatenation: enum values become their labels, and hashes and signatures
 * are cut to their low 16 bits and printed in hex.
 */
#include "nlp/notes.h"

#include <cstdio>
#include <string_view>

#include "proto/message_hash.h"
#include "proto/proto_label.h"

namespace morvenal::nlp {

namespace {

std::string_view label_of(std::string_view enum_name, int32_t value) {
  const auto label = proto::proto_label::enum_label(enum_name, value);
  // An unknown enum value gives an empty label, so the note keeps its separators, e.g. "/nsubj".
  return label ? label->label : std::string_view();
}

// Lower-case hexadecimal of the low 16 bits, padded to four digits or unpadded.
std::string low16_hex(uint64_t value, bool padded) {
  // Eight bytes hold the four hex digits of a 16-bit value and the terminator, with room to spare.
  char buffer[8];
  // 0x0a1b gives "0a1b" padded and "a1b" unpadded.
  std::snprintf(buffer, sizeof buffer, padded ? "%04x" : "%x", static_cast<unsigned>(value & 0xffff));
  return buffer;
}

}  // namespace

std::string feats_note(const proto::nlp::FeatsProto& feats) {
  std::string note(label_of("morvenal.nlp.UniversalPartOfSpeech.E", feats.upos));
  note += "/";
  note += label_of("morvenal.nlp.DependencyLabel.E", feats.deprel);
  if (feats.is_head) note += "(H)";
  if (feats.entity_signature != 0) {
    note += "(" + feats.text + ", 0x.." + low16_hex(feats.entity_signature, true) + ")";
  }
  note += " (0x.." + low16_hex(proto::hash::hash64_from_message(feats), false) + ")";
  return note;
}

std::string edge_note(const proto::nlp::EdgeProto& edge) {
  auto side = [](const std::optional<proto::nlp::FeatsProto>& feats) {
    return feats ? feats_note(*feats) : std::string("<NIL>");
  };
  // An edge with neither side reads "<NIL> -> <NIL>".
  return side(edge.head) + " -> " + side(edge.child);
}

std::string token_note(const proto::nlp::TokenKey& key) {
  return key.lemma + "/" + key.text + " (0x.." + low16_hex(proto::hash::hash64_from_message(key), false) + ")";
}

}  // namespace morvenal::nlp
