/*
 * Hashes a message by encoding it with the codec and hashing the resulting bytes; the macro
 * instantiates the template for each message the schema lists.
 */
#include "proto/message_hash.h"

#include "base/hash.h"
#include "proto/codec.h"
#include "proto/schema.h"

namespace morvenal::proto::hash {

template <typename T>
uint64_t hash64_from_message(const T& msg) {
  std::string bytes = encode(msg);
  return hv::hash::hash64_from_string(bytes);
}

using namespace morvenal::proto;
using codec::EdgeProto;
#define MORVENAL_INSTANTIATE(T) template uint64_t hash64_from_message<T>(const T&);
MORVENAL_FOR_EACH_MESSAGE(MORVENAL_INSTANTIATE)
#undef MORVENAL_INSTANTIATE

}  // namespace morvenal::proto::hash
