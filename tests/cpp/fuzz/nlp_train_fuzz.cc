// libFuzzer target over the whole NLP training path: arbitrary bytes are decoded as a parse batch
// and trained into a fresh in-memory store (with the standard languages and prefix, and pools of
// 256 members so that a run takes milliseconds under the sanitizers). Whatever the input, training must end in counts or an
// error value (no crash, out-of-bounds read, undefined behaviour or endless loop); with counts,
// every sentence is either trained or failed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "memory/in_memory_substrate.h"
#include "nlp/train_driver.h"
#include "proto/codec.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvenal;
  auto response = proto::decode<proto::nlp::ParseResponse>(std::span<const uint8_t>(data, size));
  if (!response.ok()) return 0;
  auto store = memory::InMemorySubstrate::create(hv::Model::Model64k8bit, 1, 2);
  check(store.ok());
  const nlp::TrainConfig config{.langs = {{1, 256}, {2, 256}}, .prefix = 3};
  auto counts = nlp::train_parse_response(**store, *response, config);
  if (counts.ok()) check(counts->first + counts->second == response->sentences.size());
  return 0;
}
