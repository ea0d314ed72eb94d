// `Memory`: a store seen as a whole. Each operation opens its own view and drops it before
// returning, so a caller never handles views:
//   - `id`: the XXH64 (seed 0) of the store's name;
//   - `get` (selector): runs the selector in a fresh read view and collects, in message form and in
//     pick order, the stored chunk found at each picked chunk's identity (not the picked chunk
//     itself); the first error of the re-read or of the selection, Aborted included, fails the call;
//   - `set` (producer): runs the producer in a fresh mutable view, commits only after success and
//     returns the produced chunk's message; a failing producer leaves the store unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/hv_error.h"
#include "memory/substrate.h"
#include "proto/chunk.h"

namespace morvenal::select {
class ChunkSelector;
}
namespace morvenal::produce {
class ChunkProducer;
}

namespace morvenal::memory {

class Memory {
 public:
  virtual ~Memory() = default;

  virtual uint64_t id() const = 0;
  virtual hv::Result<std::vector<proto::Chunk>> get(const select::ChunkSelector& selector) = 0;
  virtual hv::Result<proto::Chunk> set(const produce::ChunkProducer& producer) = 0;
};

// The store id of a name: the XXH64 (seed 0) of its UTF-8 bytes.
uint64_t store_id_of_name(const std::string& name);

// `get` and `set` over any store (views opened without a session).
hv::Result<std::vector<proto::Chunk>> memory_get(Substrate& store, const select::ChunkSelector& selector);
hv::Result<proto::Chunk> memory_set(Substrate& store, const produce::ChunkProducer& producer);

// The `Memory` of one store kind: the store and its name.
template <class S>
class StoreMemory final : public Memory {
 public:
  StoreMemory(std::shared_ptr<S> store, std::string name) : store_(std::move(store)), name_(std::move(name)) {}

  uint64_t id() const override { return store_id_of_name(name_); }
  hv::Result<std::vector<proto::Chunk>> get(const select::ChunkSelector& selector) override {
    return memory_get(*store_, selector);
  }
  hv::Result<proto::Chunk> set(const produce::ChunkProducer& producer) override {
    return memory_set(*store_, producer);
  }

  S& store() const { return *store_; }
  const std::shared_ptr<S>& store_handle() const { return store_; }
  const std::string& name() const { return name_; }

 private:
  std::shared_ptr<S> store_;
  std::string name_;
};

}  // namespace morvenal::memory
