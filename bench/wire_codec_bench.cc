// The wire codec beside libprotobuf (protoc-generated C++) on the same bytes in the same run:
// decoding and re-encoding a model-3 chunk (a raw 6,144-byte code, a note, an extra) and a nested
// composite (a weighted Set of Sparkles and Darts). A plain copy of the bytes is the floor.
// Designated initializers leave the other fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "morvenal_py/api/v1/hv.pb.h"
#include "proto/any.h"
#include "proto/chunk.h"
#include "proto/codec.h"
#include "proto/learner_pool_proto.h"

namespace {

namespace mp = morvenal::proto;
namespace v1 = morvenal::api::v1;

// Builds one small model-3 member from the shared generator, so each call advances rng and the
// resulting words depend on call order.
mp::HyperBinaryProto sparkle(std::mt19937_64& rng) {
  mp::HyperBinaryProto s{.model = 3};
  s.domain = mp::Domain{.prefix = 2, .name = "colours"};
  s.pod = mp::Pod{.word = "word" + std::to_string(rng() % 1000)};
  return s;
}

// The fixed seed makes the chunk bytes identical on every run, so both codecs decode exactly the
// same input.
std::string model3_chunk_bytes() {
  std::mt19937_64 rng(1);
  mp::HyperBinaryProto code{.hint = 1, .model = 3};
  code.domain = mp::Domain{.name = "memory"};
  code.pod = mp::Pod{.word = "chunk"};
  // 4096 × 12 bits = 49,152 bits = 6,144 bytes.
  code.offsets.resize(6144);  // 4096 offsets of 12 bits
  // Each byte keeps the low 8 bits of one 64-bit draw.
  for (auto& c : code.offsets) c = static_cast<char>(rng());
  code.stable_hash = rng();
  mp::Chunk chunk{.code = code, .note = "a note on this chunk"};
  // The extra is a learner pool packed into an Any, so the chunk carries a nested packed message
  // besides the raw code.
  chunk.extra = mp::pack_any(mp::LearnerPoolProto{.model = 3, .rng_hint = 3, .seed_hi = rng(), .seed_lo = rng(),
                                                  .member_domain = mp::Domain{.name = "members"}, .total = 64});
  chunk.enable_semantic_indexing = true;
  return mp::encode(chunk);
}

// The set holds 16 members: those with i % 4 == 3 (i = 3, 7, 11, 15) are darts, each with two
// sparkles, and the other 12 are sparkles with an exponent.
std::string composite_bytes() {
  std::mt19937_64 rng(2);
  mp::HyperBinaryProto set{.hint = 3, .model = 3};
  set.domain = mp::Domain{.name = "sets"};
  auto& members = set.set.emplace().members.emplace();
  members.hint = 1;
  members.model = 3;
  for (int i = 0; i < 16; ++i) {
    if (i % 4 == 3) {
      mp::HyperBinaryProto dart{.hint = 9, .model = 3};
      auto& payload = dart.dart.emplace();
      payload.tail = sparkle(rng);
      payload.head = sparkle(rng);
      members.contains.push_back(std::move(dart));
    } else {
      members.contains.push_back(sparkle(rng));
      // rng() % 5 is 0..4, so after subtracting 2 the exponent lies in -2..2.
      members.contains.back().exponent = static_cast<int32_t>(rng() % 5) - 2;
    }
    // The weights fall as 1/(i+1): 1, 0.5, 0.333…, down to 0.0625 for the sixteenth member.
    members.weights.push_back(1.0 / (i + 1));
  }
  return mp::encode(set);
}

// Function-local statics build each input once, on first use, and every benchmark then reads the
// same bytes, so this setup stays out of the timed loops.
const std::string& chunk_bytes() {
  static const std::string bytes = model3_chunk_bytes();
  return bytes;
}
const std::string& set_bytes() {
  static const std::string bytes = composite_bytes();
  return bytes;
}

// Times decoding alone; DoNotOptimize on the decoded value stops the compiler from dropping the
// work.
template <typename Ours>
void ours_decode(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto m = mp::decode<Ours>(bytes);
    benchmark::DoNotOptimize(m);
  }
  // Throughput counts input bytes for every variant, encodes included, so the bytes/s figures
  // compare directly with libprotobuf and the copy floor.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

template <typename Theirs>
void pb_decode(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    // A fresh message each iteration keeps its construction inside the timing, as the returned
    // value is in ours_decode.
    Theirs m;
    bool ok = m.ParseFromString(bytes);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Decodes once outside the loop, so only encoding is timed.
template <typename Ours>
void ours_encode(benchmark::State& state, const std::string& bytes) {
  Ours m = *mp::decode<Ours>(bytes);
  for (auto _ : state) {
    std::string out = mp::encode(m);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

template <typename Theirs>
void pb_encode(benchmark::State& state, const std::string& bytes) {
  // The message is parsed once before the loop; the timing covers SerializeAsString only.
  Theirs m;
  m.ParseFromString(bytes);
  for (auto _ : state) {
    std::string out = m.SerializeAsString();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Both decode and encode of the same bytes fall inside each timed iteration.
template <typename Ours>
void ours_round_trip(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    std::string out = mp::encode(*mp::decode<Ours>(bytes));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

template <typename Theirs>
void pb_round_trip(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    Theirs m;
    m.ParseFromString(bytes);
    std::string out = m.SerializeAsString();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The cheapest work that still yields a fresh string of the same size: the floor against which the
// codec figures are read.
void copy_floor(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    std::string out = bytes;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// All seven chunk benchmarks read chunk_bytes(), so each ours/libprotobuf pair differs only in the
// codec.
void BM_Chunk_Copy(benchmark::State& s) { copy_floor(s, chunk_bytes()); }
void BM_Chunk_Decode_Ours(benchmark::State& s) { ours_decode<mp::Chunk>(s, chunk_bytes()); }
void BM_Chunk_Decode_Libprotobuf(benchmark::State& s) { pb_decode<v1::Chunk>(s, chunk_bytes()); }
void BM_Chunk_Encode_Ours(benchmark::State& s) { ours_encode<mp::Chunk>(s, chunk_bytes()); }
void BM_Chunk_Encode_Libprotobuf(benchmark::State& s) { pb_encode<v1::Chunk>(s, chunk_bytes()); }
void BM_Chunk_RoundTrip_Ours(benchmark::State& s) { ours_round_trip<mp::Chunk>(s, chunk_bytes()); }
void BM_Chunk_RoundTrip_Libprotobuf(benchmark::State& s) { pb_round_trip<v1::Chunk>(s, chunk_bytes()); }

// The same seven variants, run on the composite set bytes.
void BM_Composite_Copy(benchmark::State& s) { copy_floor(s, set_bytes()); }
void BM_Composite_Decode_Ours(benchmark::State& s) { ours_decode<mp::HyperBinaryProto>(s, set_bytes()); }
void BM_Composite_Decode_Libprotobuf(benchmark::State& s) { pb_decode<v1::HyperBinaryProto>(s, set_bytes()); }
void BM_Composite_Encode_Ours(benchmark::State& s) { ours_encode<mp::HyperBinaryProto>(s, set_bytes()); }
void BM_Composite_Encode_Libprotobuf(benchmark::State& s) { pb_encode<v1::HyperBinaryProto>(s, set_bytes()); }
void BM_Composite_RoundTrip_Ours(benchmark::State& s) { ours_round_trip<mp::HyperBinaryProto>(s, set_bytes()); }
void BM_Composite_RoundTrip_Libprotobuf(benchmark::State& s) {
  pb_round_trip<v1::HyperBinaryProto>(s, set_bytes());
}

// Registered in pairs, ours before libprotobuf, so both sides of each comparison print next to
// each other.
BENCHMARK(BM_Chunk_Copy);
BENCHMARK(BM_Chunk_Decode_Ours);
BENCHMARK(BM_Chunk_Decode_Libprotobuf);
BENCHMARK(BM_Chunk_Encode_Ours);
BENCHMARK(BM_Chunk_Encode_Libprotobuf);
BENCHMARK(BM_Chunk_RoundTrip_Ours);
BENCHMARK(BM_Chunk_RoundTrip_Libprotobuf);
BENCHMARK(BM_Composite_Copy);
BENCHMARK(BM_Composite_Decode_Ours);
BENCHMARK(BM_Composite_Decode_Libprotobuf);
BENCHMARK(BM_Composite_Encode_Ours);
BENCHMARK(BM_Composite_Encode_Libprotobuf);
BENCHMARK(BM_Composite_RoundTrip_Ours);
BENCHMARK(BM_Composite_RoundTrip_Libprotobuf);

}  // namespace
