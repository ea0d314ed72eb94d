/*
 * Derives domain ids from names, prefixes and raw ids, and converts domains to and from the wire
 * message and to text. Every readable form is hashed with hash64_from_string. from_proto_fields
 * picks which constructor a message stands for, and to_proto writes only the fields that choice
 * reads.
 */
#include "hv/domain.h"

#include "base/debug_text.h"
#include "base/hash.h"
#include "base/hv_error.h"
#include "proto/enums.h"
#include "proto/proto_label.h"

namespace morvenal::hv {

namespace {

// Display markers for to_string: the first for prefixed or named domains, the second for domains
// known only by id.
constexpr std::string_view kLink = "\xF0\x9F\x94\x97";   // 🔗
constexpr std::string_view kGlobe = "\xF0\x9F\x8C\x90";  // 🌐

}  // namespace

std::optional<std::string_view> domain_prefix_label(DomainPrefixValue prefix) {
  // Labels come from the label table of the wire enum; a prefix with no entry gives nothing.
  auto entry = proto::proto_label::enum_label(proto::kDomainPrefixEnumName, prefix);
  if (!entry) return std::nullopt;
  return entry->label;
}

Domain Domain::from_name(std::string_view name) {
  // The empty name maps to id 0, the default domain, rather than to a hash, so an unnamed domain
  // stays default.
  return Domain{name.empty() ? 0 : hash::hash64_from_string(name), 0, std::string(name)};
}

Domain Domain::from_id(uint64_t id) { return Domain{id, 0, std::string()}; }

Domain Domain::from_prefix(DomainPrefixValue prefix, std::string_view name) {
  // Prefix 0 means no prefix, so only the name is hashed, exactly as in from_name.
  if (prefix == 0) return from_name(name);
  auto label = domain_prefix_label(prefix);
  if (!label) stop("cannot hash unknown domain prefix");
  // The label bytes come first and the name follows with no separator; an empty name hashes the
  // label alone.
  std::string bytes(*label);
  bytes += name;
  return Domain{hash::hash64_from_string(bytes), prefix, std::string(name)};
}

Domain Domain::from_proto_fields(DomainPrefixValue prefix, std::string_view name, uint64_t id) {
  // A labelled prefix wins: the id field is ignored and recomputed from the prefix and the name.
  if (domain_prefix_label(prefix)) return from_prefix(prefix, name);
  if (prefix == 0 && !name.empty()) return from_name(name);
  if (prefix == 0 && id != 0) return from_id(id);
  // Everything else, such as a nonzero prefix without a label or no name with id 0, becomes the
  // default domain.
  return Domain{};
}

Domain Domain::from_proto(const proto::Domain& message) {
  return from_proto_fields(message.prefix, message.name, message.id);
}

Domain Domain::from_proto(const std::optional<proto::Domain>& message) {
  return message ? from_proto(*message) : Domain{};
}

proto::Domain Domain::to_proto() const {
  proto::Domain out;
  if (prefix != 0) {
    // A prefixed domain sends the prefix and the name but not the id, because the reader
    // recomputes the id from them.
    out.prefix = prefix;
    out.name = name;
  } else if (!name.empty()) {
    out.name = name;
  } else {
    // A domain known only by id sends that id; the default domain sends id 0, which reads back as
    // the default.
    out.id = id;
  }
  return out;
}

std::string Domain::to_string() const {
  std::string out;
  if (prefix != 0) {
    out = kLink;
    auto label = domain_prefix_label(prefix);
    // A prefix without a label is shown as "?" after the link marker.
    if (!label) return out + "?";
    out += *label;
    if (!name.empty()) {
      out += '.';
      out += name;
    }
    return out;
  }
  if (!name.empty()) return std::string(kLink) + name;
  // A bare id shows the globe marker, "0x..", then hex4 of the id.
  if (id != 0) return std::string(kGlobe) + "0x.." + debug_text::hex4(id);
  return "(d0)";
}

std::string Domain::debug_string() const {
  std::string out = "Domain { id: " + std::to_string(id) + ", prefix: ";
  auto enum_name = proto::domain_prefix_debug_name(prefix);
  // A prefix with no enumerator name is printed as its decimal value.
  out += enum_name ? std::string(*enum_name) : std::to_string(prefix);
  out += ", name: " + debug_text::quoted(name) + " }";
  return out;
}

}  // namespace morvenal::hv
