// The one error value of the library, the result type that carries it, and the exception
// that stands for a programming error ("stop").
//
// Every fallible operation returns `Result<T>`: either its value or an `HvError`. Callers pass
// the first error up unchanged. Conditions that outside input or stored data can reach are
// always `HvError`s. Violated internal preconditions (model 0, generator hint 0) throw
// `InternalError`; the Python layer turns it into an exception, so it never ends the process.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace morvenal::hv {

// Status codes, numbered like the gRPC status codes.
enum class Code : int32_t {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

inline constexpr int kCodeCount = 17;

// The code's name ("FailedPrecondition"); "Unknown" for a number outside the table.
std::string_view code_name(Code code);

// A status code and an owned message. A plain value: copied or moved, never shared.
struct HvError {
  Code code = Code::Unknown;
  std::string message;

  HvError() = default;
  HvError(Code c, std::string m) : code(c), message(std::move(m)) {}

  // "FailedPrecondition: message".
  std::string to_string() const;
  // `HvError { code: FailedPrecondition, message: "..." }`.
  std::string debug_string() const;

  bool operator==(const HvError&) const = default;
};

// A programming error: a violated internal precondition that no outside input can reach.
// Thrown, never returned; carries a short fixed text ("invalid model", "0th power?").
class InternalError : public std::logic_error {
 public:
  explicit InternalError(const std::string& what) : std::logic_error(what) {}
};

[[noreturn]] void stop(const char* text);

// A lazily composed vector whose inputs cannot be composed (outside input can build such a
// vector; only composing it fails). Thrown out of the composition, which has no error channel;
// the cell stays empty, and callers report `error` like any returned error.
class CompositionRefused : public std::runtime_error {
 public:
  explicit CompositionRefused(HvError error) : std::runtime_error(error.message), error_(std::move(error)) {}
  const HvError& error() const { return error_; }

 private:
  HvError error_;
};

// Either a value or an HvError.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(HvError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const HvError& error() const& { return std::get<1>(v_); }
  HvError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, HvError> v_;
};

// Result of an operation with no value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(HvError error) : error_(std::move(error)), ok_(false) {}
  static Status Ok() { return Status(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const HvError& error() const& { return error_; }
  HvError&& error() && { return std::move(error_); }

 private:
  HvError error_;
  bool ok_ = true;
};

inline HvError make_error(Code code, std::string message) { return HvError(code, std::move(message)); }

}  // namespace morvenal::hv

// Propagation helpers: return the first error unchanged.
#define MORVENAL_CONCAT_INNER(a, b) a##b
#define MORVENAL_CONCAT(a, b) MORVENAL_CONCAT_INNER(a, b)

#define HV_TRY(expr)                                        \
  do {                                                      \
    auto&& morvenal_try_status_ = (expr);                   \
    if (!morvenal_try_status_.ok())                         \
      return std::move(morvenal_try_status_).error();       \
  } while (0)

#define HV_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return std::move(tmp).error();  \
  lhs = std::move(tmp).value()

#define HV_ASSIGN_OR_RETURN(lhs, expr) \
  HV_ASSIGN_OR_RETURN_IMPL(MORVENAL_CONCAT(morvenal_result_, __LINE__), lhs, expr)
