/*
 * Wraps the inner selector's own record as a description for the outer record; an inner failure to
 * describe is returned unchanged.
 */
#include "select/nested_selector.h"

namespace morvenal::select {

hv::Result<describe::SelectorDescription> WrappingSelector::describe_inner() const {
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto record, inner_->to_proto());
  return describe::SelectorDescription(std::move(record));
}

}  // namespace morvenal::select
