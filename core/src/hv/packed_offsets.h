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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace morvenal::hv {

inline constexpr size_t kOffsetsAlignment = 64;

class PackedOffsets;

// Writable offsets under construction; move-only.
class OffsetsBuffer {
 public:
  OffsetsBuffer() = default;

  // `size` zero bytes.
  static OffsetsBuffer zeroed(size_t size);
  // A copy of `bytes`.
  static OffsetsBuffer copy_of(std::span<const uint8_t> bytes);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  std::span<uint8_t> bytes() { return {data_.get(), size_}; }
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }

  // Hands the bytes over to an immutable shared buffer; this buffer is left empty.
  PackedOffsets freeze() &&;

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> data_;
  size_t size_ = 0;
  friend class PackedOffsets;
};

// Immutable shared packed offsets. The empty value holds no storage.
class PackedOffsets {
 public:
  PackedOffsets() = default;

  // A frozen copy of `bytes` (empty bytes give the empty value).
  static PackedOffsets copy_of(std::span<const uint8_t> bytes);
  static PackedOffsets copy_of(std::string_view bytes);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return data_.get(); }
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

  // A writable copy, for operations that derive new offsets from these.
  OffsetsBuffer thaw() const { return OffsetsBuffer::copy_of(bytes()); }
  // A frozen copy in storage of its own (never shared with this value).
  PackedOffsets deep_copy() const { return copy_of(bytes()); }
  // Whether both values share one storage (a copy of the other).
  bool shares_storage_with(const PackedOffsets& other) const { return data_ == other.data_; }

  friend bool operator==(const PackedOffsets& a, const PackedOffsets& b);

 private:
  friend class OffsetsBuffer;
  std::shared_ptr<const uint8_t> data_;
  size_t size_ = 0;
};

}  // namespace morvenal::hv
