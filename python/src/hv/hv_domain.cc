// The `Domain` class: the namespace half of a 128-bit seed (Python face of `hv::Domain`).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/debug_text.h"
#include "bind/callable.h"
#include "hv/domain.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Domain;

// The constructor and the static from_name bind this same function, so Domain("x") and
// Domain.from_name("x") always give the same domain.
Domain domain_new(std::string_view name) { return Domain::from_name(name); }
Domain domain_from_id(uint64_t id) { return Domain::from_id(id); }
// The prefix range is checked here, before the core sees it: a prefix of 6 raises ValueError
// "invalid domain prefix: 6". The (DomainPrefix, str) tuple form read by extract_domain checks the
// same 0 to 5 range with its own message.
Domain domain_from_prefix_and_name(int32_t prefix, std::string_view name) {
  if (prefix < 0 || prefix > 5) bind::raise_value_error("invalid domain prefix: " + std::to_string(prefix));
  return Domain::from_prefix(prefix, name);
}
// These accessors copy the fields out, so the Python results do not refer back to the object.
uint64_t domain_id(const Domain& self) { return self.id; }
std::string domain_name(const Domain& self) { return self.name; }
int32_t domain_prefix(const Domain& self) { return self.prefix; }
bool domain_is_default(const Domain& self) { return self.is_default(); }

// "Domain(name=\"...\")", or "Domain(id=0x<16 hex digits>)" without a name.
std::string domain_debug(const Domain& self) {
  // A named domain shows only its quoted name; the id appears only when the name is empty.
  if (!self.name.empty()) return "Domain(name=" + hv::debug_text::quoted(self.name) + ")";
  // The id form is 29 characters plus the terminator, which fits the 40-byte buffer; id 255 prints
  // as Domain(id=0x00000000000000ff).
  char text[40];
  std::snprintf(text, sizeof text, "Domain(id=0x%016" PRIx64 ")", self.id);
  return text;
}
std::string domain_text(const Domain& self) { return self.to_string(); }

// repr and the string method both give the debug form, while str gives the core's to_string text.
bind::Class<Domain> kDomainClass{
    "Domain",
    "Domain(name)\n--\n\n"
    "A domain: the namespace half of a 128-bit seed. Built from a name, its id is the 64-bit hash\n"
    "of the name (0 for the empty name, the default domain).",
    bind::constructor<&domain_new>(),
    {
        bind::static_method<&domain_new>("from_name(name)\n--\n\nThe domain of a name (as the constructor)."),
        bind::static_method<&domain_from_id>("from_id(id)\n--\n\nThe domain of a raw 64-bit id, with no name."),
        bind::static_method<&domain_from_prefix_and_name>(
            "from_prefix_and_name(prefix, name)\n--\n\n"
            "The domain of a name under a domain prefix (0 to 5); its id hashes the prefix's label\n"
            "followed by the name. Prefix 0 gives the same domain as the bare name."),
        bind::method<&domain_id>("id($self)\n--\n\nThe 64-bit id."),
        bind::method<&domain_name>("name($self)\n--\n\nThe name (empty for a domain made from an id)."),
        bind::method<&domain_prefix>("domain_prefix($self)\n--\n\nThe domain prefix (0 when none)."),
        bind::method<&domain_is_default>("is_default($self)\n--\n\nWhether this is the default domain (id 0)."),
        bind::method<&domain_debug>("string($self)\n--\n\nThe debug form, as repr."),
    },
    {bind::repr_slot<&domain_debug>(), bind::str_slot<&domain_text>()},
};
const bind::CatalogEntry kDomainEntry{hv_catalog(), "Domain", &bind::type_object<Domain>};

}  // namespace
}  // namespace morvenal::py
