#include "hv/packed_offsets.h"

#include <cstring>
#include <iterator>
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

// Each thread keeps a few released blocks of every model's packed size for its next results:
// aligned allocation is the costliest step of a small bind. Blocks of other sizes, and blocks
// released while the cache is full or after the thread's cache is gone, are freed.
constexpr size_t kCachedSizes[] = {256, 1280, 6144, 28672, 131072};
constexpr int kCachedPerSize = 4;

struct BlockCache {  // trivially destructible: usable until the thread ends
  Block* blocks[std::size(kCachedSizes)][kCachedPerSize];
  int counts[std::size(kCachedSizes)];
  bool closed;
};
thread_local BlockCache cache{};

void free_block(Block* block) {
  block->~Block();
  ::operator delete(static_cast<void*>(block), std::align_val_t{kOffsetsAlignment});
}

// Frees the cached blocks when the thread ends and sends later releases straight to the heap.
struct BlockCacheCloser {
  ~BlockCacheCloser() {
    cache.closed = true;
    for (size_t i = 0; i < std::size(kCachedSizes); ++i) {
      while (cache.counts[i] > 0) free_block(cache.blocks[i][--cache.counts[i]]);
    }
  }
};
thread_local BlockCacheCloser closer;

// The thread's cache, with its closer registered for the end of the thread.
BlockCache& thread_cache() {
  (void)&closer;
  return cache;
}

int size_class(size_t size) {
  for (size_t i = 0; i < std::size(kCachedSizes); ++i) {
    if (kCachedSizes[i] == size) return static_cast<int>(i);
  }
  return -1;
}

Block* cached_block(size_t size) {
  const int c = size_class(size);
  if (c < 0) return nullptr;
  BlockCache& own = thread_cache();
  if (own.counts[c] == 0) return nullptr;
  return own.blocks[c][--own.counts[c]];
}

}  // namespace

Block* allocate(size_t size, bool zero_bytes) {
  const size_t capacity = block_capacity(size);
  Block* block = cached_block(size);
  if (block == nullptr) {
    void* p = ::operator new(capacity, std::align_val_t{kOffsetsAlignment});
    block = new (p) Block{};
  }
  block->refs.store(1, std::memory_order_relaxed);
  block->hashed.store(0, std::memory_order_relaxed);
  block->size = size;
  // Without zeroing the bytes, only the last (partial) alignment unit and the padding are zeroed.
  const size_t from = zero_bytes ? 0 : size / kOffsetsAlignment * kOffsetsAlignment;
  std::memset(block->bytes() + from, 0, capacity - kOffsetsAlignment - from);
  return block;
}

void release(Block* block) {
  const int c = size_class(block->size);
  if (c >= 0) {
    BlockCache& own = thread_cache();
    if (!own.closed && own.counts[c] < kCachedPerSize) {
      own.blocks[c][own.counts[c]++] = block;
      return;
    }
  }
  free_block(block);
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
