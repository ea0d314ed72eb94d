// The key of an item cell: model letter, "m", the short id (the interleaved 16-bit halves of the
// high words of the domain id and the pod seed) and, only when both low words are non-zero, the
// same interleave of the low words. 10 or 18 bytes.
//
//   0      model letter        2-3  domain id bits 48-63   4-5  pod seed bits 48-63
//   1      "m"                 6-7  domain id bits 32-47   8-9  pod seed bits 32-47
//   10-17  (both low words non-zero) domain 16-31, pod 16-31, domain 0-15, pod 0-15
//
// Items that agree in model and short id share their first 10 bytes; two items whose high words
// agree and where, for each, one low word is zero, are the same cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hv_error.h"
#include "hv/model.h"

namespace morvenal::memory {

struct ItemMemoryKey {
  hv::Model model = hv::Model::Unknown;
  uint32_t domain_hi = 0;
  uint32_t domain_lo = 0;
  uint32_t pod_hi = 0;
  uint32_t pod_lo = 0;

  ItemMemoryKey() = default;
  ItemMemoryKey(hv::Model m, uint64_t domain_id, uint64_t pod_seed)
      : model(m),
        domain_hi(static_cast<uint32_t>(domain_id >> 32)),
        domain_lo(static_cast<uint32_t>(domain_id)),
        pod_hi(static_cast<uint32_t>(pod_seed >> 32)),
        pod_lo(static_cast<uint32_t>(pod_seed)) {}

  // Empties the buffer and writes the key bytes into it. A model other than 1 to 3 fails with
  // FailedPrecondition "ItemMemoryKey: unsupported model {}" and leaves the buffer empty.
  hv::Status marshal_to(std::string& buffer) const;
  // The key bytes as a new string.
  hv::Result<std::string> marshal() const;
  // The 2-byte prefix of every item key of the model ("8m", "Am", "Cm"); fails like `marshal_to`.
  static hv::Result<std::string> prefix_for(hv::Model model);
  // The item key whose bytes `marshal_to` writes as `key`: its model and the words the bytes keep
  // (both low words 0 for a 10-byte key). Nothing for bytes no item key has.
  static std::optional<ItemMemoryKey> unmarshal(std::string_view key);

  // The pod seed as far as the key bytes keep it: its low word only where both low words are
  // non-zero. Two items of one domain and model are the same cell exactly when these agree.
  uint64_t kept_pod_seed() const {
    return (uint64_t{pod_hi} << 32) | (domain_lo != 0 && pod_lo != 0 ? pod_lo : 0);
  }
};

}  // namespace morvenal::memory
