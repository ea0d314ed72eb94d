/*
 * Tests the in-memory substrate: creation by model, read and mutable views and the lock rules
 * between them, views that cross threads or outlive their store, disconnect, the index's posting
 * lists, and the clock's expiry and session helpers. It also runs the shared StoreConformance
 * suite against the in-memory factory. Most tests build a store with new_store, write cells
 * through a mutable view and commit them. They then read the cells back through a fresh view, so
 * each check sees only committed state.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "memory/clock.h"
#include "memory/in_memory_substrate.h"
#include "memory/index_compact_entry_key.h"
#include "store_factories.h"

namespace morvenal::memory::testing {
namespace {

using hv::Code;
using hv::HvError;
using hv::Model;

// Runs every StoreConformance test against a store from in_memory_store_factory, naming each
// instance with store_factory_name.
INSTANTIATE_TEST_SUITE_P(InMemory, StoreConformance, ::testing::Values(in_memory_store_factory()), store_factory_name);

// Creates a store for the model with the arguments 1 and 2; on failure the EXPECT records the
// error and nullptr is returned.
std::unique_ptr<InMemorySubstrate> new_store(Model model = Model::Model64k8bit) {
  auto store = InMemorySubstrate::create(model, 1, 2);
  EXPECT_TRUE(store.ok());
  return store.ok() ? std::move(*store) : nullptr;
}

TEST(InMemoryStore, CreationNeedsAModelWithKeys) {
  // Models 1 to 3 are accepted, and the refused models below fail with FailedPrecondition and a
  // message that names the model.
  for (int m = 1; m <= 3; ++m) EXPECT_TRUE(InMemorySubstrate::create(static_cast<Model>(m), 0, 0).ok());
  const std::pair<Model, const char*> refused[] = {
      {Model::Unknown, "index does not support model Unknown"},
      {Model::Model256m14bit, "index does not support model Model256m14bit"},
      {Model::Model4g16bit, "index does not support model Model4g16bit"},
  };
  for (auto [model, text] : refused) {
    auto store = InMemorySubstrate::create(model, 0, 0);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error(), HvError(Code::FailedPrecondition, text));
  }
}

TEST(InMemoryStore, ReadViewHasNoSessionAndSharesTheIndex) {
  auto store = new_store(Model::Model16m12bit);
  // The read view is given 30 yet reports no session, and it shares the store's index pointer.
  auto view = store->new_view(30);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ((*view)->session(), std::nullopt);
  EXPECT_EQ((*view)->model(), Model::Model16m12bit);
  EXPECT_EQ((*view)->index(), store->index());
  EXPECT_EQ(store->index_arc().get(), store->index());
  // The index has a zero ttl, and closing it succeeds.
  EXPECT_EQ(store->index()->ttl(), std::chrono::nanoseconds::zero());
  EXPECT_TRUE(store->index()->close().ok());
}

// Every (open views, request) pair: granted or refused at once, and a refusal changes nothing.
TEST(InMemoryStore, LockTable) {
  enum class Request { Read, Mutable, Disconnect };
  struct Case {
    int readers;
    bool writer;
    Request request;
    const char* refusal;  // nullptr: granted
  };
  const char* by_view = "in-memory store is held by an open view";
  const char* by_writer = "in-memory store is held by an open mutable view";
  // The table spells out the rules: any number of readers may coexist; a mutable view or a
  // disconnect is refused while any view is open (by_view); a read is refused only while a mutable
  // view is open (by_writer).
  const Case cases[] = {
      {0, false, Request::Read, nullptr},      {0, false, Request::Mutable, nullptr},
      {0, false, Request::Disconnect, nullptr}, {1, false, Request::Read, nullptr},
      {1, false, Request::Mutable, by_view},   {1, false, Request::Disconnect, by_view},
      {2, false, Request::Read, nullptr},      {2, false, Request::Mutable, by_view},
      {2, false, Request::Disconnect, by_view}, {0, true, Request::Read, by_writer},
      {0, true, Request::Mutable, by_view},    {0, true, Request::Disconnect, by_view},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.readers) + " readers, writer " + std::to_string(c.writer) + ", request " +
                 std::to_string(static_cast<int>(c.request)));
    // Each case gets a fresh store with one committed cell, so the final check can tell whether a
    // disconnect cleared it.
    auto store = new_store();
    {
      auto fill = store->new_mutable_view(std::nullopt);
      ASSERT_TRUE(fill.ok());
      ASSERT_TRUE((*fill)->set(Cell{"8mK", "v", 0}).ok());
      ASSERT_TRUE((*fill)->commit().ok());
    }
    std::vector<std::unique_ptr<SubstrateView>> open;
    for (int i = 0; i < c.readers; ++i) {
      auto v = store->new_view(std::nullopt);  // several read views on one thread
      ASSERT_TRUE(v.ok());
      open.push_back(std::move(*v));
    }
    std::unique_ptr<SubstrateMutableView> writer;
    if (c.writer) {
      auto v = store->new_mutable_view(std::nullopt);
      ASSERT_TRUE(v.ok());
      writer = std::move(*v);
    }
    // Each request is reduced to a Status, so granted and refused outcomes are checked the same
    // way.
    hv::Status result;
    switch (c.request) {
      case Request::Read: {
        auto v = store->new_view(std::nullopt);
        result = v.ok() ? hv::Status() : hv::Status(v.error());
        break;
      }
      case Request::Mutable: {
        auto v = store->new_mutable_view(std::nullopt);
        result = v.ok() ? hv::Status() : hv::Status(v.error());
        break;
      }
      case Request::Disconnect: result = store->disconnect(); break;
    }
    if (c.refusal == nullptr) {
      EXPECT_TRUE(result.ok()) << result.error().to_string();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), HvError(Code::FailedPrecondition, c.refusal));
    }
    // The holders still work, and once they are gone every request is granted again.
    for (auto& v : open) EXPECT_TRUE(v->key_exists("8mK").value());
    if (writer) {
      EXPECT_TRUE(writer->key_exists("8mK").value());
    }
    open.clear();
    writer.reset();
    auto after = store->new_mutable_view(std::nullopt);
    ASSERT_TRUE(after.ok());
    // The cell survives unless a disconnect was granted, which removes stored items; a refused
    // disconnect leaves it in place.
    EXPECT_EQ((*after)->key_exists("8mK").value(), !(c.request == Request::Disconnect && c.refusal == nullptr));
  }
}

// Views are released on a thread other than the one that opened them, and the store must still see
// each lock freed: first the writer's, so a reader can open, then the reader's, so a writer can.
TEST(InMemoryStore, ViewDroppedOnAnotherThreadFreesTheLock) {
  auto store = new_store();
  auto writer = store->new_mutable_view(std::nullopt);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->set(Cell{"8mK", "v", 0}).ok());
  ASSERT_TRUE((*writer)->commit().ok());
  // Moving the view into the lambda makes the spawned thread the one that destroys it.
  std::thread([view = std::move(*writer)]() mutable { view.reset(); }).join();
  auto reader = store->new_view(std::nullopt);
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE((*reader)->key_exists("8mK").value());
  std::thread([view = std::move(*reader)]() mutable { view.reset(); }).join();
  EXPECT_TRUE(store->new_mutable_view(std::nullopt).ok());
}

TEST(InMemoryStore, ViewOutlivesItsStore) {
  auto store = new_store();
  auto view = store->new_mutable_view(std::nullopt);
  ASSERT_TRUE(view.ok());
  auto mview = std::move(*view);
  // The store is destroyed first; the mutable view alone must then be enough for writes, commit,
  // reads and index work.
  store.reset();
  ASSERT_TRUE(mview->set(Cell{"8mK", "v", 0}).ok());
  ASSERT_TRUE(mview->commit().ok());
  EXPECT_TRUE(mview->key_exists("8mK").value());
  ASSERT_NE(mview->index(), nullptr);
  // One posting is impressed, and iterate must then visit exactly one key.
  ASSERT_TRUE(mview->index()->impress(*mview, IndexKind::Id, 1, 2, 3).ok());
  int postings = 0;
  ASSERT_TRUE(mview->index()->iterate(*mview, IndexKind::Id, 1, [&](std::string_view) {
    ++postings;
    return hv::Status::Ok();
  }).ok());
  EXPECT_EQ(postings, 1);
}

TEST(InMemoryStore, DisconnectRemovesItemsAndPostings) {
  auto store = new_store();
  {
    auto view = store->new_mutable_view(std::nullopt);
    ASSERT_TRUE(view.ok());
    ASSERT_TRUE((*view)->set(Cell{"8m12345678", "item", 0}).ok());
    ASSERT_TRUE((*view)->set(Cell{"raw", "raw", 0}).ok());
    // The posting is written through the open view, so it is committed together with the two
    // cells.
    ASSERT_TRUE(store->index()->impress(**view, IndexKind::Id, 7, 1, 2).ok());
    ASSERT_TRUE((*view)->commit().ok());
  }
  ASSERT_TRUE(store->disconnect().ok());
  auto view = store->new_view(std::nullopt);
  ASSERT_TRUE(view.ok());
  RecordingConsumer all;
  // An empty prefix selects every key, so an empty result means no item, raw cell or posting
  // remains.
  ASSERT_TRUE((*view)->scan(PrefixSelector(""), all).ok());
  EXPECT_TRUE(all.cells().empty());
}

// A store that grows past some thousands of posting lists moves the lists of its slots from a map
// into an array; scans, counts, deletes and overwrites read the same before, across and after.
TEST(InMemoryStore, PostingListsReadTheSameAcrossTheMoveToTheSlotArray) {
  auto store = new_store();
  // A fixed seed keeps the slots and ids the same on every run.
  std::mt19937_64 rng(11);
  std::set<std::string> expected;  // every committed posting key
  std::vector<uint32_t> probe_slots;
  // Each round impresses 12 items at 256 random slots, so up to 3072 new slots gain lists per
  // round and the move to the array happens partway through the ten rounds.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto view = std::move(*store->new_mutable_view(std::nullopt));
    for (int item = 0; item < 12; ++item) {
      const uint64_t domain = rng(), pod = rng();
      std::vector<uint32_t> slots(256);
      // Slots fall in 0 to 65535, the range used for the 64k model.
      for (uint32_t& slot : slots) slot = static_cast<uint32_t>(rng() % 65536);
      ASSERT_TRUE(store->index()->impress_slots(*view, IndexKind::Id, slots, domain, pod).ok());
      for (uint32_t slot : slots) {
        std::string key;
        // The expected key of each posting is built with IndexCompactEntryKey for the same model,
        // kind and names, with the same 0 argument that posting_prefix gets below.
        ASSERT_TRUE(IndexCompactEntryKey::make(Model::Model64k8bit, IndexKind::Id, 0, slot, domain, pod)->marshal_to(key).ok());
        expected.insert(key);
      }
      // The first slot of each item is kept so its counts can be probed later.
      probe_slots.push_back(slots[0]);
    }
    // One posting deleted, one overwritten by a cell with a value (an ordinary cell from then on).
    auto it = std::next(expected.begin(), static_cast<long>(rng() % expected.size()));
    ASSERT_TRUE(view->del(SingleCellSelector(*it)).ok());
    expected.erase(it);
    it = std::next(expected.begin(), static_cast<long>(rng() % expected.size()));
    // A key overwritten with a value stays in expected, because it still lies under the posting
    // prefix and the scan still returns it.
    ASSERT_TRUE(view->set(Cell{*it, "v", 0}).ok());
    ASSERT_TRUE(view->commit().ok());
    view.reset();

    auto reader = std::move(*store->new_view(std::nullopt));
    RecordingConsumer band(false);
    // All expected keys share the "8i" prefix, so the scan must return them in the sorted set's
    // order.
    ASSERT_TRUE(reader->scan(PrefixSelector("8i"), band).ok());
    ASSERT_EQ(band.keys(), std::vector<std::string>(expected.begin(), expected.end()));
    std::map<uint64_t, uint32_t> counts;
    // For each probe slot, every expected key under that slot's prefix adds one to its item's
    // count; a slot probed twice counts twice.
    for (uint32_t slot : probe_slots) {
      const std::string prefix = *posting_prefix(Model::Model64k8bit, IndexKind::Id, 0, slot);
      for (auto k = expected.lower_bound(prefix); k != expected.end() && k->starts_with(prefix); ++k) {
        ++counts[posting_item_id(*k)];
      }
    }
    // count_items over the same probe slots must give the same per-item tallies.
    auto got = reader->index()->count_items(*reader, IndexKind::Id, probe_slots, 1);
    ASSERT_TRUE(got.ok());
    std::map<uint64_t, uint32_t> got_counts;
    for (const ItemCount& c : *got) got_counts[c.item_id] = c.count;
    ASSERT_EQ(got_counts, counts);
  }
}

TEST(Clock, ExpiryRule) {
  const int64_t now = 1'700'000'000'000'000;
  struct Case {
    int64_t expiration;
    bool expired;
  };
  // Only positive expirations can expire, and only when they are strictly before now; zero and
  // negative values never expire.
  const Case cases[] = {{0, false}, {-1, false}, {INT64_MIN, false}, {1, true},
                        {now - 1, true}, {now, false}, {now + 1, false}};
  for (const Case& c : cases) EXPECT_EQ(is_expired(c.expiration, now), c.expired) << c.expiration;
  const int64_t before = now_micros();
  // The current clock must read above 1.6e15 microseconds.
  EXPECT_GT(before, 1'600'000'000'000'000);
  // With no session, or a session of 0 or less, apply_session gives 0 here; a positive session
  // leaves an existing expiration of 42 unchanged, and with 0 it yields now plus 5 seconds in
  // microseconds.
  EXPECT_EQ(apply_session(std::nullopt, 0), 0);
  EXPECT_EQ(apply_session(0, 0), 0);
  EXPECT_EQ(apply_session(-1, 0), 0);
  EXPECT_EQ(apply_session(5, 42), 42);
  const int64_t later = apply_session(5, 0);
  EXPECT_GE(later, before + 5'000'000);
  EXPECT_LE(later, now_micros() + 5'000'000);
}

}  // namespace
}  // namespace morvenal::memory::testing
