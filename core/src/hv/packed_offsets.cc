#include "hv/packed_offsets.h"

#include <cstring>
#include <new>

#include "base/hash.h"

namespace morvenal::hv {

namespace offsets_detail {

static_assert(sizeof(Block) <= kOffsetsAlignment, "the header fits one alignment unit");

namespace {

// The header, the logical length rounded up to the alignment, plus one whole zero word.
size_t block_capacity(size_t size) {
  return kOffsetsAlignment + (size + kOffsetsAlignment - 1) / kOffsetsAlignment * kOffsetsAlignment +
         kOffsetsAlignment;
}

}  // namespace

Block* allocate(size_t size, bool zero_bytes) {
  const size_t capacity = block_capacity(size);
  void* p = ::operator new(capacity, std::align_val_t{kOffsetsAlignment});
  auto* block = new (p) Block{};
  block->refs.store(1, std::memory_order_relaxed);
  block->size = size;
  // Without zeroing the bytes, only the last (partial) alignment unit and the padding are zeroed.
  const size_t from = zero_bytes ? 0 : size / kOffsetsAlignment * kOffsetsAlignment;
  std::memset(block->bytes() + from, 0, capacity - kOffsetsAlignment - from);
  return block;
}

void release(Block* block) {
  block->~Block();
  ::operator delete(static_cast<void*>(block), std::align_val_t{kOffsetsAlignment});
}

}  // namespace offsets_detail

OffsetsBuffer OffsetsBuffer::zeroed(size_t size) {
  OffsetsBuffer out;
  if (size == 0) return out;
  out.block_ = offsets_detail::allocate(size, true);
  out.size_ = size;
  return out;
}

OffsetsBuffer OffsetsBuffer::uninitialized(size_t size) {
  OffsetsBuffer out;
  if (size == 0) return out;
  out.block_ = offsets_detail::allocate(size, false);
  out.size_ = size;
  return out;
}

OffsetsBuffer OffsetsBuffer::copy_of(std::span<const uint8_t> bytes) {
  OffsetsBuffer out = uninitialized(bytes.size());
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

PackedOffsets OffsetsBuffer::freeze() && {
  PackedOffsets out;
  out.block_ = std::exchange(block_, nullptr);
  size_ = 0;
  return out;
}

PackedOffsets PackedOffsets::copy_of(std::span<const uint8_t> bytes) {
  return OffsetsBuffer::copy_of(bytes).freeze();
}

PackedOffsets PackedOffsets::copy_of(std::string_view bytes) {
  return copy_of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

uint64_t PackedOffsets::compute_hash() const {
  const uint64_t h = hash::hash64_from_bytes(bytes());
  if (block_ != nullptr) {
    // Racing first requests store the same value.
    block_->hash.store(h, std::memory_order_relaxed);
    block_->hashed.store(1, std::memory_order_release);
  }
  return h;
}

bool operator==(const PackedOffsets& a, const PackedOffsets& b) {
  if (a.size() != b.size()) return false;
  if (a.block_ == b.block_ || a.empty()) return true;
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace morvenal::hv
