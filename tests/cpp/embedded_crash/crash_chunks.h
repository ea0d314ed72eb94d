// The chunks the crash writer commits, derived from their commit number c and position j, so that
// the checker knows what every commit wrote.
//
// Commit c writes items_in(c) chunks: one item cell and the 256 Id-band postings of a model-1
// vector each. Every commit c >= 4 also deletes every cell that commit c - 4 wrote, so the store
// holds the last four commits.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hv/bit_ops.h"
#include "hv/model.h"
#include "memory/index_compact_entry_key.h"
#include "memory/item_memory_key.h"

namespace morvenal::crash {

inline constexpr hv::Model kModel = hv::Model::Model64k8bit;

inline uint32_t items_in(uint64_t c) { return 1 + static_cast<uint32_t>(c % 3); }
inline uint64_t domain_of(uint64_t c) { return (c << 32) | 1; }
inline uint64_t pod_of(uint32_t j) { return (uint64_t{j} + 1) << 32 | 1; }
inline bool deletes_earlier(uint64_t c) { return c >= 4; }

inline std::string item_key(uint64_t c, uint32_t j) { return *memory::ItemMemoryKey(kModel, domain_of(c), pod_of(j)).marshal(); }
inline std::string item_value(uint64_t c, uint32_t j) {
  return "commit " + std::to_string(c) + " item " + std::to_string(j);
}

inline std::vector<uint8_t> offsets_of(uint64_t c, uint32_t j) {
  std::mt19937_64 rng(c * 1000003 + j);
  std::vector<uint8_t> packed(hv::offsets_total_byte(kModel));
  for (uint64_t s = 0; s < hv::cardinality(kModel); s += 4) {
    hv::bit_ops::raw_batch_set(kModel, packed, s, uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng()));
  }
  return packed;
}

inline std::vector<std::string> posting_keys_of(uint64_t c, uint32_t j) {
  const auto packed = offsets_of(c, j);
  std::vector<std::string> keys;
  for (uint64_t s = 0; s < hv::cardinality(kModel); s += 4) {
    const auto group = hv::bit_ops::raw_batch_get(kModel, packed, s);
    for (uint64_t i = 0; i < 4; ++i) {
      const uint32_t slot = group[i] + static_cast<uint32_t>((s + i) << hv::sparsity_bits(kModel));
      std::string key;
      (void)memory::IndexCompactEntryKey::make(kModel, memory::IndexKind::Id, 0, slot, domain_of(c), pod_of(j))
          ->marshal_to(key);
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

}  // namespace morvenal::crash
