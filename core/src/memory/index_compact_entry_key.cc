/*
 * Builds, checks and serializes posting keys. `make` validates the model, band, realm width and
 * slot width, and keeps only the high words of the two ids. `marshal_to` writes the 14 bytes from
 * those fields through `word` and `short_id`. `posting_prefix` reuses both with zero ids and keeps
 * the first 6 bytes.
 */
#include "memory/index_compact_entry_key.h"

#include "memory/key_layout.h"

namespace morvenal::memory {

namespace {
bool valid_kind(IndexKind kind) { return kind == IndexKind::Id || kind == IndexKind::Semantic; }

hv::HvError unsupported(hv::Model model, IndexKind kind) {
  return hv::HvError(hv::Code::FailedPrecondition, "IndexCompactEntryKey: unsupported model " +
                                                       hv::model_debug(model) + " / kind " + index_kind_name(kind));
}

hv::HvError too_wide(const char* what, uint32_t value, uint32_t bits, hv::Model model) {
  return hv::HvError(hv::Code::FailedPrecondition, std::string("IndexCompactEntryKey ") + what + " " +
                                                       std::to_string(value) + " exceeds " + std::to_string(bits) +
                                                       "-bit max for " + hv::model_debug(model));
}
}  // namespace

std::string index_kind_name(IndexKind kind) {
  switch (kind) {
    case IndexKind::Unknown: return "Unknown";
    case IndexKind::Id: return "Id";
    case IndexKind::Semantic: return "Semantic";
  }
  // Reached only for a value outside the enum; for example, 7 gives "7".
  return std::to_string(static_cast<unsigned>(kind));
}

hv::Result<IndexCompactEntryKey> IndexCompactEntryKey::make(hv::Model model, IndexKind kind, uint32_t realm,
                                                            uint32_t slot, uint64_t domain_id, uint64_t pod_seed) {
  if (key_model(model) == 0 || !valid_kind(kind)) return unsupported(model, kind);
  const uint32_t rbits = realm_bits(model);
  const uint32_t sbits = slot_bits(model);
  // A non-zero remainder after shifting out the allowed bits means the value is too wide; with 4
  // realm bits, realm 16 gives 1 and is refused.
  if (realm >> rbits != 0) return too_wide("realm", realm, rbits, model);
  if (slot >> sbits != 0) return too_wide("slot", slot, sbits, model);
  IndexCompactEntryKey key;
  key.model = model;
  key.kind = kind;
  key.realm = static_cast<uint16_t>(realm);
  key.slot = slot;
  // Only the high 32 bits of each id are kept, since `short_id` uses no others.
  key.domain_hi = static_cast<uint32_t>(domain_id >> 32);
  key.pod_hi = static_cast<uint32_t>(pod_seed >> 32);
  return key;
}

hv::Status IndexCompactEntryKey::marshal_to(std::string& buffer) const {
  buffer.clear();
  auto letter = model_letter(model);
  if (!letter || !valid_kind(kind)) return unsupported(model, kind);
  buffer.resize(kPostingKeySize);
  buffer[0] = *letter;
  buffer[1] = kind == IndexKind::Id ? 'i' : 'I';
  store_be32(buffer.data() + 2, word());
  store_be64(buffer.data() + kPostingPrefixSize, short_id());
  return hv::Status::Ok();
}

// The slot fills the low slot bits and the realm sits above them; with 10 slot bits, realm 3 and
// slot 5 give 3 << 10 | 5 = 3077.
uint32_t IndexCompactEntryKey::word() const { return (static_cast<uint32_t>(realm) << slot_bits(model)) | slot; }

hv::Result<std::string> posting_prefix(hv::Model model, IndexKind kind, uint32_t realm, uint32_t slot) {
  HV_ASSIGN_OR_RETURN(auto key, IndexCompactEntryKey::make(model, kind, realm, slot, 0, 0));
  std::string out;
  HV_TRY(key.marshal_to(out));
  // The zero ids touch only bytes 6 to 13, which this cut drops, so the prefix is the same for
  // every item.
  out.resize(kPostingPrefixSize);
  return out;
}

}  // namespace morvenal::memory
