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

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}
}  // namespace

std::string index_kind_name(IndexKind kind) {
  switch (kind) {
    case IndexKind::Unknown: return "Unknown";
    case IndexKind::Id: return "Id";
    case IndexKind::Semantic: return "Semantic";
  }
  return std::to_string(static_cast<unsigned>(kind));
}

hv::Result<IndexCompactEntryKey> IndexCompactEntryKey::make(hv::Model model, IndexKind kind, uint32_t realm,
                                                            uint32_t slot, uint64_t domain_id, uint64_t pod_seed) {
  if (!model_letter(model) || !valid_kind(kind)) return unsupported(model, kind);
  const uint32_t rbits = realm_bits(model);
  const uint32_t sbits = slot_bits(model);
  if (realm >> rbits != 0) return too_wide("realm", realm, rbits, model);
  if (slot >> sbits != 0) return too_wide("slot", slot, sbits, model);
  IndexCompactEntryKey key;
  key.model = model;
  key.kind = kind;
  key.realm = static_cast<uint16_t>(realm);
  key.slot = slot;
  key.domain_hi = static_cast<uint32_t>(domain_id >> 32);
  key.pod_hi = static_cast<uint32_t>(pod_seed >> 32);
  return key;
}

hv::Status IndexCompactEntryKey::marshal_to(std::string& buffer) const {
  buffer.clear();
  auto letter = model_letter(model);
  if (!letter || !valid_kind(kind)) return unsupported(model, kind);
  const uint32_t word = (static_cast<uint32_t>(realm) << slot_bits(model)) | slot;
  buffer.reserve(kPostingKeySize);
  buffer.push_back(*letter);
  buffer.push_back(kind == IndexKind::Id ? 'i' : 'I');
  put16(buffer, word >> 16);
  put16(buffer, word);
  put16(buffer, domain_hi >> 16);
  put16(buffer, pod_hi >> 16);
  put16(buffer, domain_hi);
  put16(buffer, pod_hi);
  return hv::Status::Ok();
}

hv::Result<std::string> posting_prefix(hv::Model model, IndexKind kind, uint32_t realm, uint32_t slot) {
  HV_ASSIGN_OR_RETURN(auto key, IndexCompactEntryKey::make(model, kind, realm, slot, 0, 0));
  std::string out;
  HV_TRY(key.marshal_to(out));
  out.resize(kPostingPrefixSize);
  return out;
}

}  // namespace morvenal::memory
