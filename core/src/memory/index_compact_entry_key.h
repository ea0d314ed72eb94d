// The key of a posting cell of the associative index, and the posting bands.
//
// Always 14 bytes:
//   0      model letter
//   1      band letter: "i" for Id, "I" for Semantic
//   2-5    (realm << slot bits) | slot, big-endian
//   6-13   the item's short id: domain id bits 48-63, pod seed bits 48-63, domain id bits 32-47,
//          pod seed bits 32-47 (the same 8 bytes as bytes 2 to 9 of the item's key)
//
// The first 6 bytes are the posting prefix of one (band, realm, slot): every posting of one on-bit
// position lies under it, ordered by short id. A posting cell's value is always empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hv_error.h"
#include "hv/model.h"

namespace morvenal::memory {

// The posting band. Id holds the on bits of chunk identities, Semantic those of chunk codes;
// Unknown is never a valid band of a key.
enum class IndexKind : uint8_t { Unknown = 0, Id = 1, Semantic = 2 };

// "Unknown", "Id", "Semantic"; the number for anything else.
std::string index_kind_name(IndexKind kind);

inline constexpr size_t kPostingKeySize = 14;
inline constexpr size_t kPostingPrefixSize = 6;

struct IndexCompactEntryKey {
  hv::Model model = hv::Model::Unknown;
  IndexKind kind = IndexKind::Unknown;
  uint16_t realm = 0;
  uint32_t slot = 0;
  uint32_t domain_hi = 0;
  uint32_t pod_hi = 0;

  // Checks, in this order, the model (1 to 3) and the band (Id or Semantic), the realm against the
  // realm bits and the slot against the slot bits of the model; keeps the high 32-bit words of
  // the domain id and the pod seed. Refusals are FailedPrecondition with the texts
  // "IndexCompactEntryKey: unsupported model {} / kind {}",
  // "IndexCompactEntryKey realm {} exceeds {}-bit max for {}" and
  // "IndexCompactEntryKey slot {} exceeds {}-bit max for {}".
  static hv::Result<IndexCompactEntryKey> make(hv::Model model, IndexKind kind, uint32_t realm, uint32_t slot,
                                               uint64_t domain_id, uint64_t pod_seed);

  // Empties the buffer and writes the 14 key bytes. Fails (as `make`) for a model other than 1 to
  // 3 or a band other than Id or Semantic.
  hv::Status marshal_to(std::string& buffer) const;

  // Key bytes 2 to 5 and 6 to 13 as numbers (of a key `make` accepted).
  uint32_t word() const;
  uint64_t short_id() const {
    return (uint64_t{domain_hi >> 16} << 48) | (uint64_t{pod_hi >> 16} << 32) | (uint64_t{domain_hi & 0xffff} << 16) |
           (pod_hi & 0xffff);
  }
};

// The 6-byte posting prefix of (model, band, realm, slot), with the refusals of
// `IndexCompactEntryKey::make`.
hv::Result<std::string> posting_prefix(hv::Model model, IndexKind kind, uint32_t realm, uint32_t slot);

// Big-endian reads and writes of key fields.
inline uint32_t load_be32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}
inline uint64_t load_be64(const char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}
inline void store_be32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (24 - 8 * i));
}
inline void store_be64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (56 - 8 * i));
}

// The item id a posting key names: its last 8 bytes, big-endian (the key has at least 8 bytes).
inline uint64_t posting_item_id(std::string_view key) { return load_be64(key.data() + key.size() - 8); }
// Bytes 2 to 5 of a posting key (realm and slot), big-endian (the key has at least 6 bytes).
inline uint32_t posting_key_word(std::string_view key) { return load_be32(key.data() + 2); }

}  // namespace morvenal::memory
