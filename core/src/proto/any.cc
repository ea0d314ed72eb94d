/*
 * Packs library messages into Any and unpacks them. Packing pairs `type_url_of<T>` with the
 * canonical encoding. Unpacking checks the URL's name part with `type_url_name` before decoding.
 * The macro at the end instantiates all three templates for each schema message.
 */
#include "proto/any.h"

#include "proto/codec.h"
#include "proto/schema.h"

namespace morvenal::proto {

std::optional<std::string_view> type_url_name(std::string_view type_url) {
  size_t slash = type_url.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view name = type_url.substr(slash + 1);
  // An empty name (a URL ending in "/") is returned as is; it then fails the full-name comparison
  // in `unpack_any`.
  if (!name.empty() && name[0] == '.') return std::nullopt;
  return name;
}

template <typename T>
std::string type_url_of() {
  std::string url = "/";
  url += codec::Schema<T>::full_name;
  return url;
}

template <typename T>
Any pack_any(const T& msg) {
  Any any;
  any.type_url = type_url_of<T>();
  any.value = encode(msg);
  return any;
}

template <typename T>
hv::Result<T> unpack_any(const Any& any) {
  std::optional<std::string_view> name = type_url_name(any.type_url);
  if (!name || *name != codec::Schema<T>::full_name) {
    // The text starts with the decoder's own "failed to decode Protobuf message: " prefix, so a
    // URL mismatch and a decode failure read alike.
    std::string text = "failed to decode Protobuf message: unexpected type URL.type_url: expected type URL: \"";
    text += type_url_of<T>();
    text += "\" (got: \"";
    text += any.type_url;
    text += "\")";
    return hv::HvError(hv::Code::FailedPrecondition, std::move(text));
  }
  return decode<T>(any.value);
}

#define MORVENAL_INSTANTIATE(T)                   \
  template std::string type_url_of<T>();          \
  template Any pack_any<T>(const T&);             \
  template hv::Result<T> unpack_any<T>(const Any&);

using codec::EdgeProto;
// The `using` lets the macro name EdgeProto unqualified although it lives in the codec namespace.
MORVENAL_FOR_EACH_MESSAGE(MORVENAL_INSTANTIATE)

#undef MORVENAL_INSTANTIATE

}  // namespace morvenal::proto
