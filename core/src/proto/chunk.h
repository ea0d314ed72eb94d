// `morvenal.api.v1.Chunk`: the unit of the associative memory; every item cell of a store holds
// one encoded Chunk. Fields 2 to 7 only (no field 1).
#pragma once

#include <optional>
#include <string>

#include "proto/any.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::proto {

struct Chunk {
  std::optional<HyperBinaryProto> code;
  std::string note;
  std::optional<Any> extra;
  std::optional<Any> payload;
  bool enable_semantic_indexing = false;
  bool disable_id_indexing = false;

  bool operator==(const Chunk&) const = default;
};

}  // namespace morvenal::proto
