// What the functions over selector and producer handles share: taking a handle's inner object
// out, reading a Python view object as a core read view, and making new handles.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <string>
#include <utility>

#include "bind/error.h"
#include "bind/instance.h"
#include "memory/handles.h"
#include "memory/substrate_view.h"

namespace morvenal::py {

// The texts of the handle errors.
inline constexpr const char* kSelectorTaken = "Selector already consumed (passed to nns or similar)";
inline constexpr const char* kSelectorEmpty = "Selector already consumed";
inline constexpr const char* kProducerEmpty = "Producer already consumed";
inline constexpr const char* kPrimaryEmpty = "Primary producer already consumed";

// Moves the selector out of the handle, which stays empty; ValueError (the consuming text) when it
// is empty already.
select::ChunkSelectorPtr take_selector(SelectorHandle& handle);
// Moves the producer out of the handle; ValueError `empty_text` when it is empty already.
produce::ChunkProducerPtr take_producer(ProducerHandle& handle, const char* empty_text);
// The selector a borrowing call runs; ValueError "Selector already consumed" when it is empty.
const select::ChunkSelector& borrowed_selector(const SelectorHandle& handle);

// A `SubstrateView` (tried first) or a `MutableSubstrateView` held shared as long as this lives,
// seen as a core read view. An object of another class (or one held exclusively) is ValueError
// "expected SubstrateView or MutableSubstrateView", a discarded view ValueError "view already
// discarded".
class HeldView {
 public:
  static HeldView of(PyObject* object);

  memory::SubstrateView& view() const { return *view_; }
  PyObject* object() const { return hold_.object(); }
  // The shared access itself, for a holder that keeps the view beyond the call.
  bind::SharedHold release_hold() && { return std::move(hold_); }

 private:
  HeldView(bind::SharedHold hold, memory::SubstrateView* view) : hold_(std::move(hold)), view_(view) {}

  bind::SharedHold hold_;
  memory::SubstrateView* view_;
};

// What a builder made: its object, or its refusal raised as HvError.
template <typename K>
std::unique_ptr<K> built(hv::Result<std::unique_ptr<K>> result) {
  return bind::mem_value(std::move(result));
}
template <typename K>
std::unique_ptr<K> built(std::unique_ptr<K> made) {
  return made;
}

// A new handle over a built selector or producer.
template <typename Made>
SelectorHandle selector_handle(Made made, std::string repr) {
  return SelectorHandle{built(std::move(made)), std::move(repr)};
}
template <typename Made>
ProducerHandle producer_handle(Made made, std::string repr) {
  return ProducerHandle{built(std::move(made)), std::move(repr)};
}

}  // namespace morvenal::py
