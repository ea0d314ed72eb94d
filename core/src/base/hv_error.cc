/*
 * Renders status codes and errors as text, and throws InternalError for stop().
 */
#include "base/hv_error.h"

#include <array>

#include "base/debug_text.h"

namespace morvenal::hv {

namespace {
// The order must match the Code values 0 through 16, because code_name indexes this array by
// number.
constexpr std::array<std::string_view, kCodeCount> kCodeNames = {
    "Ok",       "Cancelled",          "Unknown",   "InvalidArgument", "DeadlineExceeded", "NotFound",
    "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted",
    "OutOfRange", "Unimplemented", "Internal", "Unavailable", "DataLoss", "Unauthenticated"};
}  // namespace

std::string_view code_name(Code code) {
  auto i = static_cast<int32_t>(code);
  // A number outside 0..16, such as a Code cast from 42, reads as Unknown instead of indexing past
  // the array.
  if (i < 0 || i >= kCodeCount) return "Unknown";
  return kCodeNames[static_cast<size_t>(i)];
}

std::string HvError::to_string() const {
  std::string out(code_name(code));
  out += ": ";
  out += message;
  return out;
}

std::string HvError::debug_string() const {
  std::string out = "HvError { code: ";
  out += code_name(code);
  out += ", message: ";
  // Unlike to_string, the message is quoted and escaped, so quotes or newlines inside it stay
  // visible.
  out += debug_text::quoted(message);
  out += " }";
  return out;
}

void stop(const char* text) { throw InternalError(text); }

}  // namespace morvenal::hv
