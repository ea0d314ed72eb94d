// Storage of packed offsets.
//
// `PackedOffsets` is the immutable, shared byte buffer in which a core keeps its packed offsets.
// Copying it bumps a reference count; the bytes never change once frozen. `OffsetsBuffer` is the
// writable, uniquely owned buffer in which offsets are produced (drawn, bound, powered); `freeze`
// turns it into a `PackedOffsets` without copying.
//
// Both allocate 64-byte aligned storage whose tail, past the logical length, holds at least 64
// zero bytes, so a kernel may load a whole 64-byte word at the last group. The logical length is
// exact: `bytes()`, hashes and wire bytes never see the padding.
//
// One allocation holds a small header (the reference count and the cached hash) and the bytes:
// freezing allocates nothing, and the XXH64 of frozen bytes is computed once, on first request,
// and then shared by every copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace morvenal::hv {

inline constexpr size_t kOffsetsAlignment = 64;

class PackedOffsets;

namespace offsets_detail {
// The header in front of the bytes, one alignment unit long.
struct Block {
  std::atomic<uint32_t> refs;
  std::atomic<uint32_t> hashed;  // 1 once `hash` holds the bytes' XXH64
  std::atomic<uint64_t> hash;
  size_t size;
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this) + kOffsetsAlignment; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this) + kOffsetsAlignment; }
};
// A block for `size` bytes whose padding past them is zero; the bytes themselves are left as
// they are when `zero_bytes` is false.
Block* allocate(size_t size, bool zero_bytes);
void release(Block* block);
}  // namespace offsets_detail

// Writable offsets under construction; move-only.
class OffsetsBuffer {
 public:
  OffsetsBuffer() = default;

  OffsetsBuffer(OffsetsBuffer&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  OffsetsBuffer& operator=(OffsetsBuffer&& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(size_, other.size_);
    return *this;
  }
  OffsetsBuffer(const OffsetsBuffer&) = delete;
  OffsetsBuffer& operator=(const OffsetsBuffer&) = delete;
  ~OffsetsBuffer() {
    if (block_ != nullptr) offsets_detail::release(block_);
  }

  // `size` zero bytes.
  static OffsetsBuffer zeroed(size_t size);
  // `size` bytes of unspecified value (the padding past them is zero), for producers that write
  // every byte.
  static OffsetsBuffer uninitialized(size_t size);
  // A copy of `bytes`.
  static OffsetsBuffer copy_of(std::span<const uint8_t> bytes);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return block_ ? block_->bytes() : nullptr; }
  const uint8_t* data() const { return block_ ? block_->bytes() : nullptr; }
  std::span<uint8_t> bytes() { return {data(), size_}; }
  std::span<const uint8_t> bytes() const { return {data(), size_}; }

  // Hands the bytes over to an immutable shared buffer; this buffer is left empty.
  PackedOffsets freeze() &&;

 private:
  offsets_detail::Block* block_ = nullptr;
  size_t size_ = 0;
  friend class PackedOffsets;
};

// Immutable shared packed offsets. The empty value holds no storage.
class PackedOffsets {
 public:
  PackedOffsets() = default;
  PackedOffsets(const PackedOffsets& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  PackedOffsets(PackedOffsets&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  PackedOffsets& operator=(const PackedOffsets& other) noexcept {
    PackedOffsets copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  PackedOffsets& operator=(PackedOffsets&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~PackedOffsets() { drop(); }

  // A frozen copy of `bytes` (empty bytes give the empty value).
  static PackedOffsets copy_of(std::span<const uint8_t> bytes);
  static PackedOffsets copy_of(std::string_view bytes);

  size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return block_ == nullptr; }
  const uint8_t* data() const { return block_ ? block_->bytes() : nullptr; }
  std::span<const uint8_t> bytes() const { return {data(), size()}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }
  // XXH64 (seed 0) of the bytes, computed on the first request and kept with the bytes.
  uint64_t hash() const {
    if (block_ != nullptr && block_->hashed.load(std::memory_order_acquire) != 0) {
      return block_->hash.load(std::memory_order_relaxed);
    }
    return compute_hash();
  }
  // Whether the hash is already known (tests and benchmarks).
  bool hash_known() const { return block_ != nullptr && block_->hashed.load(std::memory_order_acquire) != 0; }

  // A writable copy, for operations that derive new offsets from these.
  OffsetsBuffer thaw() const { return OffsetsBuffer::copy_of(bytes()); }
  // A frozen copy in storage of its own (never shared with this value).
  PackedOffsets deep_copy() const { return copy_of(bytes()); }
  // Whether both values share one storage (a copy of the other).
  bool shares_storage_with(const PackedOffsets& other) const { return block_ == other.block_; }

  friend bool operator==(const PackedOffsets& a, const PackedOffsets& b);

 private:
  friend class OffsetsBuffer;
  uint64_t compute_hash() const;
  void drop() noexcept {
    if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      offsets_detail::release(block_);
    }
    block_ = nullptr;
  }
  offsets_detail::Block* block_ = nullptr;
};

}  // namespace morvenal::hv
