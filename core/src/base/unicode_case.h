// Full Unicode lower-casing with the root locale: the same bytes on every machine, whatever the
// process locale says. Context-dependent mappings apply (a Greek capital sigma at the end of a
// word becomes the final sigma). Ill-formed UTF-8 sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace morvenal::hv {

std::string lower_case(std::string_view text);

}  // namespace morvenal::hv
