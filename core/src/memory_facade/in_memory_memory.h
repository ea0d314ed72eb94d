// The in-memory store seen as a whole (`Memory`): the in-process store and its name (the store
// core of the Python in-memory store class).
#pragma once

#include "memory/in_memory_substrate.h"
#include "memory_facade/memory.h"

namespace morvenal::memory {

using InMemoryMemory = StoreMemory<InMemorySubstrate>;

}  // namespace morvenal::memory
