/*
 * Encodes and decodes item cell keys. `marshal_to` writes the letter, 'm' and the interleaved
 * 16-bit halves of the high words, then those of the low words only when both are non-zero.
 * `unmarshal` reverses this and rejects any 18-byte key whose low words would have made a 10-byte
 * key, so each key has one decoding. `prefix_for` gives the 2-byte lead shared by a model's item
 * keys.
 */
#include "memory/item_memory_key.h"

#include "memory/key_layout.h"

namespace morvenal::memory {

namespace {
hv::HvError unsupported(hv::Model model) {
  return hv::HvError(hv::Code::FailedPrecondition, "ItemMemoryKey: unsupported model " + hv::model_debug(model));
}

// Appends the low 16 bits big-endian, masking the rest, so a whole word can be passed; for
// 0x12345678 it writes 0x5678.
void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}

// The big-endian 16-bit number at `at`.
uint32_t get16(std::string_view key, size_t at) {
  return (uint32_t{static_cast<uint8_t>(key[at])} << 8) | static_cast<uint8_t>(key[at + 1]);
}
}  // namespace

hv::Status ItemMemoryKey::marshal_to(std::string& buffer) const {
  buffer.clear();
  auto letter = model_letter(model);
  if (!letter) return unsupported(model);
  buffer.reserve(18);
  buffer.push_back(*letter);
  buffer.push_back('m');
  put16(buffer, domain_hi >> 16);
  put16(buffer, pod_hi >> 16);
  put16(buffer, domain_hi);
  put16(buffer, pod_hi);
  if (domain_lo != 0 && pod_lo != 0) {
    put16(buffer, domain_lo >> 16);
    put16(buffer, pod_lo >> 16);
    put16(buffer, domain_lo);
    put16(buffer, pod_lo);
  }
  return hv::Status::Ok();
}

hv::Result<std::string> ItemMemoryKey::marshal() const {
  std::string out;
  HV_TRY(marshal_to(out));
  return out;
}

std::optional<ItemMemoryKey> ItemMemoryKey::unmarshal(std::string_view key) {
  // The size check runs first, so `key[1]` is only read when at least 10 bytes exist.
  if ((key.size() != 10 && key.size() != 18) || key[1] != 'm') return std::nullopt;
  ItemMemoryKey out;
  // The model is found by matching the first byte against the three models' letters; no match
  // leaves Unknown and a refusal.
  for (hv::Model model : {hv::Model::Model64k8bit, hv::Model::Model1m10bit, hv::Model::Model16m12bit}) {
    if (model_letter(model) == key[0]) out.model = model;
  }
  if (out.model == hv::Model::Unknown) return std::nullopt;
  // Each word is rebuilt from its two interleaved halves, high half from the earlier pair of
  // bytes.
  out.domain_hi = (get16(key, 2) << 16) | get16(key, 6);
  out.pod_hi = (get16(key, 4) << 16) | get16(key, 8);
  if (key.size() == 18) {
    out.domain_lo = (get16(key, 10) << 16) | get16(key, 14);
    out.pod_lo = (get16(key, 12) << 16) | get16(key, 16);
    if (out.domain_lo == 0 || out.pod_lo == 0) return std::nullopt;  // such words make a 10-byte key
  }
  return out;
}

hv::Result<std::string> ItemMemoryKey::prefix_for(hv::Model model) {
  auto letter = model_letter(model);
  if (!letter) return unsupported(model);
  return std::string{*letter, 'm'};
}

}  // namespace morvenal::memory
