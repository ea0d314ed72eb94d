// Identity and environment messages of `morvenal.api.v1`: `Pod`, `Domain`, `GlobalEnv`.
// Plain structs; encode, decode and debug texts are in proto/codec.h. Enum fields hold any int32
// (see proto/enums.h for the listed values).
#pragma once

#include <cstdint>
#include <string>

namespace morvenal::proto {

// A slot within a domain, named by a word, a prewired value (`Prewired`) or a raw seed.
struct Pod {
  std::string word;
  int32_t prewired = 0;
  uint64_t seed = 0;

  bool operator==(const Pod&) const = default;
};

// A namespace of hypervectors, named by a prefix (`DomainPrefix`) and a name, a name, or a raw id.
struct Domain {
  int32_t prefix = 0;
  std::string name;
  uint64_t id = 0;

  bool operator==(const Domain&) const = default;
};

// The process-wide generator choice (`RngHint`). Only ever encoded by the library.
struct GlobalEnv {
  int32_t rng_hint = 0;

  bool operator==(const GlobalEnv&) const = default;
};

}  // namespace morvenal::proto
