/*
 * Defines a conformance suite shared by store backends. Each TEST_P runs against the Substrate
 * built by its StoreFactory parameter and checks what views must agree on: expiry, session
 * lifetimes, staged writes and deletes and their commit, merged scan order, selectors, error
 * pass-through, index postings and item counts, reseeding, and chunk helpers. The StoreConformance
 * helpers open views and run scans, reporting failures through gtest. Two plain models predict
 * what a view must show: KeyModel for one key and StoreModel for a whole store, which the
 * randomised tests compare against step by step.
 */
#include "store_conformance.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "hv/bit_ops.h"
#include "hv/hyper_binary_kind.h"
#include "hv/sparkle.h"
#include "hv/sparse_operation.h"
#include "hv/sparse_segmented.h"
#include "memory/associative_index.h"
#include "memory/chunk.h"
#include "memory/clock.h"
#include "memory/helpers.h"
#include "proto/codec.h"
#include "memory/index_compact_entry_key.h"
#include "memory/item_memory_key.h"
#include "memory/key_layout.h"
#include "memory/row_column_selector.h"

namespace morvenal::memory {
// gtest printer for Cell: key and value as uppercase hex, two digits per byte, so binary keys stay
// readable in failure messages, then the expiration after '@'. It lives in morvenal::memory so
// argument-dependent lookup finds it.
void PrintTo(const Cell& cell, std::ostream* os) {
  static const char* digits = "0123456789ABCDEF";
  // Iterating as unsigned char keeps bytes of 0x80 and above from going negative before the shift
  // and mask.
  auto hex = [&](std::string_view bytes) {
    for (unsigned char c : bytes) *os << digits[c >> 4] << digits[c & 15];
  };
  *os << "{";
  hex(cell.key);
  *os << " = ";
  hex(cell.value);
  *os << " @" << cell.expiration << "}";
}
}  // namespace morvenal::memory

namespace morvenal::memory::testing {

using hv::Code;
using hv::HvError;
using hv::Model;

// Test-name suffix for the parameterised instantiation: the factory's own name.
std::string store_factory_name(const ::testing::TestParamInfo<StoreFactory>& info) { return info.param.name; }

std::vector<std::string> RecordingConsumer::keys() const {
  std::vector<std::string> out;
  for (const Cell& c : cells_) out.push_back(c.key);
  return out;
}

// The cell is recorded before the check, so the cell the failure is returned on counts in cells().
// With fail_at_ set to n, the n-th delivered cell gets error_.
hv::Status RecordingConsumer::take(Cell cell) {
  cells_.push_back(std::move(cell));
  if (fail_at_ && cells_.size() == *fail_at_) return error_;
  return hv::Status::Ok();
}

// On failure records a non-fatal failure and returns nullptr. The tests dereference the result
// without checking it.
std::shared_ptr<Substrate> StoreConformance::make_store(Model model) {
  auto store = GetParam().make(model);
  if (!store.ok()) ADD_FAILURE() << "store creation: " << store.error().to_string();
  return store.ok() ? *store : nullptr;
}

std::unique_ptr<SubstrateView> StoreConformance::read_view(Substrate& store) {
  auto view = store.new_view(std::nullopt);
  if (!view.ok()) ADD_FAILURE() << "new_view: " << view.error().to_string();
  return view.ok() ? std::move(*view) : nullptr;
}

std::unique_ptr<SubstrateMutableView> StoreConformance::mutable_view(Substrate& store, std::optional<int32_t> session) {
  auto view = store.new_mutable_view(session);
  if (!view.ok()) ADD_FAILURE() << "new_mutable_view: " << view.error().to_string();
  return view.ok() ? std::move(*view) : nullptr;
}

// Stages every cell in one new mutable view and commits. An ASSERT here returns only from this
// void helper, so the calling test carries on after a failure.
void StoreConformance::put(Substrate& store, const std::vector<Cell>& cells) {
  auto view = mutable_view(store);
  ASSERT_NE(view, nullptr);
  for (const Cell& c : cells) ASSERT_TRUE(view->set(c).ok());
  ASSERT_TRUE(view->commit().ok());
}

// value_needed is handed to the consumer. A scan error is reported, and the cells gathered before
// it are still returned.
std::vector<Cell> StoreConformance::scan_cells(SubstrateView& view, const RowColumnSelector& selector,
                                               bool value_needed) {
  RecordingConsumer consumer(value_needed);
  auto st = view.scan(selector, consumer);
  EXPECT_TRUE(st.ok()) << st.error().to_string();
  return consumer.cells();
}

std::vector<std::string> StoreConformance::scan_keys(SubstrateView& view, const RowColumnSelector& selector) {
  RecordingConsumer consumer(false);
  auto st = view.scan(selector, consumer);
  EXPECT_TRUE(st.ok()) << st.error().to_string();
  return consumer.keys();
}

namespace {

// Builds a byte string from integers, for keys with 0x00 or bytes above 0x7F.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// A get error is reported as a failure and read as absent.
std::optional<std::string> value_of(SubstrateView& view, std::string_view key) {
  auto v = view.get(key);
  EXPECT_TRUE(v.ok()) << v.error().to_string();
  return v.ok() ? *v : std::nullopt;
}

// Expirations are in microseconds on the now_micros() scale, so one second is 1,000,000.
constexpr int64_t kSecond = 1'000'000;

// ---- expiry ----------------------------------------------------------------------------------

TEST_P(StoreConformance, ExpiredCellsAreInvisibleEverywhere) {
  auto store = make_store();
  const int64_t now = now_micros();
  struct Case {
    const char* key;
    int64_t expiration;
    bool live;
  };
  // Expiration 0 and negative values never expire, 1 is long past, and other values are compared
  // with the current time.
  const Case cases[] = {
      {"8mA-never", 0, true},          {"8mB-negative", -5, true},         {"8mC-one", 1, false},
      {"8mD-past", now - kSecond, false}, {"8mE-future", now + 3600 * kSecond, true},
  };
  std::vector<Cell> cells;
  std::vector<std::string> live_keys;
  for (const Case& c : cases) {
    cells.push_back(Cell{c.key, std::string("v-") + c.key, c.expiration});
    if (c.live) live_keys.push_back(c.key);
  }

  // Staged in a mutable view, before and after commit, then in a read view.
  auto mview = mutable_view(*store);
  for (const Cell& c : cells) ASSERT_TRUE(mview->set(c).ok());
  auto check = [&](SubstrateView& view, const char* stage) {
    for (const Case& c : cases) {
      // Every stage checks key_exists, get and a single-cell scan for each key. It also checks a
      // prefix scan, whose live keys must come back in key order, here the case order.
      EXPECT_EQ(view.key_exists(c.key).value(), c.live) << stage << " " << c.key;
      EXPECT_EQ(value_of(view, c.key), c.live ? std::optional<std::string>(std::string("v-") + c.key) : std::nullopt)
          << stage << " " << c.key;
      EXPECT_EQ(scan_keys(view, SingleCellSelector(c.key)).size(), c.live ? 1u : 0u) << stage << " " << c.key;
    }
    EXPECT_EQ(scan_keys(view, PrefixSelector("8m")), live_keys) << stage;
  };
  check(*mview, "staged");
  ASSERT_TRUE(mview->commit().ok());
  // A mutable view must answer the same after its commit as before it.
  check(*mview, "committed, same view");
  mview.reset();
  auto rview = read_view(*store);
  check(*rview, "read view");
  // Scans deliver each live cell's own expiration.
  auto delivered = scan_cells(*rview, PrefixSelector("8mE"));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].expiration, now + 3600 * kSecond);
}

// Writing with expiration 0 replaces the expired cell, so the expired cell does not block a later
// write of its key.
TEST_P(StoreConformance, OverwritingAnExpiredCellRevivesTheKey) {
  auto store = make_store();
  put(*store, {Cell{"8mK", "old", 1}});
  put(*store, {Cell{"8mK", "new", 0}});
  auto view = read_view(*store);
  EXPECT_EQ(value_of(*view, "8mK"), "new");
}

// ---- sessions --------------------------------------------------------------------------------

TEST_P(StoreConformance, SessionGivesUnexpiringStagedCellsALifetime) {
  // Each case runs on its own store. A positive session gives cells staged with expiration 0 a
  // lifetime of that many seconds. Session 0, a negative session or none leaves them at 0, and
  // cells with any other expiration keep their own.
  struct Case {
    std::optional<int32_t> session;
    int64_t lifetime_seconds;  // 0: the cell keeps expiration 0
  };
  const Case cases[] = {{60, 60}, {1, 1}, {0, 0}, {-5, 0}, {std::nullopt, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session ? std::to_string(*c.session) : std::string("none"));
    auto store = make_store();
    const int64_t far = now_micros() + 7200 * kSecond;
    const int64_t before = now_micros();
    auto view = mutable_view(*store, c.session);
    EXPECT_EQ(view->session(), c.session);
    ASSERT_TRUE(view->set(Cell{"8mA-zero", "a", 0}).ok());
    ASSERT_TRUE(view->set(Cell{"8mB-far", "b", far}).ok());
    ASSERT_TRUE(view->set(Cell{"8mC-one", "c", 1}).ok());
    ASSERT_TRUE(view->set(Cell{"8mD-negative", "d", -3}).ok());
    // before and after bracket the set calls, so the expiration given to 8mA-zero must lie between
    // them once the lifetime is added.
    const int64_t after = now_micros();
    EXPECT_TRUE(view->key_exists("8mA-zero").value());
    EXPECT_FALSE(view->key_exists("8mC-one").value());  // its own expiration is kept, and has passed
    auto check = [&](SubstrateView& v) {
      auto cells = scan_cells(v, PrefixSelector("8m"));
      // Three cells: 8mC-one has expired and is never delivered, leaving 8mA-zero, 8mB-far and
      // 8mD-negative in key order.
      ASSERT_EQ(cells.size(), 3u);
      EXPECT_EQ(cells[0].key, "8mA-zero");
      if (c.lifetime_seconds == 0) {
        EXPECT_EQ(cells[0].expiration, 0);
      } else {
        EXPECT_GE(cells[0].expiration, before + c.lifetime_seconds * kSecond);
        EXPECT_LE(cells[0].expiration, after + c.lifetime_seconds * kSecond);
      }
      EXPECT_EQ(cells[1].expiration, far);
      EXPECT_EQ(cells[2].key, "8mD-negative");
      EXPECT_EQ(cells[2].expiration, -3);
    };
    // The same expectations and time bounds apply while staged and, after commit, in a new read
    // view.
    check(*view);
    ASSERT_TRUE(view->commit().ok());
    view.reset();
    auto rview = read_view(*store);
    check(*rview);
  }
}

// ---- every order of set and delete -------------------------------------------------------------

// Operations on one key K in one mutable view: set K=v1, set K=v2, delete by a single-cell selector,
// delete by a prefix selector that covers K, commit. The expected outcome follows the contract: a
// delete stages K when K is visible at that moment; a staged delete hides K until commit whatever
// is staged before or after; commit leaves a deleted key absent and otherwise applies the last
// staged write.
enum class Op { Set1, Set2, DeleteCell, DeletePrefix, Commit };

// Joins the op names with ', ' for the trace. names is indexed by enum value, so it must follow
// the order of Op.
std::string op_text(const std::vector<Op>& ops) {
  static const char* names[] = {"set(v1)", "set(v2)", "del(cell)", "del(prefix)", "commit"};
  std::string out;
  for (Op op : ops) out += std::string(out.empty() ? "" : ", ") + names[static_cast<int>(op)];
  return out;
}

// Models one key in one mutable view: committed is the stored value, staged the last set since the
// last commit, and deleted whether a delete has hidden the key. deleted stays true until commit,
// so sets after a delete are staged but remain hidden.
struct KeyModel {
  std::optional<std::string> committed;
  std::optional<std::string> staged;
  bool deleted = false;

  // A staged delete wins over any staged value, and a staged value wins over the committed one.
  std::optional<std::string> visible() const {
    if (deleted) return std::nullopt;
    return staged ? staged : committed;
  }
  void apply(Op op) {
    switch (op) {
      case Op::Set1: staged = "v1"; break;
      case Op::Set2: staged = "v2"; break;
      case Op::DeleteCell:
      case Op::DeletePrefix:
        // A delete takes effect only if the key is visible at that moment, so deleting an absent
        // key leaves a later set visible.
        if (visible()) deleted = true;
        break;
      // When deleted is set, visible() is empty and the key ends absent. Otherwise the last staged
      // value, or the old committed value, is kept.
      case Op::Commit:
        committed = visible();
        staged.reset();
        deleted = false;
        break;
    }
  }
};

// Checks every sequence of up to four operations, on a key first absent and then on one already
// stored. The store must match KeyModel after every step and after a final commit.
TEST_P(StoreConformance, EveryOrderOfSetAndDeleteWithinAndAcrossCommits) {
  auto store = make_store();
  // Starts from the empty sequence, and each round extends only the sequences one shorter than the
  // new length. The list ends with 1 + 5 + 25 + 125 + 625 = 781 sequences.
  std::vector<std::vector<Op>> sequences = {{}};
  for (size_t length = 1; length <= 4; ++length) {
    std::vector<std::vector<Op>> next;
    for (const auto& seq : sequences) {
      if (seq.size() + 1 != length) continue;
      for (int o = 0; o < 5; ++o) {
        auto longer = seq;
        longer.push_back(static_cast<Op>(o));
        next.push_back(longer);
      }
    }
    sequences.insert(sequences.end(), next.begin(), next.end());
  }
  // case_no gives each of the 2 * 781 cases its own key, 8m00000 to 8m01561, so all cases share
  // one store without touching each other.
  int case_no = 0;
  for (bool stored_first : {false, true}) {
    for (const auto& ops : sequences) {
      char key_buf[16];
      std::snprintf(key_buf, sizeof key_buf, "8m%05d", case_no++);
      const std::string key = key_buf;
      SCOPED_TRACE(key + (stored_first ? " stored, " : " absent, ") + op_text(ops));
      // A neighbour that no operation may touch.
      const std::string neighbour = "8n" + key.substr(2);
      put(*store, {Cell{neighbour, "neighbour", 0}});
      KeyModel model;
      if (stored_first) {
        put(*store, {Cell{key, "old", 0}});
        model.committed = "old";
      }
      auto view = mutable_view(*store);
      ASSERT_NE(view, nullptr);
      for (Op op : ops) {
        switch (op) {
          case Op::Set1: ASSERT_TRUE(view->set(Cell{key, "v1", 0}).ok()); break;
          case Op::Set2: ASSERT_TRUE(view->set(Cell{key, "v2", 0}).ok()); break;
          case Op::DeleteCell: ASSERT_TRUE(view->del(SingleCellSelector(key)).ok()); break;
          case Op::DeletePrefix: ASSERT_TRUE(view->del(PrefixSelector(key)).ok()); break;
          case Op::Commit: ASSERT_TRUE(view->commit().ok()); break;
        }
        model.apply(op);
        // After each operation every read path must match the model. That includes a prefix scan
        // on the key, which can return only the key itself because all keys have the same length.
        const auto expected = model.visible();
        ASSERT_EQ(view->key_exists(key).value(), expected.has_value());
        ASSERT_EQ(value_of(*view, key), expected);
        ASSERT_EQ(scan_keys(*view, PrefixSelector(key)),
                  expected ? std::vector<std::string>{key} : std::vector<std::string>{});
      }
      // The final commit is applied to the model too, so the read view must show model.committed.
      ASSERT_TRUE(view->commit().ok());
      model.apply(Op::Commit);
      view.reset();
      auto rview = read_view(*store);
      ASSERT_EQ(value_of(*rview, key), model.committed);
      ASSERT_EQ(value_of(*rview, neighbour), "neighbour");
    }
  }
}

// Follows KeyModel: the delete hides the staged 'a', and the later 'b' stays hidden through
// commit, so the key ends absent.
TEST_P(StoreConformance, SetDeleteSetOfANeverStoredKeyEndsAbsent) {
  auto store = make_store();
  auto view = mutable_view(*store);
  ASSERT_TRUE(view->set(Cell{"8mK", "a", 0}).ok());
  ASSERT_TRUE(view->del(SingleCellSelector("8mK")).ok());
  ASSERT_TRUE(view->set(Cell{"8mK", "b", 0}).ok());
  EXPECT_FALSE(view->key_exists("8mK").value());
  ASSERT_TRUE(view->commit().ok());
  EXPECT_FALSE(view->key_exists("8mK").value());
  view.reset();
  EXPECT_FALSE(read_view(*store)->key_exists("8mK").value());
}

// Each mutable view starts from what is committed: a commit in one view is seen by the next, and a
// view dropped without commit leaves the store as it was.
TEST_P(StoreConformance, ChangesAcrossViews) {
  auto store = make_store();
  put(*store, {Cell{"8mK", "a", 0}, Cell{"8mL", "l", 0}});
  {
    auto view = mutable_view(*store);
    EXPECT_EQ(value_of(*view, "8mK"), "a");
    ASSERT_TRUE(view->del(SingleCellSelector("8mK")).ok());
    ASSERT_TRUE(view->commit().ok());
  }
  EXPECT_FALSE(read_view(*store)->key_exists("8mK").value());
  {
    auto view = mutable_view(*store);
    EXPECT_FALSE(view->key_exists("8mK").value());
    ASSERT_TRUE(view->set(Cell{"8mK", "b", 0}).ok());
    // Dropped without commit: nothing reaches the store.
  }
  EXPECT_FALSE(read_view(*store)->key_exists("8mK").value());
  put(*store, {Cell{"8mK", "c", 0}});
  auto view = read_view(*store);
  EXPECT_EQ(value_of(*view, "8mK"), "c");
  EXPECT_EQ(value_of(*view, "8mL"), "l");
}

// Commit with nothing staged succeeds. A second set of the same key replaces the first, and a
// repeated commit changes nothing.
TEST_P(StoreConformance, LaterWriteOfAKeyWinsAndCommitTwiceIsHarmless) {
  auto store = make_store();
  auto view = mutable_view(*store);
  ASSERT_TRUE(view->commit().ok());  // nothing staged
  ASSERT_TRUE(view->set(Cell{"8mK", "a", 0}).ok());
  ASSERT_TRUE(view->set(Cell{"8mK", "b", 0}).ok());
  EXPECT_EQ(value_of(*view, "8mK"), "b");
  ASSERT_TRUE(view->commit().ok());
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  auto rview = read_view(*store);
  EXPECT_EQ(scan_cells(*rview, PrefixSelector("8m")), (std::vector<Cell>{Cell{"8mK", "b", 0}}));
}

// The prefix delete hides every key visible under 8mA when it runs, 8mA1 with its staged value and
// stored 8mA2, and later writes do not bring them back. 8mA3 did not exist then and is kept. After
// commit the deleted keys are absent even where a write came later, as in StoreModel::commit,
// which applies writes and then erases deleted keys.
TEST_P(StoreConformance, CommitAppliesDeletesBeforeWrites) {
  auto store = make_store();
  put(*store, {Cell{"8mA1", "stored", 0}, Cell{"8mA2", "stored", 0}, Cell{"8mB1", "stored", 0}});
  auto view = mutable_view(*store);
  ASSERT_TRUE(view->set(Cell{"8mA1", "staged", 0}).ok());
  ASSERT_TRUE(view->del(PrefixSelector("8mA")).ok());
  // Keys deleted stay hidden when written again; keys new under the prefix are not deleted.
  ASSERT_TRUE(view->set(Cell{"8mA2", "again", 0}).ok());
  ASSERT_TRUE(view->set(Cell{"8mA3", "new", 0}).ok());
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8m")), (std::vector<std::string>{"8mA3", "8mB1"}));
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  auto rview = read_view(*store);
  EXPECT_EQ(scan_cells(*rview, PrefixSelector("8m")),
            (std::vector<Cell>{Cell{"8mA3", "new", 0}, Cell{"8mB1", "stored", 0}}));
}

// The stored 8mK has expired, so the prefix delete finds nothing visible and stages no delete for
// it; the later write stands.
TEST_P(StoreConformance, DeleteOfAnExpiredKeyDoesNotHideALaterWrite) {
  auto store = make_store();
  put(*store, {Cell{"8mK", "old", 1}});
  auto view = mutable_view(*store);
  ASSERT_TRUE(view->del(PrefixSelector("8m")).ok());
  ASSERT_TRUE(view->set(Cell{"8mK", "new", 0}).ok());
  EXPECT_EQ(value_of(*view, "8mK"), "new");
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  EXPECT_EQ(value_of(*read_view(*store), "8mK"), "new");
}

// ---- merged scans and selectors --------------------------------------------------------------

TEST_P(StoreConformance, MergedScanIsInUnsignedByteOrder) {
  auto store = make_store();
  const std::string p = "8m";
  // Stored keys in scrambled order, plus two keys the prefix does not cover: '8n', and the shorter
  // key '8'.
  put(*store, {Cell{p + bytes({0x00}), "s00", 0}, Cell{p + bytes({0x7F}), "s7F", 0}, Cell{p + bytes({0xFF}), "sFF", 0},
               Cell{p + bytes({0x80, 0x01}), "s8001", 0}, Cell{p + bytes({0x10}), "s10", 0},
               Cell{p + bytes({0x20}), "s20", 0}, Cell{"8n", "outside", 0}, Cell{"8", "short", 0}});
  auto view = mutable_view(*store);
  // The bare prefix is a key in its own right and must come first.
  ASSERT_TRUE(view->set(Cell{p, "t", 0}).ok());
  ASSERT_TRUE(view->set(Cell{p + bytes({0x80}), "t80", 0}).ok());
  ASSERT_TRUE(view->set(Cell{p + bytes({0xFF, 0xFF}), "tFFFF", 0}).ok());
  ASSERT_TRUE(view->set(Cell{p + bytes({0x7F}), "t7F", 0}).ok());        // replaces a stored value
  ASSERT_TRUE(view->set(Cell{p + bytes({0x00, 0x00}), "t0000", 0}).ok());
  ASSERT_TRUE(view->del(SingleCellSelector(p + bytes({0x10}))).ok());     // hides a stored key
  // Keys compare as unsigned bytes: 0x7F before 0x80, 0xFF last, and a key before its extensions
  // (8m+00 before 8m+00 00). Staged and stored cells interleave, the staged 7F value replaces the
  // stored one, and the deleted 0x10 is absent.
  const std::vector<Cell> expected = {
      Cell{p, "t", 0},
      Cell{p + bytes({0x00}), "s00", 0},
      Cell{p + bytes({0x00, 0x00}), "t0000", 0},
      Cell{p + bytes({0x20}), "s20", 0},
      Cell{p + bytes({0x7F}), "t7F", 0},
      Cell{p + bytes({0x80}), "t80", 0},
      Cell{p + bytes({0x80, 0x01}), "s8001", 0},
      Cell{p + bytes({0xFF}), "sFF", 0},
      Cell{p + bytes({0xFF, 0xFF}), "tFFFF", 0},
  };
  EXPECT_EQ(scan_cells(*view, PrefixSelector(p)), expected);
  // A consumer that needs no values gets the same keys in the same order.
  auto keys_only = scan_cells(*view, PrefixSelector(p), false);
  ASSERT_EQ(keys_only.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(keys_only[i].key, expected[i].key);
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  auto rview = read_view(*store);
  // After commit a read view must show exactly what the merged view showed.
  EXPECT_EQ(scan_cells(*rview, PrefixSelector(p)), expected);
}

// Item keys under '8m' and a posting key under '8i' share their first byte. Each prefix scan must
// return only its own kind, and no stored key begins with 'Am'.
TEST_P(StoreConformance, ItemPrefixDeliversItemsOnly) {
  auto store = make_store();
  const std::string item1 = *ItemMemoryKey(Model::Model64k8bit, 0x0102030405060708ull, 0x1112131415161718ull).marshal();
  const std::string item2 = *ItemMemoryKey(Model::Model64k8bit, 7, 9).marshal();
  auto posting = IndexCompactEntryKey::make(Model::Model64k8bit, IndexKind::Id, 0, 5, 1, 2);
  ASSERT_TRUE(posting.ok());
  std::string posting_key;
  ASSERT_TRUE(posting->marshal_to(posting_key).ok());
  put(*store, {Cell{item1, "one", 0}, Cell{item2, "two", 0}, Cell{posting_key, "", 0}});
  auto view = read_view(*store);
  std::vector<std::string> expected = {item1, item2};
  // Scans return keys in byte order, so the expected item keys are sorted first.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8m")), expected);
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8i")), std::vector<std::string>{posting_key});
  EXPECT_TRUE(scan_keys(*view, PrefixSelector("Am")).empty());
}

// Under the selector's 4-byte prefix, the keys delivered are k1, k2 and k2 with one extra byte.
// between differs in bytes 6 and 7, shorter has only nine bytes, and outside lies beyond the
// prefix.
TEST_P(StoreConformance, PatternSelectorPassesOverNonMatchingKeys) {
  auto store = make_store();
  const std::string k1 = bytes({0x38, 0x6D, 0xAA, 0xBB, 0x00, 0x01, 0xCC, 0xDD, 0x00, 0x02});
  const std::string between = bytes({0x38, 0x6D, 0xAA, 0xBB, 0x00, 0x02, 0xEE, 0xFF, 0x00, 0x01});
  const std::string k2 = bytes({0x38, 0x6D, 0xAA, 0xBB, 0x00, 0x03, 0xCC, 0xDD, 0x00, 0x04});
  const std::string longer = k2 + bytes({0x42});
  const std::string shorter = bytes({0x38, 0x6D, 0xAA, 0xBB, 0x00, 0x05, 0xCC, 0xDD, 0x00});
  const std::string outside = bytes({0x38, 0x6D, 0xAA, 0xBC, 0x00, 0x01, 0xCC, 0xDD, 0x00, 0x02});
  const std::string pattern = bytes({0x38, 0x6D, 0xAA, 0xBB, 0x00, 0x00, 0xCC, 0xDD, 0x00, 0x00});
  const PatternSelector selector(pattern, bytes({0x38, 0x6D, 0xAA, 0xBB}));
  put(*store, {Cell{k1, "1", 0}, Cell{between, "b", 0}, Cell{longer, "l", 0}, Cell{shorter, "s", 0},
               Cell{outside, "o", 0}});
  auto view = mutable_view(*store);
  ASSERT_TRUE(view->set(Cell{k2, "2", 0}).ok());  // staged, merged in
  // k2 is staged, so the scan must merge it into the stored keys in order.
  EXPECT_EQ(scan_keys(*view, selector), (std::vector<std::string>{k1, k2, longer}));
  // A delete with the pattern stages exactly the keys the scan delivers.
  ASSERT_TRUE(view->del(selector).ok());
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  auto rview = read_view(*store);
  // After commit only the keys the pattern passed over remain.
  EXPECT_EQ(scan_keys(*rview, PrefixSelector("8m")), (std::vector<std::string>{between, shorter, outside}));
}

// A single-cell selector matches the exact key only: 8mK+ extends it and is not delivered, while
// an expired key or a missing one gives nothing.
TEST_P(StoreConformance, SingleCellSelectorDeliversAtMostOneCell) {
  auto store = make_store();
  put(*store, {Cell{"8mK", "k", 0}, Cell{"8mK+", "longer", 0}, Cell{"8mJ", "j", 0}, Cell{"8mX", "gone", 1}});
  auto view = read_view(*store);
  EXPECT_EQ(scan_cells(*view, SingleCellSelector("8mK")), (std::vector<Cell>{Cell{"8mK", "k", 0}}));
  EXPECT_TRUE(scan_keys(*view, SingleCellSelector("8mX")).empty());
  EXPECT_TRUE(scan_keys(*view, SingleCellSelector("8mZ")).empty());
}

// Depends on the factory. Stores that refuse an empty prefix fail both scan and delete with
// FailedPrecondition and leave the data as it was. The others treat it as covering every key,
// including 'Z'.
TEST_P(StoreConformance, EmptyPrefix) {
  auto store = make_store();
  put(*store, {Cell{"8mA", "a", 0}, Cell{"Z", "z", 0}});
  auto view = mutable_view(*store);
  RecordingConsumer consumer;
  auto scanned = view->scan(PrefixSelector(""), consumer);
  auto deleted = view->del(PrefixSelector(""));
  if (GetParam().refuses_empty_prefix) {
    const HvError refusal(Code::FailedPrecondition, "empty prefix not supported");
    ASSERT_FALSE(scanned.ok());
    EXPECT_EQ(scanned.error(), refusal);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), refusal);
    EXPECT_TRUE(view->key_exists("8mA").value());
  } else {
    ASSERT_TRUE(scanned.ok());
    EXPECT_EQ(consumer.keys(), (std::vector<std::string>{"8mA", "Z"}));
    ASSERT_TRUE(deleted.ok());
    EXPECT_FALSE(view->key_exists("8mA").value());
    EXPECT_FALSE(view->key_exists("Z").value());
  }
}

// ---- errors pass through ---------------------------------------------------------------------

TEST_P(StoreConformance, ConsumerErrorsEndTheScanUnchanged) {
  auto store = make_store();
  put(*store, {Cell{"8mA", "a", 0}, Cell{"8mC", "c", 0}, Cell{"8mE", "e", 0}});
  auto view = mutable_view(*store);
  ASSERT_TRUE(view->set(Cell{"8mB", "b", 0}).ok());
  for (size_t n = 1; n <= 4; ++n) {
    // The code alternates, Aborted for odd n and DataLoss for even n, so a store that replaced the
    // code with one of its own would be caught.
    const HvError error(n % 2 ? Code::Aborted : Code::DataLoss, "stop at " + std::to_string(n));
    RecordingConsumer consumer;
    consumer.fail_at(n, error);
    auto st = view->scan(PrefixSelector("8m"), consumer);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), error);
    EXPECT_EQ(consumer.cells().size(), n);
  }
  // The view stays usable.
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8m")), (std::vector<std::string>{"8mA", "8mB", "8mC", "8mE"}));
}

// ---- the index -------------------------------------------------------------------------------

// Packed offsets of a vector of the model whose segment s has offset (s * step + 3) mod 2^b.
std::vector<uint8_t> offsets_of(Model model, uint32_t step) {
  std::vector<uint8_t> packed(hv::offsets_total_byte(model));
  for (uint64_t s = 0; s < hv::cardinality(model); s += 4) {
    // o(i) can exceed 2^b - 1 as s grows; the expectation in ImpressionStagesOnePostingPerSegment
    // compares against the value masked with segment_mask.
    auto o = [&](uint64_t i) { return static_cast<uint32_t>((s + i) * step + 3); };
    hv::bit_ops::raw_batch_set(model, packed, s, o(0), o(1), o(2), o(3));
  }
  return packed;
}

// Covers models 1 to 3 by enum value. Impressing a vector stages one posting per segment, with an
// empty value and expiration 0. Each key holds a 32-bit slot word in bytes 2 to 5 and the item's
// short id from byte 6.
TEST_P(StoreConformance, ImpressionStagesOnePostingPerSegment) {
  for (int m = 1; m <= 3; ++m) {
    const Model model = static_cast<Model>(m);
    SCOPED_TRACE(hv::model_debug(model));
    auto store = make_store(model);
    const uint32_t b = hv::sparsity_bits(model);
    const uint64_t domain = 0x0102030405060708ull, pod = 0x1112131415161718ull;
    const auto packed = offsets_of(model, 5);
    auto view = mutable_view(*store);
    ASSERT_NE(view->index(), nullptr);
    ASSERT_TRUE(associative_index::impress_offsets(view->index(), *view, IndexKind::Id, model, packed, domain, pod).ok());
    // Bytes 2 to 9 of the item key form the short id that each posting ends with.
    const std::string short_id = ItemMemoryKey(model, domain, pod).marshal()->substr(2, 8);
    auto check = [&](SubstrateView& v) {
      // The scan prefix is the model's first key byte, taken from ItemMemoryKey::prefix_for,
      // followed by 'i'.
      auto cells = scan_cells(v, PrefixSelector(std::string{*(*ItemMemoryKey::prefix_for(model)).begin(), 'i'}));
      ASSERT_EQ(cells.size(), hv::cardinality(model));
      for (uint64_t s = 0; s < cells.size(); ++s) {
        const Cell& c = cells[s];
        ASSERT_EQ(c.key.size(), kPostingKeySize);
        EXPECT_TRUE(c.value.empty());
        EXPECT_EQ(c.expiration, 0);
        EXPECT_EQ(c.key.substr(6), short_id);
        const uint32_t word = (uint32_t(uint8_t(c.key[2])) << 24) | (uint32_t(uint8_t(c.key[3])) << 16) |
                              (uint32_t(uint8_t(c.key[4])) << 8) | uint32_t(uint8_t(c.key[5]));
        // slot = (offset masked to b bits) + s * 2^b. For example, Model64k8bit segment 1 has
        // offset 1*5+3 = 8, so its slot is 8 + 256 = 264.
        const uint32_t expected_slot = static_cast<uint32_t>(((s * 5 + 3) & hv::segment_mask(model)) + (s << b));
        ASSERT_EQ(word, expected_slot) << "segment " << s;
      }
      // `iterate` reads the postings of one slot back.
      std::vector<std::string> seen;
      const KeyCallback collect = [&](std::string_view key) {
        seen.emplace_back(key);
        return hv::Status::Ok();
      };
      // Segment 0 has offset 3 and slot 3, so slot 3 holds exactly its posting, while the semantic
      // band holds nothing there.
      ASSERT_TRUE(v.index()->iterate(v, IndexKind::Id, 3, collect).ok());
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0], cells[0].key);
      seen.clear();
      ASSERT_TRUE(v.index()->iterate(v, IndexKind::Semantic, 3, collect).ok());
      EXPECT_TRUE(seen.empty());
    };
    check(*view);  // staged postings are visible to the view's scans and to `iterate`
    ASSERT_TRUE(view->commit().ok());
    view.reset();
    auto rview = read_view(*store);
    check(*rview);
  }
}

// Three domains differ only in their top byte, and each is impressed twice. iterate must return
// each item once, in ascending key order, with byte 6 running 0x10, 0x20, 0x30.
TEST_P(StoreConformance, IterateOrdersByShortIdAndPassesCallbackErrors) {
  auto store = make_store();
  auto view = mutable_view(*store);
  AssociativeIndex* index = view->index();
  ASSERT_NE(index, nullptr);
  // Three items on slot 9 (impressed out of order), one on slot 10; each item impressed twice.
  const uint64_t domains[] = {0x3000000000000000ull, 0x1000000000000000ull, 0x2000000000000000ull};
  for (int round = 0; round < 2; ++round) {
    for (uint64_t d : domains) ASSERT_TRUE(index->impress(*view, IndexKind::Semantic, 9, d, 0).ok());
  }
  ASSERT_TRUE(index->impress(*view, IndexKind::Semantic, 10, domains[0], 0).ok());
  ASSERT_TRUE(view->commit().ok());
  view.reset();
  auto rview = read_view(*store);
  std::vector<std::string> seen;
  KeyCallback collect = [&](std::string_view key) {
    seen.emplace_back(key);
    return hv::Status::Ok();
  };
  ASSERT_TRUE(rview->index()->iterate(*rview, IndexKind::Semantic, 9, collect).ok());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(uint8_t(seen[0][6]), 0x10);
  EXPECT_EQ(uint8_t(seen[2][6]), 0x30);
  seen.clear();
  // An empty slot, and then an empty slot list, visit nothing.
  ASSERT_TRUE(rview->index()->iterate(*rview, IndexKind::Semantic, 11, collect).ok());
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(rview->index()->iterate_slots(*rview, IndexKind::Semantic, {}, collect).ok());
  EXPECT_TRUE(seen.empty());

  // The callback's first error ends `iterate_slots`; later slots are not visited.
  const HvError stop(Code::Aborted, "enough");
  // Slot 10 comes first. Its single posting reaches the callback, which fails, so slot 9 is never
  // read and seen holds one key.
  const uint32_t slots[] = {10, 9};
  KeyCallback fail_first = [&](std::string_view key) -> hv::Status {
    seen.emplace_back(key);
    return stop;
  };
  auto st = rview->index()->iterate_slots(*rview, IndexKind::Semantic, slots, fail_first);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), stop);
  EXPECT_EQ(seen.size(), 1u);
  // A slot too wide for the store's model fails in the key builder before anything is read.
  st = rview->index()->iterate(*rview, IndexKind::Id, 65536, collect);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "IndexCompactEntryKey slot 65536 exceeds 16-bit max for Model64k8bit");
}

// The store's own counting path answers what the common path (reading every key through
// `iterate`) answers, whatever lies under the posting prefixes: compact or cached postings, cells
// that only look like postings, staged writes and deletes, expired postings, short keys.
TEST_P(StoreConformance, CountingItemsAgreesWithReadingEveryPostingKey) {
  auto store = make_store();
  const uint64_t a = 0xA000000000000000ull, b = 0xB000000000000000ull, c = 0xC000000000000000ull;
  const uint64_t d = 0xD000000000000000ull, e = 0xE000000000000000ull;
  // Posting key with pod 0 for a band, slot and domain. The Result is dereferenced unchecked, so
  // the arguments must be valid.
  auto key = [](IndexKind band, uint32_t slot, uint64_t domain) {
    std::string k;
    (void)IndexCompactEntryKey::make(Model::Model64k8bit, band, 0, slot, domain, 0)->marshal_to(k);
    return k;
  };
  {
    auto view = mutable_view(*store);
    AssociativeIndex* index = view->index();
    // Id postings: A on slots 1, 2 and 3, B on 2 and 3, C on 3. E goes on slot 3 of the semantic
    // band, which Id counts never see.
    for (uint32_t slot : {1u, 2u, 3u}) ASSERT_TRUE(index->impress(*view, IndexKind::Id, slot, a, 0).ok());
    for (uint32_t slot : {2u, 3u}) ASSERT_TRUE(index->impress(*view, IndexKind::Id, slot, b, 0).ok());
    ASSERT_TRUE(index->impress(*view, IndexKind::Id, 3, c, 0).ok());
    ASSERT_TRUE(index->impress(*view, IndexKind::Semantic, 3, e, 0).ok());  // the other band
    // A posting-shaped cell with a value, one that has expired, a short key and a 12-byte key.
    ASSERT_TRUE(view->set(Cell{key(IndexKind::Id, 2, d), "x", 0}).ok());
    ASSERT_TRUE(view->set(Cell{key(IndexKind::Id, 1, e), "", 1}).ok());
    // A 9-byte key under the slot-3 prefix is too short to name an item and does not count.
    ASSERT_TRUE(view->set(Cell{key(IndexKind::Id, 3, 0).substr(0, 9), "", 0}).ok());
    ASSERT_TRUE(view->set(Cell{key(IndexKind::Id, 3, 0).substr(0, 10) + "\x01\x02", "", 0}).ok());
    ASSERT_TRUE(view->commit().ok());
  }
  // Slot 3 is listed twice, so each of its postings counts twice; slot 4 starts empty.
  const uint32_t slots[] = {1, 2, 3, 3, 4};
  auto sorted = [](std::vector<ItemCount> v) {
    std::sort(v.begin(), v.end(), [](const ItemCount& x, const ItemCount& y) { return x.item_id < y.item_id; });
    return v;
  };
  // Runs the store's count_items and the base AssociativeIndex implementation and requires both to
  // equal the expected list. Sorting on item_id makes order irrelevant.
  auto check = [&](SubstrateView& v, uint32_t floor, std::vector<ItemCount> expected) {
    auto fast = v.index()->count_items(v, IndexKind::Id, slots, floor);
    // The qualified name skips virtual dispatch and runs the base implementation, which reads
    // every key through iterate.
    auto common = v.index()->AssociativeIndex::count_items(v, IndexKind::Id, slots, floor);
    ASSERT_TRUE(fast.ok()) << fast.error().to_string();
    ASSERT_TRUE(common.ok());
    EXPECT_EQ(sorted(*fast), sorted(*common));
    EXPECT_EQ(sorted(*fast), sorted(expected));
  };
  // Item id for a domain, read from a slot-1 key; the expected counts add up postings on several
  // slots under this one id.
  auto id = [&](uint64_t domain) { return posting_item_id(key(IndexKind::Id, 1, domain)); };
  // The 12-byte key counts for the item named by its last 8 bytes: A's slot-3 posting counts
  // twice, and so does this key.
  const uint64_t odd = posting_item_id(key(IndexKind::Id, 3, 0).substr(0, 10) + "\x01\x02");
  {
    auto view = read_view(*store);
    // Worked counts: A 1+1+2 = 4, B 1+2 = 3, C 2, D 1, and the 12-byte key 2. E's expired posting
    // is left out.
    check(*view, 0, {{id(a), 4}, {id(b), 3}, {id(c), 2}, {id(d), 1}, {odd, 2}});
    // A floor of 3 keeps only items counted at least three times.
    check(*view, 3, {{id(a), 4}, {id(b), 3}});
    check(*view, 65536, {});
    // A slot outside the 16-bit range fails the whole count with the key builder's message.
    auto wide = view->index()->count_items(*view, IndexKind::Id, std::vector<uint32_t>{1, 65536}, 0);
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error().message, "IndexCompactEntryKey slot 65536 exceeds 16-bit max for Model64k8bit");
  }
  // Staged changes are counted as the mutable view sees them.
  auto view = mutable_view(*store);
  ASSERT_TRUE(view->index()->impress(*view, IndexKind::Id, 4, e, 0).ok());
  ASSERT_TRUE(view->del(SingleCellSelector(key(IndexKind::Id, 3, a))).ok());
  // E is now staged on slot 4 and A's slot-3 posting is deleted, so A drops to 1+1 = 2 and E gains
  // 1. Floor 2 drops D and E, and floor 1 keeps them.
  check(*view, 2, {{id(a), 2}, {id(b), 3}, {id(c), 2}, {odd, 2}});
  check(*view, 1, {{id(a), 2}, {id(b), 3}, {id(c), 2}, {id(d), 1}, {id(e), 1}, {odd, 2}});
}

// For Model1m10bit, segment s goes to slot offset + s*1024, which first passes 65535 at s = 64:
// 65536 + ((64*7+3) & 1023) = 65536 + 451.
TEST_P(StoreConformance, ImpressingAWiderModelFailsAtTheFirstSlotThatDoesNotFit) {
  auto store = make_store(Model::Model64k8bit);
  auto view = mutable_view(*store);
  const auto packed = offsets_of(Model::Model1m10bit, 7);
  auto st = associative_index::impress_offsets(view->index(), *view, IndexKind::Id, Model::Model1m10bit, packed, 1, 2);
  ASSERT_FALSE(st.ok());
  const uint32_t slot = 65536 + ((64 * 7 + 3) & 1023);
  EXPECT_EQ(st.error().message,
            "IndexCompactEntryKey slot " + std::to_string(slot) + " exceeds 16-bit max for Model64k8bit");
  // Segments 0 to 63 stay staged.
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8i")).size(), 64u);
  // With a null index, impress_offsets returns Ok.
  EXPECT_TRUE(associative_index::impress_offsets(nullptr, *view, IndexKind::Id, Model::Model1m10bit, packed, 1, 2).ok());
}

// ---- impressing hypervectors -------------------------------------------------------------------

uint32_t slot_word(const std::string& key) {
  // Bytes 2 to 5 of a posting key, read as a big-endian 32-bit slot.
  return (uint32_t(uint8_t(key[2])) << 24) | (uint32_t(uint8_t(key[3])) << 16) | (uint32_t(uint8_t(key[4])) << 8) |
         uint32_t(uint8_t(key[5]));
}

// For each of the 256 segments of the indexed vector, impress_index stages a posting at slot
// offset(s) + 256*s with the item's short id. Here the vector is the item's own core.
TEST_P(StoreConformance, ImpressIndexWritesTheOnBitsOfAVectorUnderTheIdentity) {
  auto store = make_store(Model::Model64k8bit);
  const hv::Sparkle id = hv::Sparkle::make(Model::Model64k8bit, hv::Domain::from_name("animals"), hv::Pod::from_word("cat"));
  const hv::HvCore core = id.core();
  auto view = mutable_view(*store);
  ASSERT_TRUE(associative_index::impress_index(view->index(), *view, IndexKind::Id, hv::HyperBinaryKind(id), id).ok());
  auto cells = scan_cells(*view, PrefixSelector("8i"));
  ASSERT_EQ(cells.size(), 256u);
  const std::string short_id = ItemMemoryKey(Model::Model64k8bit, id.domain().id, id.pod().seed).marshal()->substr(2, 8);
  for (uint32_t s = 0; s < 256; ++s) {
    EXPECT_TRUE(cells[s].value.empty());
    EXPECT_EQ(cells[s].key.substr(6), short_id);
    EXPECT_EQ(slot_word(cells[s].key), hv::bit_ops::get_offset(Model::Model64k8bit, core.offsets().bytes(), s) + 256 * s);
  }
  // A second identity with the same high words rewrites the same cells.
  const hv::Sparkle twin = hv::Sparkle::from_seed(Model::Model64k8bit, hv::Domain::from_id(id.domain().id & ~0xFFFFFFFFull),
                                                  id.pod().seed & ~0xFFFFFFFFull);
  ASSERT_TRUE(associative_index::impress_index(view->index(), *view, IndexKind::Id, hv::HyperBinaryKind(id), twin).ok());
  EXPECT_EQ(scan_cells(*view, PrefixSelector("8i")), cells);
  // The code goes to the semantic band; without an index nothing is staged.
  ASSERT_TRUE(associative_index::impress_index(view->index(), *view, IndexKind::Semantic, hv::HyperBinaryKind(twin), id).ok());
  // The semantic band's postings for this model lie under '8I'.
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8I")).size(), 256u);
  ASSERT_TRUE(associative_index::impress_index(nullptr, *view, IndexKind::Semantic, hv::HyperBinaryKind(id), twin).ok());
  // The call with a null index added nothing, leaving 256 postings in each band.
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8i")).size() + scan_keys(*view, PrefixSelector("8I")).size(), 512u);
  // The identity vector puts every posting at offset 0.
  const hv::SparseSegmented identity = hv::SparseSegmented::identity(Model::Model16m12bit);
  auto wide = make_store(Model::Model16m12bit);
  auto wview = mutable_view(*wide);
  // Model16m12bit has 4096 segments and the identity's offsets are all 0, so segment s lands on
  // slot s << 12 and the last on 4095 << 12.
  ASSERT_TRUE(associative_index::impress_index(wview->index(), *wview, IndexKind::Id, identity, id).ok());
  auto postings = scan_keys(*wview, PrefixSelector("Ci"));
  ASSERT_EQ(postings.size(), 4096u);
  EXPECT_EQ(slot_word(postings[4095]), 4095u << 12);
}

// The same overflow, reached through impress_index: segment 64 is the first whose slot passes
// 65535, and the 64 postings before it stay staged.
TEST_P(StoreConformance, ImpressingAModel2VectorIntoAModel1StoreFailsAtSegment64) {
  auto store = make_store(Model::Model64k8bit);
  const hv::Sparkle code = hv::Sparkle::make(Model::Model1m10bit, hv::Domain::from_name("d"), hv::Pod::from_word("w"));
  const uint32_t slot = 65536 + hv::bit_ops::get_offset(Model::Model1m10bit, code.core().offsets().bytes(), 64);
  auto view = mutable_view(*store);
  auto st = associative_index::impress_index(view->index(), *view, IndexKind::Semantic, hv::HyperBinaryKind(code), code);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message,
            "IndexCompactEntryKey slot " + std::to_string(slot) + " exceeds 16-bit max for Model64k8bit");
  EXPECT_EQ(scan_keys(*view, PrefixSelector("8I")).size(), 64u);
}

// ---- the generator state ---------------------------------------------------------------------

TEST_P(StoreConformance, ReseedGivesTheDrawsOfAFreshGenerator) {
  // After one draw, reseed must replace the seed but keep the model and hint. The next draws must
  // equal those of a new SparseOperation with the new seed, not continue the old sequence.
  auto store = make_store(Model::Model1m10bit);
  EXPECT_EQ(store->so().model(), Model::Model1m10bit);
  store->so().uint64();
  store->reseed(0x1234, 0x5678);
  EXPECT_EQ(store->so().seed().domain.id, 0x1234u);
  EXPECT_EQ(store->so().seed().pod.seed, 0x5678u);
  EXPECT_EQ(store->so().model(), Model::Model1m10bit);
  hv::SparseOperation fresh(Model::Model1m10bit, store->so().rng_hint(), 0x1234, 0x5678);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store->so().uint64(), fresh.uint64());
}

// ---- chunks through views --------------------------------------------------------------------

std::string encoded_chunk(const Chunk& chunk) { return proto::encode(chunk.to_proto()); }

std::string item_key_of(const hv::Sparkle& id) {
  // The key a chunk for the item is stored under.
  return *ItemMemoryKey(id.model(), id.domain().id, id.pod().seed).marshal();
}

// Stores a valid chunk for cat, an expired one for old and three bytes that do not decode for
// junk. Missing and expired items then give NotFound, and junk gives FailedPrecondition with a
// 'proto decode: ' prefix.
TEST_P(StoreConformance, ChunksAreReadBackThroughTheHelpers) {
  auto store = make_store(Model::Model64k8bit);
  const hv::Sparkle cat = hv::Sparkle::make(Model::Model64k8bit, hv::Domain::from_name("animals"), hv::Pod::from_word("cat"));
  const hv::Sparkle dog = hv::Sparkle::make(Model::Model64k8bit, hv::Domain::from_name("animals"), hv::Pod::from_word("dog"));
  const hv::Sparkle old = hv::Sparkle::make(Model::Model64k8bit, hv::Domain::from_name("animals"), hv::Pod::from_word("old"));
  const hv::Sparkle junk = hv::Sparkle::make(Model::Model64k8bit, hv::Domain::from_name("animals"), hv::Pod::from_word("junk"));
  const Chunk cat_chunk = Chunk{hv::HyperBinaryKind(cat)}.with_note("meow");
  put(*store, {Cell{item_key_of(cat), encoded_chunk(cat_chunk), 0},
               Cell{item_key_of(old), encoded_chunk(Chunk{hv::HyperBinaryKind(old)}), 1},
               Cell{item_key_of(junk), bytes({0xFF, 0xFF, 0xFF}), 0}});
  auto view = mutable_view(*store);
  EXPECT_TRUE(helpers::item_exists(*view, cat.domain(), cat.pod()).value());
  EXPECT_FALSE(helpers::item_exists(*view, dog.domain(), dog.pod()).value());
  EXPECT_FALSE(helpers::item_exists(*view, old.domain(), old.pod()).value());  // expired
  auto got = helpers::chunk_if_exists(*view, cat);
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  EXPECT_EQ(got->note, "meow");
  EXPECT_EQ(got->to_proto(), cat_chunk.to_proto());
  for (const hv::Sparkle* absent : {&dog, &old}) {
    auto missing = helpers::chunk_if_item_exists(*view, absent->domain().id, absent->pod().seed);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), HvError(Code::NotFound, "item not found"));
  }
  auto bad = helpers::chunk_if_exists(*view, junk);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, Code::FailedPrecondition);
  EXPECT_TRUE(bad.error().message.starts_with("proto decode: ")) << bad.error().message;
  // Staged chunks are seen by the view; a staged delete hides a stored one.
  ASSERT_TRUE(view->set(Cell{item_key_of(dog), encoded_chunk(Chunk{hv::HyperBinaryKind(dog)}.with_note("woof")), 0}).ok());
  ASSERT_TRUE(view->del(SingleCellSelector(item_key_of(cat))).ok());
  auto staged = helpers::chunk_if_exists(*view, dog);
  ASSERT_TRUE(staged.ok());
  EXPECT_EQ(staged->note, "woof");
  EXPECT_FALSE(helpers::chunk_if_exists(*view, cat).ok());
  EXPECT_FALSE(helpers::item_exists(*view, cat.domain(), cat.pod()).value());
}


// ---- random sequences against a plain model ----------------------------------------------------

// What a store must show: committed cells, and the staged writes and deletes of one mutable view.
struct StoreModel {
  // Maps keyed by key iterate in byte order, matching scan order, because std::string compares
  // characters as unsigned.
  std::map<std::string, Cell> committed;
  std::map<std::string, Cell> writes;
  std::set<std::string> deletes;
  // Time that expirations are judged against; the caller refreshes it before each step.
  int64_t now = 0;
  // Set for stores whose scans see only postings or only other keys, depending on whether the
  // selector's prefix looks like a posting; cells of the other kind are skipped.
  bool one_partition = false;

  static bool posting_like(std::string_view key) {
    // Keys start with '8', 'A' or 'C' followed by 'i' or 'I'. An empty or one-byte prefix is not
    // posting-like.
    return key.size() >= 2 && (key[0] == '8' || key[0] == 'A' || key[0] == 'C') && (key[1] == 'i' || key[1] == 'I');
  }

  bool live(const Cell& c) const { return !is_expired(c.expiration, now); }
  // Every live visible cell under the selector, in key order, as a scan delivers it.
  std::vector<Cell> scan(const RowColumnSelector& selector) const {
    // Staged writes override committed cells. Deleted keys and expired cells are dropped
    // afterwards, so a write staged after its key's delete stays hidden.
    std::map<std::string, Cell> visible = committed;
    for (const auto& [k, c] : writes) visible[k] = c;
    std::vector<Cell> out;
    // A single-cell selector is a direct lookup and skips the partition filter.
    if (auto single = selector.single_cell_key()) {
      auto it = visible.find(std::string(*single));
      if (it != visible.end() && !deletes.contains(it->first) && live(it->second)) out.push_back(it->second);
      return out;
    }
    for (const auto& [k, c] : visible) {
      if (one_partition && posting_like(k) != posting_like(selector.prefix())) continue;
      // Keys must not sort before the selector's start and must carry its prefix; in_range then
      // applies the selector's own test.
      if (k < selector.start() || !std::string_view(k).starts_with(selector.prefix())) continue;
      if (deletes.contains(k) || !live(c)) continue;
      if (selector.in_range(k)) out.push_back(c);
    }
    return out;
  }
  void set(Cell c) { writes[c.key] = std::move(c); }
  // Deletes are staged only for keys visible and live now. A key first written later is not
  // hidden, and expired keys are not deleted.
  void del(const RowColumnSelector& selector) {
    for (const Cell& c : scan(selector)) deletes.insert(c.key);
  }
  // Writes are applied before deleted keys are erased, so a key both written and deleted ends
  // absent.
  void commit() {
    for (auto& [k, c] : writes) committed[k] = c;
    for (const std::string& k : deletes) committed.erase(k);
    writes.clear();
    deletes.clear();
  }
};

TEST_P(StoreConformance, RandomSequencesMatchAPlainModel) {
  // RSEED in the environment, read as decimal, replaces the fixed seed so a run can be reproduced
  // or varied.
  const uint64_t seed = getenv("RSEED") ? std::strtoull(getenv("RSEED"), nullptr, 10) : 20261214;
  std::mt19937_64 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // The tails include the empty string and bytes on both sides of 0x80, so random keys exercise
  // byte order and keys that are prefixes of others.
  const std::string tails[] = {"", bytes({0x00}), bytes({0x01}), bytes({0x7F}), bytes({0x80}), bytes({0xFF}),
                               bytes({0x00, 0x00}), bytes({0x80, 0x01}), bytes({0xFF, 0xFF}), "ab"};
  // Item-like keys, raw keys, and postings under two slots (14-byte keys with empty values).
  auto random_key = [&]() -> std::string {
    // Three kinds, equally likely: '8m' with up to two tails, '8' with one tail, or a posting key
    // on slot 40 or 41 with one of six domains and three pods.
    switch (pick(3)) {
      case 0: return "8m" + tails[pick(10)] + tails[pick(10)];
      case 1: return "8" + tails[pick(10)];
      default: {
        std::string key;
        (void)IndexCompactEntryKey::make(Model::Model64k8bit, IndexKind::Id, 0, 40 + pick(2), uint64_t(pick(6)) << 56,
                                         uint64_t(pick(3)) << 40)
            ->marshal_to(key);
        return key;
      }
    }
  };
  auto random_selector = [&]() -> std::unique_ptr<RowColumnSelector> {
    switch (pick(4)) {
      case 0: return std::make_unique<SingleCellSelector>(random_key());
      case 1: return std::make_unique<PrefixSelector>("8m" + tails[pick(10)]);
      // The first 6 or 7 bytes of a random key; a shorter key is used whole.
      case 2: return std::make_unique<PrefixSelector>(random_key().substr(0, 6 + pick(2)));
      default: return std::make_unique<PatternSelector>("8m" + bytes({0x00}) + tails[pick(10)], "8m");
    }
  };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto store = make_store();
    StoreModel model;
    model.one_partition = GetParam().scans_one_partition;
    auto view = mutable_view(*store);
    // Each step is a write 40% of the time, a delete 20%, a commit 10% (a third of which are
    // checked through a new read view), and otherwise a read compared with the model.
    for (int step = 0; step < 300; ++step) {
      model.now = now_micros();
      const size_t what = pick(10);
      if (what < 4) {
        // 0 appears twice to favour cells that never expire; -2 checks that a negative value is
        // kept.
        const int64_t expirations[] = {0, 0, 1, model.now + 3600 * kSecond, -2};
        const std::string key = random_key();
        // A posting-sized key with 'i' second usually gets an empty value, as the index writes
        // them, and one time in four a value.
        const bool posting = key.size() == kPostingKeySize && key[1] == 'i';
        Cell cell{key, posting && pick(4) != 0 ? std::string() : "v" + std::to_string(step), expirations[pick(5)]};
        ASSERT_TRUE(view->set(cell).ok());
        model.set(std::move(cell));
      } else if (what < 6) {
        auto selector = random_selector();
        ASSERT_TRUE(view->del(*selector).ok());
        model.del(*selector);
      } else if (what < 7) {
        ASSERT_TRUE(view->commit().ok());
        model.commit();
        if (pick(3) == 0) {  // a fresh view sees exactly what was committed
          view.reset();
          auto reader = read_view(*store);
          auto all = scan_cells(*reader, PrefixSelector("8"));
          // Compares everything under '8'.
          ASSERT_EQ(all, model.scan(PrefixSelector("8"))) << "step " << step;
          reader.reset();
          // A new mutable view; the model has nothing staged after the commit.
          view = mutable_view(*store);
        }
      } else {
        auto selector = random_selector();
        // Read step: a random selector's scan, then key_exists and get of a random key, all
        // checked against the model.
        ASSERT_EQ(scan_cells(*view, *selector), model.scan(*selector)) << "step " << step;
        const std::string key = random_key();
        auto expected = model.scan(SingleCellSelector(key));
        ASSERT_EQ(view->key_exists(key).value(), !expected.empty()) << "step " << step;
        ASSERT_EQ(value_of(*view, key), expected.empty() ? std::nullopt : std::optional(expected[0].value));
      }
    }
  }
}

// Postings staged in batches through the index, beside raw cells of the same keys (bare, with a
// value, with an expiration), cells of other lengths under posting prefixes, item-like cells,
// deletes before and after writes, commits and dropped views, checked against the plain model
// with scans, single-key reads and item counts, in the mutable view and in fresh read views.
TEST_P(StoreConformance, RandomPostingBatchesMatchAPlainModel) {
  // The same RSEED override, with its own default seed.
  const uint64_t seed = getenv("RSEED") ? std::strtoull(getenv("RSEED"), nullptr, 10) : 20261215;
  std::mt19937_64 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (const Model m : {Model::Model64k8bit, Model::Model1m10bit}) {
    // The model's first key letter, used to build item keys and prefixes.
    const std::string letter(1, *model_letter(m));
    // The slots include 0 and the largest slot for the model, 2^slot_bits - 1.
    const uint32_t slots[] = {0, 7, 300, (uint32_t{1} << slot_bits(m)) - 1};
    const uint64_t domains[] = {1ull << 48, 5ull << 32, 0xFFFFull << 48, 9, 3ull << 40};
    const uint64_t pods[] = {0, 2ull << 48, 7ull << 32};
    struct Posting {
      IndexKind band;
      uint32_t slot;
      uint64_t domain, pod;
    };
    auto random_posting = [&]() {
      return Posting{pick(3) == 0 ? IndexKind::Semantic : IndexKind::Id, slots[pick(4)], domains[pick(5)], pods[pick(3)]};
    };
    auto key_of = [&](const Posting& p) {
      std::string key;
      (void)IndexCompactEntryKey::make(m, p.band, 0, p.slot, p.domain, p.pod)->marshal_to(key);
      return key;
    };
    auto random_prefix = [&]() -> std::string {
      switch (pick(4)) {
        // Prefix kinds: a full posting prefix, a posting key cut to 2 to 13 bytes, the item prefix
        // (letter then 'm'), or the bare letter.
        case 0: return key_of(random_posting()).substr(0, kPostingPrefixSize);
        case 1: return key_of(random_posting()).substr(0, 2 + pick(12));
        case 2: return letter + "m";
        default: return letter;
      }
    };
    auto random_selector = [&]() -> std::unique_ptr<RowColumnSelector> {
      switch (pick(3)) {
        case 0: return std::make_unique<SingleCellSelector>(key_of(random_posting()));
        default: return std::make_unique<PrefixSelector>(random_prefix());
      }
    };
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("model " + std::to_string(int(m)) + " round " + std::to_string(round));
      auto store = make_store(m);
      StoreModel model;
      model.one_partition = GetParam().scans_one_partition;
      auto view = mutable_view(*store);
      // Checks one random scan, one key's existence and value, and item counts over a few slots,
      // all against the model.
      auto reads_agree = [&](SubstrateView& v, const std::string& where) {
        auto selector = random_selector();
        ASSERT_EQ(scan_cells(v, *selector), model.scan(*selector)) << where;
        const std::string key = pick(2) == 0 ? key_of(random_posting()) : random_prefix();
        auto expected = model.scan(SingleCellSelector(key));
        ASSERT_EQ(v.key_exists(key).value(), !expected.empty()) << where;
        ASSERT_EQ(value_of(v, key), expected.empty() ? std::nullopt : std::optional(expected[0].value)) << where;
        // Item counts over a few slots (one may come twice) agree with the postings the model holds.
        const IndexKind band = pick(2) == 0 ? IndexKind::Id : IndexKind::Semantic;
        std::vector<uint32_t> chosen;
        // One to four slots drawn with repetition, so a slot may be counted twice.
        for (size_t i = 0, n = 1 + pick(4); i < n; ++i) chosen.push_back(slots[pick(4)]);
        const uint32_t floor = static_cast<uint32_t>(pick(3));
        std::map<uint64_t, uint32_t> counts;
        for (uint32_t slot : chosen) {
          // Expected counts come from the model's live cells under each slot's prefix.
          // posting_key_item names the item, or nothing for a key that does not name one.
          for (const Cell& c : model.scan(PrefixSelector(*posting_prefix(m, band, 0, slot)))) {
            if (auto item = posting_key_item(c.key)) ++counts[*item];
          }
        }
        std::vector<std::pair<uint64_t, uint32_t>> expected_counts, got_counts;
        for (const auto& [item, count] : counts) {
          // A floor of 0 acts like 1: only items seen at least once are listed.
          if (count >= std::max<uint32_t>(floor, 1)) expected_counts.emplace_back(item, count);
        }
        auto got = v.index()->count_items(v, band, chosen, floor);
        ASSERT_TRUE(got.ok()) << where;
        for (const ItemCount& c : *got) got_counts.emplace_back(c.item_id, c.count);
        // Results are sorted here; expected_counts come from a std::map and are already in item
        // order.
        std::sort(got_counts.begin(), got_counts.end());
        ASSERT_EQ(got_counts, expected_counts) << where;
      };
      for (int step = 0; step < 400; ++step) {
        const std::string where = "step " + std::to_string(step);
        model.now = now_micros();
        // Out of 20: batches 8, raw cells 3, deletes 3, commit 1, drop or commit then read view 1,
        // reads in this view 4.
        const size_t what = pick(20);
        if (what < 8) {  // a batch of postings through the index, as writers stage them
          for (size_t i = 0, n = 1 + pick(6); i < n; ++i) {
            const Posting p = random_posting();
            ASSERT_TRUE(view->index()->impress(*view, p.band, p.slot, p.domain, p.pod).ok());
            // Each impress is mirrored in the model as a bare posting cell: empty value,
            // expiration 0.
            model.set(Cell{key_of(p), "", 0});
          }
        } else if (what < 11) {  // a raw cell: a posting key bare or not, another length, an item
          const int64_t expirations[] = {0, 0, 1, model.now + 3600 * kSecond};
          std::string key = key_of(random_posting());
          switch (pick(4)) {
            // Case 0 resizes the key to the prefix size plus 0 to 11 bytes, giving keys shorter
            // and longer than a posting, with zero bytes padding the longer ones. Case 1 moves the
            // posting's tail under the item prefix.
            case 0: key.resize(kPostingPrefixSize + pick(12)); break;
            case 1: key = letter + "m" + key.substr(2); break;
            default: break;
          }
          Cell cell{key, pick(2) == 0 ? std::string() : "v" + std::to_string(step), expirations[pick(4)]};
          ASSERT_TRUE(view->set(cell).ok());
          model.set(std::move(cell));
        } else if (what < 14) {
          auto selector = random_selector();
          ASSERT_TRUE(view->del(*selector).ok());
          model.del(*selector);
        } else if (what < 15) {
          ASSERT_TRUE(view->commit().ok());
          model.commit();
        } else if (what < 16) {  // dropped without commit, or committed, then read in a read view
          if (pick(2) == 0) {
            ASSERT_TRUE(view->commit().ok());
            model.commit();
          }
          // Dropping the view discards its staged work in the store, so the model clears its
          // staged writes and deletes to match.
          view.reset();
          model.writes.clear();
          model.deletes.clear();
          auto reader = read_view(*store);
          // A new read view must show exactly the committed cells under the model's letter.
          ASSERT_EQ(scan_cells(*reader, PrefixSelector(letter)), model.scan(PrefixSelector(letter))) << where;
          reads_agree(*reader, where);
          reader.reset();
          view = mutable_view(*store);
        } else {
          reads_agree(*view, where);
        }
        // An ASSERT inside reads_agree only leaves the lambda, so the test stops here once one has
        // failed.
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace morvenal::memory::testing
