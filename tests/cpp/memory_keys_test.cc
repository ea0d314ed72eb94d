/*
 * Checks the byte layout of memory keys and the selectors that pick key ranges. Item keys are
 * built from a model, a domain and a pod seed, marshalled to bytes and parsed back. Index posting
 * keys reuse the item key's high-word bytes after a header of model, kind, realm and slot. The
 * selectors decide which marshalled keys lie in a range. Refusals are checked for their code and
 * exact message, and marshal_to is checked to leave its buffer empty when it refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/domain_item_selector.h"
#include "memory/index_compact_entry_key.h"
#include "memory/item_memory_key.h"
#include "memory/key_layout.h"
#include "memory/row_column_selector.h"

namespace morvenal::memory {
namespace {

using hv::Code;
using hv::Model;

// Prints each byte as two uppercase hex digits, with single spaces between bytes, so a failure
// shows the key layout.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Builds a byte string from int values, each cut to a char, so bytes such as 0 and values above
// 127 can be written inline.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Every 16-bit group of these two seeds differs, so each group's place in the key can be seen in
// the examples.
constexpr uint64_t kDomain = 0x0102030405060708ull;
constexpr uint64_t kPod = 0x1112131415161718ull;

// Marshals an item key and fails the test if marshal refuses, returning an empty string in that
// case.
std::string item_key(Model model, uint64_t domain, uint64_t pod) {
  auto key = ItemMemoryKey(model, domain, pod).marshal();
  EXPECT_TRUE(key.ok());
  return key.ok() ? *key : std::string();
}

TEST(ItemMemoryKey, LayoutExamples) {
  struct Case {
    uint64_t domain, pod;
    const char* hex;
  };
  // After two prefix bytes, the 16-bit groups of domain and pod alternate, starting from the high
  // end. If the low 32-bit word of either seed is zero, the key is cut to 10 bytes and both low
  // words are dropped. That is why pods 1 and 2 under domain 0 give the same key.
  const Case cases[] = {
      {kDomain, kPod, "38 6D 01 02 11 12 03 04 13 14 05 06 15 16 07 08 17 18"},
      {kDomain, 0x1112131400000000ull, "38 6D 01 02 11 12 03 04 13 14"},
      {0x0102030400000000ull, kPod, "38 6D 01 02 11 12 03 04 13 14"},
      {0, 1, "38 6D 00 00 00 00 00 00 00 00"},
      {0, 2, "38 6D 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(item_key(Model::Model64k8bit, c.domain, c.pod)), c.hex);
  // The first byte changes with the model.
  EXPECT_EQ(item_key(Model::Model1m10bit, kDomain, kPod)[0], 'A');
  EXPECT_EQ(item_key(Model::Model16m12bit, kDomain, kPod)[0], 'C');
}

TEST(ItemMemoryKey, UnmarshalGivesWhatTheBytesKeep) {
  // Every model, and each way a key drops the low words: what comes back marshals to the same
  // bytes and keeps the same pod seed; items of one domain share a cell exactly when the kept
  // pod seeds agree.
  const std::pair<uint64_t, uint64_t> places[] = {
      {kDomain, kPod}, {kDomain, 0x1112131400000000ull}, {0x0102030400000000ull, kPod}, {0, 1}, {kDomain, 0}};
  for (Model model : {Model::Model64k8bit, Model::Model1m10bit, Model::Model16m12bit}) {
    for (auto [domain, pod] : places) {
      const ItemMemoryKey key(model, domain, pod);
      const std::string bytes = item_key(model, domain, pod);
      auto back = ItemMemoryKey::unmarshal(bytes);
      ASSERT_TRUE(back.has_value()) << hex(bytes);
      EXPECT_EQ(back->model, model);
      // Domain and pod come back as 32-bit halves. Rejoined and marshalled again, they must give
      // the very same bytes, even where low words were dropped.
      EXPECT_EQ(item_key(back->model, (uint64_t{back->domain_hi} << 32) | back->domain_lo,
                         (uint64_t{back->pod_hi} << 32) | back->pod_lo),
                bytes);
      EXPECT_EQ(back->kept_pod_seed(), key.kept_pod_seed()) << hex(bytes);
    }
  }
  // kept_pod_seed is the pod as the key keeps it: whole for an 18-byte key, and with its low word
  // zeroed when the domain's low word is zero.
  EXPECT_EQ(ItemMemoryKey(Model::Model64k8bit, kDomain, kPod).kept_pod_seed(), kPod);
  EXPECT_EQ(ItemMemoryKey(Model::Model64k8bit, 0x0102030400000000ull, kPod).kept_pod_seed(), 0x1112131400000000ull);
  // Bytes no item key has: another length, letter or second byte, and long keys with a zero low word.
  const std::string refused[] = {
      "", "8m", bytes({0x38, 0x6D, 1, 2, 3, 4, 5, 6, 7}), bytes({0x39, 0x6D, 0, 0, 0, 0, 0, 0, 0, 0}),
      bytes({0x38, 0x69, 0, 0, 0, 0, 0, 0, 0, 0}),
      bytes({0x38, 0x6D, 1, 2, 0x11, 0x12, 3, 4, 0x13, 0x14, 0, 0, 0x15, 0x16, 0, 0, 0x17, 0x18}),
      bytes({0x38, 0x6D, 1, 2, 0x11, 0x12, 3, 4, 0x13, 0x14, 5, 6, 0, 0, 7, 8, 0, 0}),
  };
  for (const std::string& form : refused) EXPECT_FALSE(ItemMemoryKey::unmarshal(form).has_value()) << hex(form);
}

// prefix_for gives a two-character prefix for each of the three supported models.
TEST(ItemMemoryKey, Prefixes) {
  const std::pair<Model, const char*> ok[] = {
      {Model::Model64k8bit, "8m"}, {Model::Model1m10bit, "Am"}, {Model::Model16m12bit, "Cm"}};
  for (auto [model, prefix] : ok) {
    auto p = ItemMemoryKey::prefix_for(model);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, prefix);
  }
  // The other models fail with a failed-precondition error that names the model, from both
  // prefix_for and marshal_to.
  const std::pair<Model, const char*> refused[] = {
      {Model::Unknown, "ItemMemoryKey: unsupported model Unknown"},
      {Model::Model256m14bit, "ItemMemoryKey: unsupported model Model256m14bit"},
      {Model::Model4g16bit, "ItemMemoryKey: unsupported model Model4g16bit"},
  };
  for (auto [model, text] : refused) {
    auto p = ItemMemoryKey::prefix_for(model);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), hv::HvError(Code::FailedPrecondition, text));
    // The buffer starts non-empty so the test can see that marshal_to clears it when it refuses.
    std::string buffer = "stale";
    auto st = ItemMemoryKey(model, kDomain, kPod).marshal_to(buffer);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), hv::HvError(Code::FailedPrecondition, text));
    EXPECT_TRUE(buffer.empty());
  }
}

// Builds and marshals a posting key, failing the test on any refusal and returning empty output in
// that case.
std::string posting_key(Model model, IndexKind kind, uint32_t realm, uint32_t slot, uint64_t domain, uint64_t pod) {
  auto key = IndexCompactEntryKey::make(model, kind, realm, slot, domain, pod);
  EXPECT_TRUE(key.ok()) << key.error().to_string();
  std::string out;
  if (key.ok()) {
    EXPECT_TRUE(key->marshal_to(out).ok());
  }
  return out;
}

TEST(IndexCompactEntryKey, LayoutExamples) {
  // A posting key is the model byte, a kind byte, four bytes of realm and slot, and then bytes 2
  // to 9 of the item key, which are the high words of domain and pod. The low words never appear.
  const std::string id = posting_key(Model::Model64k8bit, IndexKind::Id, 0, 0x1234, kDomain, kPod);
  EXPECT_EQ(hex(id), "38 69 00 00 12 34 01 02 11 12 03 04 13 14");
  EXPECT_EQ(id.substr(6), item_key(Model::Model64k8bit, kDomain, kPod).substr(2, 8));
  const std::string sem = posting_key(Model::Model64k8bit, IndexKind::Semantic, 0, 0x1234, kDomain, kPod);
  // Kind Semantic changes only the second byte.
  EXPECT_EQ(sem[1], 0x49);
  EXPECT_EQ(sem.substr(2), id.substr(2));
  // Realm and slot share four bytes, split by model: 8 and 24 bits for Model16m12bit, 12 and 20
  // for Model1m10bit (realm 4095 and slot 0x12345 give FF F1 23 45), and 16 and 16 for
  // Model64k8bit.
  EXPECT_EQ(hex(posting_key(Model::Model16m12bit, IndexKind::Id, 255, 16777215, 0, 0).substr(0, 6)),
            "43 69 FF FF FF FF");
  EXPECT_EQ(hex(posting_key(Model::Model1m10bit, IndexKind::Id, 4095, 0x12345, 0, 0).substr(2, 4)),
            "FF F1 23 45");
  EXPECT_EQ(hex(posting_key(Model::Model64k8bit, IndexKind::Id, 65535, 7, 0, 0).substr(2, 4)), "FF FF 00 07");

  // posting_prefix gives the first six bytes, which are shared by every posting of one realm and
  // slot.
  auto prefix = posting_prefix(Model::Model64k8bit, IndexKind::Id, 0, 0x1234);
  ASSERT_TRUE(prefix.ok());
  EXPECT_EQ(*prefix, id.substr(0, 6));
}

TEST(IndexCompactEntryKey, Refusals) {
  struct Case {
    Model model;
    IndexKind kind;
    uint32_t realm, slot;
    const char* text;
  };
  // Each realm and slot limit follows the model's bit split. An unsupported model or kind is
  // reported first, and the realm is checked before the slot, as the last two cases show.
  const Case cases[] = {
      {Model::Model16m12bit, IndexKind::Id, 256, 0, "IndexCompactEntryKey realm 256 exceeds 8-bit max for Model16m12bit"},
      {Model::Model1m10bit, IndexKind::Id, 0, 1048576,
       "IndexCompactEntryKey slot 1048576 exceeds 20-bit max for Model1m10bit"},
      {Model::Model64k8bit, IndexKind::Id, 65536, 0, "IndexCompactEntryKey realm 65536 exceeds 16-bit max for Model64k8bit"},
      {Model::Model64k8bit, IndexKind::Semantic, 0, 65536,
       "IndexCompactEntryKey slot 65536 exceeds 16-bit max for Model64k8bit"},
      {Model::Model256m14bit, IndexKind::Id, 0, 0, "IndexCompactEntryKey: unsupported model Model256m14bit / kind Id"},
      {Model::Model64k8bit, IndexKind::Unknown, 0, 0, "IndexCompactEntryKey: unsupported model Model64k8bit / kind Unknown"},
      // The model and band are checked before the realm and the slot.
      {Model::Unknown, IndexKind::Semantic, 99999, 1u << 30,
       "IndexCompactEntryKey: unsupported model Unknown / kind Semantic"},
      {Model::Model16m12bit, IndexKind::Id, 300, 1u << 30, "IndexCompactEntryKey realm 300 exceeds 8-bit max for Model16m12bit"},
  };
  for (const Case& c : cases) {
    auto key = IndexCompactEntryKey::make(c.model, c.kind, c.realm, c.slot, kDomain, kPod);
    ASSERT_FALSE(key.ok()) << c.text;
    EXPECT_EQ(key.error(), hv::HvError(Code::FailedPrecondition, c.text));
  }
  // A key assembled by hand with a bad band is refused when marshalled.
  IndexCompactEntryKey bad;
  bad.model = Model::Model64k8bit;
  // 7 is not a named kind, so the message prints the raw number.
  bad.kind = static_cast<IndexKind>(7);
  // The buffer starts non-empty so the test can see that marshal_to clears it on refusal.
  std::string buffer = "stale";
  auto st = bad.marshal_to(buffer);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "IndexCompactEntryKey: unsupported model Model64k8bit / kind 7");
  EXPECT_TRUE(buffer.empty());
}

TEST(KeyLayout, ValidateIndexRealm) {
  struct Case {
    Model model;
    uint32_t realm;
    const char* text;  // nullptr: accepted
  };
  // Each indexable model has a realm limit of 2^bits - 1: 65535, 4095 and 255. Each limit is
  // accepted and the value one above it refused. Model256m14bit, Model4g16bit and Unknown are
  // refused outright.
  const Case cases[] = {
      {Model::Model1m10bit, 4096, "index realm 4096 exceeds limit 4095 for model Model1m10bit"},
      {Model::Model256m14bit, 0, "index does not support model Model256m14bit"},
      {Model::Unknown, 0, "index does not support model Unknown"},
      {Model::Model4g16bit, 0, "index does not support model Model4g16bit"},
      {Model::Model16m12bit, 255, nullptr},
      {Model::Model16m12bit, 256, "index realm 256 exceeds limit 255 for model Model16m12bit"},
      {Model::Model64k8bit, 65535, nullptr},
      {Model::Model64k8bit, 65536, "index realm 65536 exceeds limit 65535 for model Model64k8bit"},
      {Model::Model1m10bit, 4095, nullptr},
  };
  for (const Case& c : cases) {
    auto st = validate_index_realm(c.model, c.realm);
    if (c.text == nullptr) {
      EXPECT_TRUE(st.ok()) << st.error().to_string();
    } else {
      ASSERT_FALSE(st.ok()) << c.text;
      EXPECT_EQ(st.error(), hv::HvError(Code::FailedPrecondition, c.text));
    }
  }
}

TEST(RowColumnSelector, Kinds) {
  // A single-cell selector matches only its exact key, gives that key back, and counts as
  // continuous.
  SingleCellSelector single("8mK");
  EXPECT_TRUE(single.in_range("8mK"));
  EXPECT_FALSE(single.in_range("8mK\x01"));
  EXPECT_FALSE(single.in_range("8m"));
  EXPECT_EQ(single.single_cell_key(), std::optional<std::string_view>("8mK"));
  EXPECT_TRUE(single.continuous());

  // A prefix selector matches the prefix itself and anything longer, and has no single cell. The
  // empty prefix matches every key.
  PrefixSelector prefix("8m");
  EXPECT_TRUE(prefix.in_range("8m"));
  EXPECT_TRUE(prefix.in_range("8m\xff"));
  EXPECT_FALSE(prefix.in_range("8"));
  EXPECT_FALSE(prefix.in_range("8i"));
  EXPECT_FALSE(prefix.single_cell_key().has_value());
  EXPECT_TRUE(PrefixSelector("").in_range("anything"));

  // In the cases shown, a nonzero pattern byte must equal the key byte, and a zero byte accepts
  // any value. The key must be at least as long as the pattern, and bytes past its end are
  // ignored. start is the run of bytes before the first zero and also serves as the prefix. Such a
  // selector is not continuous.
  const std::string pattern = bytes({0x38, 0x6D, 0xAA, 0xBB, 0, 0, 0xCC, 0xDD, 0, 0});
  PatternSelector pat(pattern);
  EXPECT_EQ(pat.start(), bytes({0x38, 0x6D, 0xAA, 0xBB}));
  EXPECT_EQ(pat.prefix(), pat.start());
  EXPECT_FALSE(pat.continuous());
  EXPECT_TRUE(pat.in_range(bytes({0x38, 0x6D, 0xAA, 0xBB, 0, 1, 0xCC, 0xDD, 0, 2})));
  EXPECT_FALSE(pat.in_range(bytes({0x38, 0x6D, 0xAA, 0xBB, 0, 2, 0xEE, 0xFF, 0, 1})));
  EXPECT_FALSE(pat.in_range(bytes({0x38, 0x6D, 0xAA, 0xBB, 0, 1, 0xCC, 0xDD, 0})));         // shorter
  EXPECT_TRUE(pat.in_range(bytes({0x38, 0x6D, 0xAA, 0xBB, 7, 1, 0xCC, 0xDD, 9, 2, 0x77})));  // longer
  // With a second argument, start is that argument rather than a value taken from the pattern.
  EXPECT_EQ(PatternSelector("xy", "x").start(), "x");
}

TEST(DomainItemSelector, ChoosesTheItemKeysADomainCanHave) {
  const uint64_t domain = 0x1111222233334444;
  auto key = [](uint64_t d, uint64_t p) { return *ItemMemoryKey(Model::Model64k8bit, d, p).marshal(); };
  auto selector = DomainItemSelector::make(Model::Model64k8bit, domain);
  ASSERT_TRUE(selector.ok());
  // The prefix is the first four key bytes: the model prefix and the domain's top 16 bits. The
  // selector is not continuous because the domain's other groups are interleaved with pod bytes.
  EXPECT_EQ(selector->prefix(), key(domain, 0).substr(0, 4));
  EXPECT_FALSE(selector->continuous());
  const struct {
    std::string key;
    bool chosen;
  } cases[] = {
      {key(domain, 0), true},                                // the pool sentinel's place (10 bytes)
      {key(domain, 0x5555666677778888), true},               // a member (18 bytes)
      {key(domain, 0x5555666600000000), true},               // a pod with a zero low word (10 bytes)
      {key(0x1111222200000001, 0x5555666677778888), false},  // same high word, other low word
      {key(0x1111222300003333, 0x5555666677778888), false},  // other high word, bits 32-47
      {key(0x1112222233334444, 0x5555666677778888), false},  // other high word, bits 48-63
      {key(0x1111222200000001, 0), true},                    // may be the domain's: its low word is not in the key
      {*ItemMemoryKey(Model::Model1m10bit, domain, 1).marshal(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(selector->in_range(c.key), c.chosen) << c.key.size();

  // A domain whose low word is zero has 10-byte keys only.
  auto short_only = DomainItemSelector::make(Model::Model64k8bit, 0x1111222200000000);
  // This domain's keys are always 10 bytes. Only the 10-byte key with its high word is accepted
  // here; the 18-byte key of a domain with a nonzero low word is refused.
  EXPECT_TRUE(short_only->in_range(key(0x1111222200000000, 0x5555666677778888)));
  EXPECT_FALSE(short_only->in_range(key(0x1111222200000001, 0x5555666677778888)));
  // A model without an item key prefix is refused when the selector is made.
  EXPECT_EQ(DomainItemSelector::make(Model::Model256m14bit, domain).error().code, Code::FailedPrecondition);
}

}  // namespace
}  // namespace morvenal::memory
