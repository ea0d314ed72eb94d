// `morvenal.api.v1.LearnerPoolProto`: the metadata of a learner pool, packed into the extra of a
// stored pool's sentinel chunk. `member_domain` has explicit presence: absent and present-but-empty
// are different messages.
#pragma once

#include <cstdint>
#include <optional>

#include "proto/identity.h"

namespace morvenal::proto {

struct LearnerPoolProto {
  int32_t model = 0;     // Model
  int32_t rng_hint = 0;  // RngHint
  uint64_t seed_hi = 0;
  uint64_t seed_lo = 0;
  std::optional<Domain> member_domain;
  uint32_t total = 0;

  bool operator==(const LearnerPoolProto&) const = default;
};

}  // namespace morvenal::proto
