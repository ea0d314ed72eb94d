// The values of the Python view classes `SubstrateView` and `MutableSubstrateView`.
//
// A view object owns one store view while it is active (none once discarded) and a strong
// reference to the Python store object that made it, so the store lives at least as long as the
// view object. Dropping the store view releases what it holds (the in-memory store's lock) and
// drops a mutable view's staged changes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>

#include "bind/ref.h"
#include "memory/associative_index.h"
#include "memory/substrate_view.h"

namespace morvenal::py {

// The reference of a view object to its store, visited by the garbage collector.
struct StoreReference {
  bind::Ref store;

  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(store.get());
    return 0;
  }
  void clear() { store = bind::Ref(); }
};

struct ReadViewValue : StoreReference {
  std::unique_ptr<memory::SubstrateView> view;
};

struct MutableViewValue : StoreReference {
  std::unique_ptr<memory::SubstrateMutableView> view;
  std::shared_ptr<memory::AssociativeIndex> index;
};

}  // namespace morvenal::py
