// The floor of a store's write path, shared by the C++ write benchmark and the library the Python
// write script loads: model-m terminal chunks of domain "bench" and pods "p0", "p1", ... (what
// `new_terminal("bench", "p{i}")` writes: one item cell and the identity's 2^b Id-band postings),
// written the cheapest way one could keep them: each posting appended as a 32-bit ordinal to a
// per-slot std::vector, each item cell into a hash map.
#pragma once

#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/sparkle.h"
#include "memory/chunk.h"
#include "memory/item_memory_key.h"
#include "memory/key_layout.h"
#include "proto/codec.h"

namespace morvenal::bench {

// The calling thread's CPU time in microseconds: on a machine shared with other work, wall time
// would mostly measure the others.
inline double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The process's resident bytes (/proc/self/statm).
inline size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The absolute on-bit positions (slots) of a vector core, in segment order.
inline std::vector<uint32_t> positions_of(const hv::HvCore& core) {
  const hv::Model model = core.model();
  const uint32_t b = hv::sparsity_bits(model);
  std::vector<uint32_t> out;
  for (uint64_t s = 0; s < hv::cardinality(model); s += 4) {
    auto group = hv::bit_ops::raw_batch_get(model, core.offsets().bytes(), s);
    for (int i = 0; i < 4; ++i) out.push_back(group[i] + static_cast<uint32_t>((s + i) << b));
  }
  return out;
}

struct FloorChunk {
  std::string item_key;
  std::string value;
  std::vector<uint32_t> slots;
};

// The cells of the terminal chunks "bench"/"p{i}", i < count, as the store would get them.
inline std::vector<FloorChunk> bench_chunks(hv::Model model, int count) {
  std::vector<FloorChunk> out(static_cast<size_t>(count));
  const hv::Domain domain = hv::Domain::from_name("bench");
  for (int i = 0; i < count; ++i) {
    const hv::Sparkle id = hv::compose_sparkle(model, domain, hv::Pod::from_word("p" + std::to_string(i)), 1);
    FloorChunk& c = out[static_cast<size_t>(i)];
    c.item_key = *memory::ItemMemoryKey(model, id.domain().id, id.pod().seed).marshal();
    c.value = proto::encode(memory::Chunk(hv::HyperBinaryKind(id)).to_proto());
    c.slots = positions_of(id.core());
  }
  return out;
}

// Per-slot ordinal vectors and an item hash map.
class WriteFloor {
 public:
  explicit WriteFloor(hv::Model model) : lists_(size_t{1} << memory::slot_bits(model)) {}

  void write(const FloorChunk& chunk) {
    const auto ordinal = static_cast<uint32_t>(items_.size());
    for (uint32_t slot : chunk.slots) lists_[slot].push_back(ordinal);
    items_.emplace(chunk.item_key, chunk.value);
  }

 private:
  std::vector<std::vector<uint32_t>> lists_;
  std::unordered_map<std::string, std::string> items_;
};

// Thread CPU microseconds per chunk for writing the chunks into a fresh floor (its setup and teardown untimed).
inline double floor_us_per_chunk(hv::Model model, const std::vector<FloorChunk>& chunks) {
  WriteFloor floor(model);
  const double start = thread_cpu_us();
  for (const FloorChunk& c : chunks) floor.write(c);
  return (thread_cpu_us() - start) / double(chunks.size());
}

}  // namespace morvenal::bench
