// libFuzzer target on the decoder of one top-level message (chosen by MORVENAL_FUZZ_MESSAGE when
// built by scripts/fuzz.sh). Whatever the input, decoding must end in a message or an error; a
// decoded message must encode to bytes of its computed length that decode back to an equal
// message and re-encode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/any.h"
#include "proto/chunk.h"
#include "proto/codec.h"
#include "proto/hyper_binary_proto.h"
#include "proto/identity.h"
#include "proto/learner_pool_proto.h"
#include "proto/memory_opt.h"
#include "proto/nlp_messages.h"

#ifndef MORVENAL_FUZZ_MESSAGE
#define MORVENAL_FUZZ_MESSAGE HyperBinaryProto
#endif

namespace {

using namespace morvenal::proto;
using namespace morvenal::proto::nlp;
using Message = MORVENAL_FUZZ_MESSAGE;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = decode<Message>(std::span<const uint8_t>(data, size));
  if (!decoded.ok()) {
    check(decoded.error().message.rfind("failed to decode Protobuf message: ", 0) == 0);
    return 0;
  }
  const Message& m = *decoded;
  std::string bytes = encode(m);
  check(bytes.size() == encoded_length(m));
  check(nesting_depth(m) <= kDecodeDepthLimit);
  auto again = decode<Message>(bytes);
  check(again.ok());
  check(encode(*again) == bytes);
  (void)debug_string(m);
  Message copy = m;
  check(encode(copy) == bytes);
  return 0;
}
