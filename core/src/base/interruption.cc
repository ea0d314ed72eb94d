/*
 * Keeps a per-thread pointer to the innermost installed check; scopes nest like a stack, each
 * restoring the pointer it found.
 */
#include "base/interruption.h"

#include <utility>

namespace morvenal::hv {

namespace {

thread_local const InterruptionCheck* current_check = nullptr;

}  // namespace

InterruptionScope::InterruptionScope(InterruptionCheck check) : check_(std::move(check)), previous_(current_check) {
  current_check = &check_;
}

InterruptionScope::~InterruptionScope() { current_check = previous_; }

// An empty std::function counts as no request to stop and is never called.
bool interrupted() { return current_check != nullptr && *current_check && (*current_check)(); }

HvError interruption_error() { return HvError(Code::Cancelled, "interrupted"); }

}  // namespace morvenal::hv
