// The persistent store seen as a whole (`Memory`): the embedded store and its name.
#pragma once

#include "memory/embedded/embedded_substrate.h"
#include "memory_facade/memory.h"

namespace morvenal::memory::embedded {

using EmbeddedMemory = StoreMemory<EmbeddedSubstrate>;

}  // namespace morvenal::memory::embedded
