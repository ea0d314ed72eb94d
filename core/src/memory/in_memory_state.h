// The state of an in-memory store shared by the store object and its views: the ordered cell map,
// the gate that guards it, and the index. A view keeps it alive, so a view stays valid when the
// store object is dropped first.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "hv/model.h"
#include "memory/in_memory_index.h"
#include "memory/view_gate.h"

namespace morvenal::memory {

// A stored (or staged) cell without its key.
struct CellEntry {
  std::string value;
  int64_t expiration = 0;
};

// Keys in unsigned byte order; lookups by `std::string_view` need no copy.
using CellMap = std::map<std::string, CellEntry, std::less<>>;
using KeySet = std::set<std::string, std::less<>>;

struct InMemoryState {
  explicit InMemoryState(hv::Model m) : model(m), index(std::make_shared<InMemoryIndex>(m)) {}

  hv::Model model;
  std::shared_ptr<InMemoryIndex> index;
  // Every committed cell, expired or not, until it is overwritten, deleted or cleared. Read only
  // while the gate is held shared, changed only while it is held exclusively.
  CellMap cells;
  ViewGate gate;
};

}  // namespace morvenal::memory
