#include "hv/domain.h"

#include <array>

#include "hv/debug_text.h"
#include "hv/hash.h"
#include "hv/hv_error.h"

namespace morvenal::hv {

namespace {

// Labels of DomainPrefix.E 1..5 (exact bytes; hashed into domain ids).
constexpr std::array<std::string_view, 5> kPrefixLabels = {
    "\xE2\x9A\x99\xEF\xB8\x8F",  // U+2699 U+FE0F
    "\xF0\x9F\x8E\xAD",          // U+1F3AD
    "\xF0\x9F\x92\xAC",          // U+1F4AC
    "\xCE\xBB",                  // U+03BB
    "\xF0\x9F\x8E\xAC",          // U+1F3AC
};

constexpr std::array<std::string_view, 6> kPrefixNames = {"Unknown", "Internal", "User", "Nlp", "Lisp", "Stage"};

constexpr std::string_view kLink = "\xF0\x9F\x94\x97";   // 🔗
constexpr std::string_view kGlobe = "\xF0\x9F\x8C\x90";  // 🌐

}  // namespace

std::optional<std::string_view> domain_prefix_label(DomainPrefixValue prefix) {
  if (prefix < 1 || prefix > 5) return std::nullopt;
  return kPrefixLabels[static_cast<size_t>(prefix - 1)];
}

Domain Domain::from_name(std::string_view name) {
  return Domain{name.empty() ? 0 : hash::hash64_from_string(name), 0, std::string(name)};
}

Domain Domain::from_id(uint64_t id) { return Domain{id, 0, std::string()}; }

Domain Domain::from_prefix(DomainPrefixValue prefix, std::string_view name) {
  if (prefix == 0) return from_name(name);
  auto label = domain_prefix_label(prefix);
  if (!label) stop("cannot hash unknown domain prefix");
  std::string bytes(*label);
  bytes += name;
  return Domain{hash::hash64_from_string(bytes), prefix, std::string(name)};
}

Domain Domain::from_proto_fields(DomainPrefixValue prefix, std::string_view name, uint64_t id) {
  if (domain_prefix_label(prefix)) return from_prefix(prefix, name);
  if (prefix == 0 && !name.empty()) return from_name(name);
  if (prefix == 0 && id != 0) return from_id(id);
  return Domain{};
}

std::string Domain::to_string() const {
  std::string out;
  if (prefix != 0) {
    out = kLink;
    auto label = domain_prefix_label(prefix);
    if (!label) return out + "?";
    out += *label;
    if (!name.empty()) {
      out += '.';
      out += name;
    }
    return out;
  }
  if (!name.empty()) return std::string(kLink) + name;
  if (id != 0) return std::string(kGlobe) + "0x.." + debug_text::hex4(id);
  return "(d0)";
}

std::string Domain::debug_string() const {
  std::string out = "Domain { id: " + std::to_string(id) + ", prefix: ";
  out += (prefix >= 0 && prefix <= 5) ? std::string(kPrefixNames[static_cast<size_t>(prefix)])
                                      : std::to_string(prefix);
  out += ", name: " + debug_text::quoted(name) + " }";
  return out;
}

}  // namespace morvenal::hv
