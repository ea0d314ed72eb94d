#include <gtest/gtest.h>

#include <string>

#include "hv/hash.h"
#include "hv/hv_error.h"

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
  EXPECT_EQ(HvError(Code::NotFound, "a\"b").debug_string(), "HvError { code: NotFound, message: \"a\\\"b\" }");
}

TEST(Hash, StringAndBytesAgree) {
  const std::string text = "héllo";
  EXPECT_EQ(hash::hash64_from_string(text), hash::hash64_from_bytes(text.data(), text.size()));
  // XXH64 of the empty input with seed 0.
  EXPECT_EQ(hash::hash64_from_string(""), 0xEF46DB3751D8E999ULL);
}

}  // namespace
}  // namespace morvenal::hv
