/*
 * Checks Sparkle's lazy composition across the models: a Sparkle built from a domain and pod stays
 * uncomposed, with cached hash 0, until core() draws its offsets from env::flag_rng(), the domain
 * id and the pod seed. Powers multiply exponents and reduce them modulo 2^32, and an exponent of 0
 * gives an identity form that still keeps the domain and pod. Lazy equality compares ids, pod,
 * exponent and model, not names. The text forms are checked byte by byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "hv/bit_ops.h"
#include "hv/env.h"
#include "hv/sparkle.h"
#include "hv/sparse_operation.h"

namespace morvenal::hv {
namespace {

// The first test is repeated once for each of these five models.
const Model kModels[] = {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit, Model::Model256m14bit,
                         Model::Model4g16bit};

TEST(Sparkle, ComposesTheDrawOfItsNameOnFirstUse) {
  for (Model m : kModels) {
    const Domain d = Domain::from_name("colors");
    Sparkle s = Sparkle::from_word(m, d, "red");
    // A freshly built Sparkle has composed nothing, so its cached hash is still 0.
    EXPECT_EQ(s.cached_hash(), 0u);
    const auto expected = sparse_op::random_offsets(m, env::flag_rng(), d.id, Pod::from_word("red").seed);
    const HvCore core = s.core();
    EXPECT_EQ(std::vector<uint8_t>(core.offsets().bytes().begin(), core.offsets().bytes().end()), expected);
    // Composing fills the cached hash with the core's stable hash.
    EXPECT_EQ(s.cached_hash(), core.stable_hash());
    EXPECT_EQ(core.domain(), d);
    EXPECT_EQ(core.pod(), Pod::from_word("red"));
    // Copies share the composed core.
    Sparkle copy = s;
    EXPECT_TRUE(copy.lazy().shares_with(s.lazy()));
  }
}

TEST(Sparkle, EmptyWordIsSeedZero) {
  Sparkle w = Sparkle::from_word(Model::Model64k8bit, Domain::from_name("x"), "");
  Sparkle z = Sparkle::from_seed(Model::Model64k8bit, Domain::from_name("x"), 0);
  EXPECT_EQ(w.stable_hash(), z.stable_hash());
  EXPECT_EQ(w.fmt(), "✨:🔗x,IDENT");
}

// Exponents multiply, reduced modulo 2^32. For example, 65536 * 65536 = 2^32 gives 0, the identity
// form, and 3 * -2 gives -6. A reduced exponent of 0 reads back as exponent 1 on the identity
// form.
TEST(Sparkle, PowerRules) {
  const Domain d = Domain::from_name("dom");
  const Pod p = Pod::from_word("pod");
  const Sparkle s = Sparkle::make(Model::Model64k8bit, d, p);
  struct Case {
    const char* what;
    Sparkle result;
    bool identity_form;
    int32_t exponent;
  } cases[] = {
      {"^0", s.power(0), true, 1},
      {"^2^32", s.power(int64_t{1} << 32), true, 1},
      {"^65536^65536", s.power(65536).power(65536), true, 1},
      {"^3^-2", s.power(3).power(-2), false, -6},
      {"^1", s.power(1), false, 1},
      {"^(2^32+5)", s.power((int64_t{1} << 32) + 5), false, 5},
      {"identity^7", Sparkle::identity(Model::Model64k8bit).power(7), true, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.result.is_identity_form(), c.identity_form) << c.what;
    EXPECT_EQ(c.result.exponent(), c.exponent) << c.what;
    if (c.identity_form) {
      EXPECT_TRUE(c.result.is_identity()) << c.what;
    }
  }
  // Powering composes nothing.
  EXPECT_EQ(s.cached_hash(), 0u);
  // The identity of a named Sparkle keeps the name, and prints like the unpowered Sparkle.
  EXPECT_EQ(s.power(0).domain(), d);
  EXPECT_EQ(s.power(0).pod(), p);
  EXPECT_EQ(s.power(0).fmt(), s.fmt());

  const Sparkle inv = s.power(-1);
  const HvCore x = s.core();
  const HvCore y = inv.core();
  // The inverse's offset in each segment is (256 - x) % 256. So an offset of 10 becomes 246, and 0
  // stays 0 because of the modulo.
  for (uint64_t seg = 0; seg < 256; ++seg) {
    EXPECT_EQ(bit_ops::get_offset(Model::Model64k8bit, y.offsets().bytes(), seg),
              (256 - bit_ops::get_offset(Model::Model64k8bit, x.offsets().bytes(), seg)) % 256);
  }
  // A model-1 Sparkle raised to 256 composes to the identity vector but keeps its exponent.
  const Sparkle full = s.power(256);
  EXPECT_FALSE(full.is_identity_form());
  EXPECT_TRUE(full.is_identity());
  // The composed core reports exponent 1, while the Sparkle's text keeps ^256.
  EXPECT_EQ(full.core().exponent(), 1);
  EXPECT_EQ(full.fmt(), "✨:🔗dom,🌱pod,^256");
}

// Equality is decided on the uncomposed parts, and each case is checked in both directions.
TEST(Sparkle, LazyEquality) {
  const Model m = Model::Model1m10bit;
  const Domain named = Domain::from_name("x");
  const Domain raw = Domain::from_id(named.id);
  struct Case {
    const char* what;
    Sparkle a;
    Sparkle b;
    bool equal;
  } cases[] = {
      {"same ids, other names", Sparkle::from_word(m, named, "w"), Sparkle::from_seed(m, raw, Pod::from_word("w").seed),
       true},
      {"other pod", Sparkle::from_word(m, named, "w"), Sparkle::from_word(m, named, "v"), false},
      {"other exponent", Sparkle::from_word(m, named, "w"), Sparkle::from_word(m, named, "w").power(2), false},
      {"other model", Sparkle::from_word(m, named, "w"), Sparkle::from_word(Model::Model64k8bit, named, "w"), false},
      {"blank vs composed default", Sparkle::identity(m), Sparkle::make(m, Domain{}, Pod{}), false},
      {"two blanks", Sparkle::identity(m), Sparkle::make(m, Domain{}, Pod{}).power(0), true},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.a.equal_lazy(c.b), c.equal) << c.what;
    EXPECT_EQ(c.b.equal_lazy(c.a), c.equal) << c.what;
  }
}

// The glyph bytes, spelled out, so that a change of source encoding cannot hide a wrong byte.
TEST(Sparkle, TextForms) {
  const Model m = Model::Model64k8bit;
  struct Case {
    Sparkle s;
    std::string text;
  } cases[] = {
      {Sparkle::identity(m), "\xE2\x9C\xA8:IDENT"},
      {Sparkle::make(m, Domain{}, Pod{}), "\xE2\x9C\xA8:IDENT"},
      {Sparkle::from_word(m, Domain{}, "w"), "\xE2\x9C\xA8:\xF0\x9F\x8C\xB1w"},
      {Sparkle::from_word(m, Domain::from_name("d"), "w").power(-1),
       "\xE2\x9C\xA8:\xF0\x9F\x94\x97" "d,\xF0\x9F\x8C\xB1w,^-1"},
      {Sparkle::from_seed(m, Domain::from_id(0x51234), 0x20001), "✨:🌐0x..1234,🫛0x..0001"},
      {Sparkle::from_prewired(m, Domain::from_name("d"), 11), "✨:🔗d,🍀" + std::string(*prewired_label(11))},
      {Sparkle::from_word(m, Domain{}, "w").power(2), "✨:🌱w,^2"},
  };
  // Raw ids and seeds print only their low four hex digits after "0x..". So 0x51234 prints as
  // ..1234 and 0x20001 as ..0001.
  for (auto& c : cases) EXPECT_EQ(c.s.fmt(), c.text);
}

}  // namespace
}  // namespace morvenal::hv
