#include "select/chunk_selector.h"

namespace morvenal::select {

hv::HvError nothing_picked() { return hv::HvError(hv::Code::NotFound, "nothing picked"); }

hv::HvError aborted(std::string message) { return hv::HvError(hv::Code::Aborted, std::move(message)); }

bool completed(const hv::Status& status) { return status.ok() || status.error().code == hv::Code::Aborted; }

// Kept chunks are cloned: a chunk's clone equals its message round trip (the code's value and the
// messages it carries are copied whole) and costs no encoding.
hv::Result<std::vector<memory::Chunk>> select_all(memory::SubstrateView& view, const ChunkSelector& selector) {
  std::vector<memory::Chunk> picked;
  hv::Status status = selector.select(view, [&](const memory::Chunk& chunk, const SelectorExtra*) {
    picked.push_back(chunk);
    return hv::Status::Ok();
  });
  if (!completed(status)) return std::move(status).error();
  return picked;
}

hv::Result<Picked> first_picked(memory::SubstrateView& view, const ChunkSelector& selector) {
  std::optional<Picked> pick;
  hv::Status status = selector.select(view, [&](const memory::Chunk& chunk, const SelectorExtra* extra) {
    pick.emplace(Picked{chunk, extra ? std::optional<SelectorExtra>(*extra) : std::nullopt});
    return hv::Status(aborted("first picked"));
  });
  if (pick) return std::move(*pick);
  if (status.ok()) return nothing_picked();
  return std::move(status).error();
}

}  // namespace morvenal::select
