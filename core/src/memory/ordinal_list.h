// A sorted set of 32-bit item ordinals, small and flat: two ordinals live inside the object, more
// in one heap block that grows by half. The posting lists of the in-memory store are made of these.
// An object whose bytes are all zero is an empty list (a zero-filled array of them needs no
// construction).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>

namespace morvenal::memory {

class OrdinalList {
 public:
  OrdinalList() = default;
  OrdinalList(OrdinalList&& other) noexcept { take(other); }
  OrdinalList& operator=(OrdinalList&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  OrdinalList(const OrdinalList&) = delete;
  OrdinalList& operator=(const OrdinalList&) = delete;
  ~OrdinalList() { release(); }

  std::span<const uint32_t> view() const { return {data(), size_}; }
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Heap bytes held (0 while the ordinals fit inside the object).
  size_t heap_bytes() const { return on_heap() ? size_t{cap_} * sizeof(uint32_t) : 0; }

  bool contains(uint32_t ordinal) const {
    const uint32_t* p = lower(ordinal);
    return p != data() + size_ && *p == ordinal;
  }
  // Adds the ordinal; answers false when it was present already.
  bool insert(uint32_t ordinal) {
    uint32_t* p = lower(ordinal);
    const size_t at = static_cast<size_t>(p - data());
    if (at < size_ && *p == ordinal) return false;
    if (size_ == capacity()) grow();
    uint32_t* d = data();
    if (at < size_) std::memmove(d + at + 1, d + at, (size_ - at) * sizeof(uint32_t));
    d[at] = ordinal;
    ++size_;
    return true;
  }
  // Removes the ordinal; answers false when it was absent.
  bool erase(uint32_t ordinal) {
    uint32_t* p = lower(ordinal);
    const size_t at = static_cast<size_t>(p - data());
    if (at == size_ || *p != ordinal) return false;
    uint32_t* d = data();
    std::memmove(d + at, d + at + 1, (size_ - at - 1) * sizeof(uint32_t));
    --size_;
    return true;
  }

 private:
  static constexpr uint32_t kInline = 2;

  // cap_ is the heap block's size in ordinals, or 0 while the ordinals live inside the object.
  bool on_heap() const { return cap_ != 0; }
  uint32_t capacity() const { return on_heap() ? cap_ : kInline; }
  uint32_t* data() { return on_heap() ? heap_ : inline_; }
  const uint32_t* data() const { return on_heap() ? heap_ : inline_; }
  uint32_t* lower(uint32_t ordinal) const {
    const uint32_t* d = data();
    // Fresh ordinals are the largest so far: the end is the common answer.
    if (size_ == 0 || d[size_ - 1] < ordinal) return const_cast<uint32_t*>(d + size_);
    size_t lo = 0, hi = size_;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (d[mid] < ordinal) lo = mid + 1; else hi = mid;
    }
    return const_cast<uint32_t*>(d + lo);
  }
  void grow() {
    const uint32_t cap = capacity() + capacity() / 2 + 2;
    void* block = on_heap() ? std::realloc(heap_, size_t{cap} * sizeof(uint32_t))
                            : std::malloc(size_t{cap} * sizeof(uint32_t));
    if (block == nullptr) throw std::bad_alloc();
    if (!on_heap()) std::memcpy(block, inline_, size_ * sizeof(uint32_t));
    heap_ = static_cast<uint32_t*>(block);
    cap_ = cap;
  }
  void release() {
    if (on_heap()) std::free(heap_);
    size_ = 0;
    cap_ = 0;
  }
  void take(OrdinalList& other) {
    size_ = other.size_;
    cap_ = other.cap_;
    if (other.on_heap()) {
      heap_ = other.heap_;
    } else {
      std::memcpy(inline_, other.inline_, sizeof(inline_));
    }
    other.size_ = 0;
    other.cap_ = 0;
  }

  uint32_t size_ = 0;
  uint32_t cap_ = 0;
  union {
    uint32_t inline_[kInline] = {};
    uint32_t* heap_;
  };
};

}  // namespace morvenal::memory
