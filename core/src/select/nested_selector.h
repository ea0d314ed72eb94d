// The shape shared by selector kinds that own other selectors or a producer: a checked nesting
// depth (select/nesting.h), and for kinds over one inner selector, that selector.
#pragma once

#include <utility>

#include "select/chunk_selector.h"
#include "select/nesting.h"

namespace morvenal::select {

class NestedSelector : public ChunkSelector {
 public:
  explicit NestedSelector(Depth depth) : depth_(depth) {}

  int nesting_depth() const override { return depth_.value(); }

 private:
  Depth depth_;
};

// A kind over exactly one inner selector.
class WrappingSelector : public NestedSelector {
 public:
  WrappingSelector(Depth depth, ChunkSelectorPtr inner) : NestedSelector(depth), inner_(std::move(inner)) {}

  const ChunkSelector& inner() const { return *inner_; }

 protected:
  // The inner selector's description, boxed for the outer record.
  hv::Result<describe::SelectorDescription> describe_inner() const;

  ChunkSelectorPtr inner_;
};

}  // namespace morvenal::select
