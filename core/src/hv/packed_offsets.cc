#include "hv/packed_offsets.h"

#include <cstring>
#include <new>

namespace morvenal::hv {

namespace {

// The logical length rounded up to the alignment, plus one whole zero word.
size_t padded_capacity(size_t size) {
  return (size + kOffsetsAlignment - 1) / kOffsetsAlignment * kOffsetsAlignment + kOffsetsAlignment;
}

uint8_t* allocate_zeroed(size_t size) {
  const size_t capacity = padded_capacity(size);
  auto* p = static_cast<uint8_t*>(::operator new(capacity, std::align_val_t{kOffsetsAlignment}));
  std::memset(p, 0, capacity);
  return p;
}

void release(uint8_t* p) { ::operator delete(p, std::align_val_t{kOffsetsAlignment}); }

}  // namespace

void OffsetsBuffer::Free::operator()(uint8_t* p) const { release(p); }

OffsetsBuffer OffsetsBuffer::zeroed(size_t size) {
  OffsetsBuffer out;
  if (size == 0) return out;
  out.data_.reset(allocate_zeroed(size));
  out.size_ = size;
  return out;
}

OffsetsBuffer OffsetsBuffer::copy_of(std::span<const uint8_t> bytes) {
  OffsetsBuffer out = zeroed(bytes.size());
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

PackedOffsets OffsetsBuffer::freeze() && {
  PackedOffsets out;
  if (size_ == 0) return out;
  out.data_ = std::shared_ptr<const uint8_t>(data_.release(), [](const uint8_t* p) {
    release(const_cast<uint8_t*>(p));
  });
  out.size_ = size_;
  size_ = 0;
  return out;
}

PackedOffsets PackedOffsets::copy_of(std::span<const uint8_t> bytes) {
  return OffsetsBuffer::copy_of(bytes).freeze();
}

PackedOffsets PackedOffsets::copy_of(std::string_view bytes) {
  return copy_of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool operator==(const PackedOffsets& a, const PackedOffsets& b) {
  if (a.size_ != b.size_) return false;
  if (a.data_ == b.data_ || a.size_ == 0) return true;
  return std::memcmp(a.data(), b.data(), a.size_) == 0;
}

}  // namespace morvenal::hv
