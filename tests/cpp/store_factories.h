// The factories of the two stores for suites that run on both (store_conformance.h): a fresh,
// empty in-memory store, and a fresh embedded store in a temporary directory that goes with it.
#pragma once

#include "store_conformance.h"

namespace morvenal::memory::testing {

StoreFactory in_memory_store_factory();
StoreFactory embedded_store_factory();

}  // namespace morvenal::memory::testing
