// The identity hash of a message: XXH64 (seed 0) over exactly its canonical encoding; an empty
// message hashes the empty byte string. The NLP trainer derives pod seeds from the hashes of
// `FeatsProto`, `EntityProto`, `TokenKey` and `EdgeProto`; they persist in stores.
#pragma once

#include <cstdint>

namespace morvenal::proto::hash {

// Instantiated for every message struct of the schema.
template <typename T>
uint64_t hash64_from_message(const T& msg);

}  // namespace morvenal::proto::hash
