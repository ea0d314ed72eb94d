// Store option messages of `morvenal.api.v1`: `MemoryOpt`, the options (bootstrap) record of an
// embedded store, and `SubstrateOpt`, the store options carried inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvenal::proto {

struct SubstrateOpt {
  int32_t gc_interval_secs = 0;
  int32_t index_ttl_secs = 0;
  uint32_t realm = 0;  // fixed32

  bool operator==(const SubstrateOpt&) const = default;
};

struct MemoryOpt {
  std::string name;
  int32_t model = 0;   // Model
  uint64_t seed1 = 0;  // high half of the store seed
  uint64_t seed2 = 0;  // low half
  std::optional<SubstrateOpt> substrate_opt;

  bool operator==(const MemoryOpt&) const = default;
};

}  // namespace morvenal::proto
