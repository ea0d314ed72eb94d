#include <gtest/gtest.h>

#include <string>

#include "base/hash.h"
#include "base/hv_error.h"

namespace morvenal::hv {
namespace {

TEST(HvError, TextForms) {
  struct Case {
    Code code;
    std::string message;
    std::string text;
  };
  const Case cases[] = {
      {Code::Ok, "", "Ok: "},
      {Code::FailedPrecondition, "bad", "FailedPrecondition: bad"},
      {Code::Unauthenticated, "x", "Unauthenticated: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(HvError(c.code, c.message).to_string(), c.text);
  // The message is quoted like every other debug text: quote, backslash and control characters
  // escaped, other text unchanged.
  const struct {
    std::string message;
    std::string debug;
  } debug_cases[] = {
      {"a\"b", "HvError { code: NotFound, message: \"a\\\"b\" }"},
      {"c:\\x", "HvError { code: NotFound, message: \"c:\\\\x\" }"},
      {"line\nnext\ttab", "HvError { code: NotFound, message: \"line\\nnext\\ttab\" }"},
      {std::string("nul\0", 4), "HvError { code: NotFound, message: \"nul\\0\" }"},
      {"\x01 \xC3\xA9", "HvError { code: NotFound, message: \"\\u{1} \xC3\xA9\" }"},
  };
  for (const auto& c : debug_cases) EXPECT_EQ(HvError(Code::NotFound, c.message).debug_string(), c.debug);
}

TEST(Hash, StringAndBytesAgree) {
  const std::string text = "héllo";
  EXPECT_EQ(hash::hash64_from_string(text), hash::hash64_from_bytes(text.data(), text.size()));
  // XXH64 of the empty input with seed 0.
  EXPECT_EQ(hash::hash64_from_string(""), 0xEF46DB3751D8E999ULL);
}

}  // namespace
}  // namespace morvenal::hv
