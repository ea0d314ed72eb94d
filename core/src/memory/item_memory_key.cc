#include "memory/item_memory_key.h"

#include "memory/key_layout.h"

namespace morvenal::memory {

namespace {
hv::HvError unsupported(hv::Model model) {
  return hv::HvError(hv::Code::FailedPrecondition, "ItemMemoryKey: unsupported model " + hv::model_debug(model));
}

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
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

hv::Result<std::string> ItemMemoryKey::prefix_for(hv::Model model) {
  auto letter = model_letter(model);
  if (!letter) return unsupported(model);
  return std::string{*letter, 'm'};
}

}  // namespace morvenal::memory
