/*
 * Turns domains and pods into the optional messages of selector descriptions. It renders optional
 * values as "None" or "Some(...)" debug text and formats 64-bit numbers as fixed-width hex.
 */
#include "select/domain_pod_description.h"

#include <cstdio>

#include "proto/codec.h"

namespace morvenal::select {

std::optional<proto::Domain> describe_domain(const hv::Domain& domain) {
  // Id 0 yields no message, so the default domain is left out of records.
  if (domain.id == 0) return std::nullopt;
  return domain.to_proto();
}

std::optional<proto::Pod> describe_pod(const hv::Pod& pod) {
  if (pod.seed == 0) return std::nullopt;
  return pod.to_proto();
}

// There is no zero test here: seed 0 still gives a message, keeping one entry per pod in a list.
proto::Pod describe_listed_pod(const hv::Pod& pod) { return pod.to_proto(); }

namespace {
template <class T, class Text>
std::string some_or_none(const std::optional<T>& value, Text text) {
  return value ? "Some(" + text(*value) + ")" : std::string("None");
}
}  // namespace

std::string optional_debug(const std::optional<proto::Domain>& domain) {
  return some_or_none(domain, [](const proto::Domain& d) { return proto::debug_string(d); });
}
std::string optional_debug(const std::optional<proto::Pod>& pod) {
  return some_or_none(pod, [](const proto::Pod& p) { return proto::debug_string(p); });
}
std::string optional_debug(const std::optional<hv::Domain>& domain) {
  return some_or_none(domain, [](const hv::Domain& d) { return d.debug_string(); });
}
std::string optional_debug(const std::optional<hv::Pod>& pod) {
  return some_or_none(pod, [](const hv::Pod& p) { return p.debug_string(); });
}

std::string hex64(uint64_t n) {
  // 19 bytes hold "0x", 16 digits and the terminating null; for example, 255 gives
  // "0x00000000000000ff".
  char buffer[19];
  std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(n));
  return buffer;
}

}  // namespace morvenal::select
