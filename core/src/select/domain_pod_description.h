// How selector and producer descriptions carry domains and pods: as optional messages.
//
// A domain is absent when its id is 0; otherwise the message holds the name and the prefix when
// the prefix is set, the name alone when the name is not empty, else the raw id alone. A pod is
// absent when its seed is 0; otherwise the word alone when it is not empty, the prewired value
// alone when it is not 0, else the raw seed alone. (The prefix is tested before the name, the word
// before the prewired value.) `Domain::from_proto` and `Pod::from_proto` read them back.
#pragma once

#include <optional>
#include <string>

#include "hv/domain.h"
#include "hv/pod.h"
#include "proto/identity.h"

namespace morvenal::select {

std::optional<proto::Domain> describe_domain(const hv::Domain& domain);
std::optional<proto::Pod> describe_pod(const hv::Pod& pod);
// A pod kept in a list (an octopus key): the same message, but an empty one for seed 0, so the
// list keeps one message per pod.
proto::Pod describe_listed_pod(const hv::Pod& pod);

// The debug text of an optional value: "None", or "Some(" + its record text + ")". The record text
// of a message is the codec's debug text; of a Domain or Pod value its own record form.
std::string optional_debug(const std::optional<proto::Domain>& domain);
std::string optional_debug(const std::optional<proto::Pod>& pod);
std::string optional_debug(const std::optional<hv::Domain>& domain);
std::string optional_debug(const std::optional<hv::Pod>& pod);

// "0x" and 16 lower-case hexadecimal digits, zero-padded.
std::string hex64(uint64_t n);

}  // namespace morvenal::select
