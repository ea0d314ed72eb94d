/*
 * Guards access to handle contents. The take functions move a selector or producer out and leave
 * the handle empty, so a second take raises ValueError. HeldView::of checks the class, takes
 * shared access and then rejects a discarded view.
 */
#include "memory/handle_args.h"

#include "bind/class_spec.h"
#include "memory/views.h"

namespace morvenal::py {

select::ChunkSelectorPtr take_selector(SelectorHandle& handle) {
  if (!handle.inner) bind::raise_value_error(kSelectorTaken);
  return std::move(handle.inner);
}

produce::ChunkProducerPtr take_producer(ProducerHandle& handle, const char* empty_text) {
  if (!handle.inner) bind::raise_value_error(empty_text);
  return std::move(handle.inner);
}

const select::ChunkSelector& borrowed_selector(const SelectorHandle& handle) {
  if (!handle.inner) bind::raise_value_error(kSelectorEmpty);
  return *handle.inner;
}

namespace {

// The store view of a view object of class V held shared, or null when it is discarded.
template <typename V>
memory::SubstrateView* inner_view(const bind::SharedHold& hold) {
  return bind::instance_of<V>(hold.object())->value().view.get();
}

bind::SharedHold hold_view(PyObject* object) {
  const bool view_class = bind::is_instance<ReadViewValue>(object) || bind::is_instance<MutableViewValue>(object);
  // Shared access is tried only on the two view classes. An empty hold, from another class or from
  // a view held exclusively, becomes the one ValueError.
  bind::SharedHold hold = view_class ? bind::SharedHold::try_take(object) : bind::SharedHold();
  if (!hold) bind::raise_value_error("expected SubstrateView or MutableSubstrateView");
  return hold;
}

}  // namespace

HeldView HeldView::of(PyObject* object) {
  bind::SharedHold hold = hold_view(object);
  memory::SubstrateView* view = bind::is_instance<ReadViewValue>(object) ? inner_view<ReadViewValue>(hold)
                                                                         : inner_view<MutableViewValue>(hold);
  // A view object whose store view was released reads as null. The check comes after the hold is
  // taken, so the pointer returned was read under shared access.
  if (view == nullptr) bind::raise_value_error("view already discarded");
  return HeldView(std::move(hold), view);
}

}  // namespace morvenal::py
