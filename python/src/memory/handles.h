// The selector and producer handles of the memory API.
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


}  // namespace morvenal::py
