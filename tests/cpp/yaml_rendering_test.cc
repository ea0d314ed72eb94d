// YAML rendering: what PyYAML cannot check from outside (tests/python/test_yaml_rendering.py loads
// and compares the documents themselves): refusals of the emitter come back as a comment text.
#include <gtest/gtest.h>

#include <string>

#include "hv/hb_proto_yaml.h"

namespace morvenal::hv {
namespace {

TEST(YamlRendering, TextsThatAreNotUtf8GiveTheErrorComment) {
  const std::string bad[] = {
      std::string("\xff"), std::string("\xc0\x80"),           // invalid byte, overlong NUL
      std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80"),  // surrogate, past U+10FFFF
      std::string("ab\xe2\x82"),                               // truncated
  };
  for (const auto& text : bad) {
    proto::HyperBinaryProto m;
    m.model = 1;
    m.pod = proto::Pod{text, 0, 0};
    EXPECT_EQ(format_to_yaml(m), "# yaml error: invalid UTF-8 in text\n");
    proto::HyperBinarySetProto s;
    s.contains.push_back(m);
    EXPECT_EQ(format_set_to_yaml(s), "# yaml error: invalid UTF-8 in text\n");
  }
}

TEST(YamlRendering, BlockLayout) {
  proto::HyperBinarySetProto s;
  s.hint = 1;
  s.model = 1;
  s.weights = {0.5, 1e-05};
  proto::HyperBinaryProto member;
  member.model = 1;
  member.domain = proto::Domain{0, "d", 0};
  s.contains.push_back(member);
  EXPECT_EQ(format_set_to_yaml(s),
            "hint: WEIGHTED_SET\n"
            "model: MODEL_64K_8BIT\n"
            "count: 1\n"
            "weights:\n"
            "- 0.5\n"
            "- 1.0e-05\n"
            "contains:\n"
            "- hint: SPARKLE\n"
            "  model: MODEL_64K_8BIT\n"
            "  domain:\n"
            "    name: d\n");
}

}  // namespace
}  // namespace morvenal::hv
