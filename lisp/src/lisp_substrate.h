// The store of a Lisp environment: an owned store of either kind, and the one path by which the
// interpreter writes to it.
#pragma once

#include <memory>

#include "base/hv_error.h"
#include "memory/chunk.h"
#include "memory/substrate.h"

namespace morvenal::lisp {

class LispSubstrate {
 public:
  explicit LispSubstrate(std::unique_ptr<memory::Substrate> store) : store_(std::move(store)) {}

  // Writes the chunk's item cell and, in the id band, one posting per ON bit of the chunk's
  // identity, in one mutable view that is committed at once; nothing goes into the semantic band
  // whatever the chunk's flags say. The first failing step ends the call with its error and
  // nothing of the chunk is committed.
  hv::Status write_chunk_and_index(const memory::Chunk& chunk);

  // A read view for one operation (no session).
  hv::Result<std::unique_ptr<memory::SubstrateView>> new_view() { return store_->new_view(std::nullopt); }

  memory::Substrate& store() { return *store_; }

 private:
  std::unique_ptr<memory::Substrate> store_;
};

}  // namespace morvenal::lisp
