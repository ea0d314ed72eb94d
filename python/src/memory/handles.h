// The selector and producer handles of the memory API and the values of lazy iteration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "produce/chunk_producer.h"
#include "select/chunk_selector.h"

namespace morvenal::py {

// A `Selector` handle: one owned selector (none once a composing call took it) and the text form
// fixed by its factory.
struct SelectorHandle {
  std::unique_ptr<select::ChunkSelector> inner;
  std::string repr;
};

// A `Producer` handle: one owned producer (none once a composing call took it) and the text form
// fixed by its factory.
struct ProducerHandle {
  std::unique_ptr<produce::ChunkProducer> inner;
  std::string repr;
};

// What a selector attaches to one pick (`SelectorExtra`).
struct PickExtra {
  int32_t idx = 0;
  uint32_t weight = 0;
};

// A lazy walk over the picks of a selector (`SelectorIterator`).
struct SelectorWalk {};

// Raises NotImplementedError for a part of the memory API that is not available in this build.
[[noreturn]] void raise_not_available(const char* what);

}  // namespace morvenal::py
