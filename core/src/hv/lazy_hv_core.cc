#include "hv/lazy_hv_core.h"

#include <mutex>

namespace morvenal::hv {

LazyHvCore LazyHvCore::from_core(HvCore core) {
  auto inner = std::make_shared<Inner>();
  inner->metadata = HvCore::metadata(core.model(), core.domain(), core.pod(), core.exponent());
  inner->cell = std::make_shared<const HvCore>(std::move(core));
  return LazyHvCore(std::move(inner));
}

LazyHvCore::Filled LazyHvCore::filled() const {
  Inner& in = *inner_;
  // One lock for readers and the composing thread: a reader holds it only to copy the pointer,
  // and a thread that finds the cell empty composes under it, so the others wait for that core.
  std::lock_guard guard(in.lock);
  if (in.cell) return in.cell;
  if (in.compose == nullptr) stop("recipe-less empty cell");
  // A throwing recipe unwinds through the lock guard: the cell stays empty and unpoisoned.
  auto core = std::make_shared<const HvCore>(in.compose(in));
  in.cell = core;
  // The caller keeps its own reference, so a compaction from now on cannot take the core away.
  return core;
}

uint64_t LazyHvCore::hash_of_cell() const {
  Filled core;
  {
    std::lock_guard guard(inner_->lock);
    core = inner_->cell;
  }
  if (!core) return 0;
  // Racing first requests store the same value.
  const uint64_t h = core->stable_hash();
  inner_->known_hash.store(h, std::memory_order_release);
  return h;
}

uint64_t LazyHvCore::stable_hash() const {
  const uint64_t known = inner_->known_hash.load(std::memory_order_acquire);
  if (known != 0) return known;
  const uint64_t h = filled()->stable_hash();
  inner_->known_hash.store(h, std::memory_order_release);
  return h;
}

void LazyHvCore::compact() const {
  Inner& in = *inner_;
  if (in.compose == nullptr) return;
  // The hash outlives the composed core.
  (void)known_hash();
  std::shared_ptr<const HvCore> dropped;
  {
    std::lock_guard guard(in.lock);
    dropped = std::move(in.cell);
    in.cell.reset();
  }
  // The core is released outside the lock (readers may still hold it).
}

bool LazyHvCore::is_filled() const {
  std::lock_guard guard(inner_->lock);
  return static_cast<bool>(inner_->cell);
}

}  // namespace morvenal::hv
