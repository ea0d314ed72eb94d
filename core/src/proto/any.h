// `google.protobuf.Any` and the rules by which the library packs its own messages into it.
//
// Packing writes the type URL "/" + the message's full name (no host) and the message's encoding
// as `value`. Unpacking compares only the name after the last "/" of the stored URL, so URLs with
// the standard prefix written by Python code unpack too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/hv_error.h"

namespace morvenal::proto {

struct Any {
  std::string type_url;
  std::string value;  // bytes

  bool operator==(const Any&) const = default;
};

// The type URL the library writes for message T: "/morvenal.api.v1.LearnerPoolProto".
template <typename T>
std::string type_url_of();

// Packs `msg` into an Any. Cannot fail.
template <typename T>
Any pack_any(const T& msg);

// Unpacks a T: the name after the last "/" of `any.type_url` must equal T's full name exactly
// (no "/", a name starting with "." or an empty name never match), else the type-URL error;
// then `value` is decoded as a T and a decode failure is returned unchanged.
// Errors are FailedPrecondition with the complete decode text as message.
template <typename T>
hv::Result<T> unpack_any(const Any& any);

// The name part of a type URL: the text after its last "/"; nothing when the URL has no "/" or
// the name begins with ".".
std::optional<std::string_view> type_url_name(std::string_view type_url);

}  // namespace morvenal::proto
