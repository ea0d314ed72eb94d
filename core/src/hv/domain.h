// A domain: the namespace half (high 64 bits) of every hypervector's 128-bit seed.
//
// The id is derived from readable forms by hashing exact bytes (XXH64, seed 0), so these rules
// are part of the persistent format:
//   - from a name: the hash of the name's UTF-8 bytes, 0 for the empty name;
//   - from a prefix and a name: the hash of the prefix's label bytes immediately followed by the
//     name's bytes (no separator);
//   - from a raw id: the id itself.
// The prefix and the name travel with the id for display and for the wire form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proto/identity.h"

namespace morvenal::hv {

// Values of the wire enum `DomainPrefix.E`; 1..5 carry labels.
using DomainPrefixValue = int32_t;

struct Domain {
  uint64_t id = 0;
  DomainPrefixValue prefix = 0;  // 0: no prefix
  std::string name;              // empty when known only by its id

  // id = 0 for the empty name, else XXH64 of the name; prefix 0.
  static Domain from_name(std::string_view name);
  // The domain known only by this raw id (prefix 0, empty name).
  static Domain from_id(uint64_t id);
  // prefix 0: exactly `from_name(name)`. Otherwise id = XXH64(label of prefix ++ name).
  // A prefix without a label (outside 1..5) is a programming error (stop).
  static Domain from_prefix(DomainPrefixValue prefix, std::string_view name);
  // The domain a wire `Domain` message stands for (fields as in the message); never fails:
  //   prefix 1..5 -> from_prefix(prefix, name) (id ignored); prefix 0 with a name ->
  //   from_name(name); prefix 0, no name, id != 0 -> from_id(id); anything else -> default.
  static Domain from_proto_fields(DomainPrefixValue prefix, std::string_view name, uint64_t id);
  // The same for a wire message; an absent message is the default domain.
  static Domain from_proto(const proto::Domain& message);
  static Domain from_proto(const std::optional<proto::Domain>& message);
  // The wire message: the prefix and the name when prefixed, the name alone when named, else the
  // bare id. `from_proto` reads it back to this domain.
  proto::Domain to_proto() const;

  // True exactly when the id is 0 (the default domain).
  bool is_default() const { return id == 0; }

  // The text form: "🔗<label>.<name>", "🔗<label>", "🔗?", "🔗<name>", "🌐0x..<4 hex>" or "(d0)".
  std::string to_string() const;
  // The record form: `Domain { id: 5, prefix: Unknown, name: "" }` (id decimal, prefix by its
  // enumerator name or as a decimal number, name quoted).
  std::string debug_string() const;

  bool operator==(const Domain&) const = default;
};

// The label text of a domain prefix (1..5), or nothing.
std::optional<std::string_view> domain_prefix_label(DomainPrefixValue prefix);

}  // namespace morvenal::hv
