/*
 * Tests the embedded store, which RocksDB backs. They cover creating and connecting through the
 * bootstrap record, the rules views keep, the value envelope that carries an expiration, the TTL
 * compaction filter and its background thread, and the postings cache behind index reads. Helpers
 * read every partition with a plain read-only engine, plant raw cells past the views, and build
 * posting keys, so tests check stored bytes as well as what views return. Many tests open the
 * store in an inner block so it is destroyed, and the directory released, before `read_raw` or
 * `connect` opens the same path again. The shared StoreConformance suite also runs against the
 * embedded factory.
 */
#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/slice_transform.h>
#include <rocksdb/table.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "memory/clock.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/embedded/embedded_view.h"
#include "memory/embedded/postings_cache.h"
#include "memory/embedded/ttl_filter.h"
#include "memory/embedded/value_envelope.h"
#include "memory/item_memory_key.h"
#include "proto/codec.h"
#include "store_factories.h"
#include "temp_dir.h"

namespace morvenal::memory::embedded {
namespace {

using hv::Code;
using hv::HvError;
using hv::Model;
using memory::testing::RecordingConsumer;
using morvenal::testing::TempDir;

// Microseconds per second. Expirations are compared with now_micros() in these units, so
// `now_micros() + 3600 * kSecond` is one hour ahead.
constexpr int64_t kSecond = 1'000'000;

// Two upper-case digits per byte, high nibble first: byte 0xCA becomes "CA". Used to compare
// stored bytes and to label failures.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Inverse of `hex` for even-length text: "0064" gives bytes 0x00, 0x64. The loop needs two
// characters, so a trailing odd character is dropped. std::stoi throws on a non-hex pair.
std::string unhex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

}  // namespace
}  // namespace morvenal::memory::embedded

namespace morvenal::memory::testing {
// Runs every StoreConformance test once more with the embedded factory, named through
// store_factory_name.
INSTANTIATE_TEST_SUITE_P(Embedded, StoreConformance, ::testing::Values(embedded_store_factory()),
                         store_factory_name);
}  // namespace morvenal::memory::testing

namespace morvenal::memory::embedded {
namespace {

// Every cell of every partition, read with a plain engine handle after the store has gone.
using RawPartitions = std::map<std::string, std::map<std::string, std::string>>;

// Lists the column families actually on disk and opens each with default options read-only, so the
// directory is not written. Every key and value is copied into a map keyed by partition name. On
// an open failure it records the failure and returns an empty map.
RawPartitions read_raw(const std::string& path) {
  std::vector<std::string> names;
  EXPECT_TRUE(rocksdb::DB::ListColumnFamilies(rocksdb::DBOptions(), path, &names).ok());
  std::vector<rocksdb::ColumnFamilyDescriptor> descriptors;
  for (const auto& name : names) descriptors.emplace_back(name, rocksdb::ColumnFamilyOptions());
  rocksdb::DB* db = nullptr;
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  auto status = rocksdb::DB::OpenForReadOnly(rocksdb::DBOptions(), path, descriptors, &handles, &db);
  EXPECT_TRUE(status.ok()) << status.ToString();
  RawPartitions out;
  if (!status.ok()) return out;
  for (size_t i = 0; i < handles.size(); ++i) {
    // ListColumnFamilies order was kept in `descriptors`, so `handles[i]` belongs to `names[i]`.
    auto& cells = out[names[i]];
    std::unique_ptr<rocksdb::Iterator> it(db->NewIterator(rocksdb::ReadOptions(), handles[i]));
    for (it->SeekToFirst(); it->Valid(); it->Next()) cells[it->key().ToString()] = it->value().ToString();
    (void)db->DestroyColumnFamilyHandle(handles[i]);
  }
  // Each column family handle was already destroyed inside the loop; RocksDB requires that before
  // the database object is deleted.
  delete db;
  return out;
}

// Writes one raw cell into a partition of an open store, bypassing its views.
void put_raw(EmbeddedSubstrate& store, bool index_partition, const std::string& key, const std::string& value) {
  // Writes through the engine's own handle for the chosen partition. The cell therefore skips
  // every view rule, such as the bootstrap-record guard and envelope encoding. Tests use this to
  // plant corrupt values or a replacement record. ASSERT_TRUE here returns only from this helper.
  const Engine& engine = store.engine();
  ASSERT_TRUE(engine.db()->Put(rocksdb::WriteOptions(), index_partition ? engine.index() : engine.items(), key, value).ok());
}

// On an error the failure is recorded and nullptr is returned, so callers can follow with
// ASSERT_NE or compare against nullptr.
std::unique_ptr<EmbeddedSubstrate> must(hv::Result<std::unique_ptr<EmbeddedSubstrate>> store) {
  EXPECT_TRUE(store.ok()) << store.error().to_string();
  return store.ok() ? std::move(*store) : nullptr;
}

Connection must_connect(const std::string& path) {
  auto connection = connect(path, {});
  EXPECT_TRUE(connection.ok()) << connection.error().to_string();
  return connection.ok() ? std::move(*connection) : Connection{};
}

// Dereferences the result directly, so callers rely on new_mutable_view succeeding.
std::unique_ptr<SubstrateMutableView> mview(Substrate& store, std::optional<int32_t> session = std::nullopt) {
  return std::move(*store.new_mutable_view(session));
}

// Marshals a posting key for the given band, slot, domain and pod. Keys of one slot share their
// first kPostingPrefixSize bytes. A marshalling error is recorded, and whatever bytes were written
// are returned.
std::string posting_key(Model model, IndexKind band, uint32_t slot, uint64_t domain, uint64_t pod) {
  std::string key;
  EXPECT_TRUE(IndexCompactEntryKey::make(model, band, 0, slot, domain, pod)->marshal_to(key).ok());
  return key;
}

// ---- opening and the bootstrap record --------------------------------------------------------

TEST(EmbeddedStore, BootstrapKeyBytes) {
  // Pins the exact key bytes, since connect finds an existing store's record under this key.
  EXPECT_EQ(hex(bootstrap_key()), "494E68F0D521B076715368F0D521B0767153");
}

// The create_with arguments read as: path, model number, two seeds, realm, posting lifetime in
// seconds, and compaction interval. This follows from the assertions here and from the lifetime
// and thread tests below. Model 1 maps to Model64k8bit, and interval 0 starts no thread.
TEST(EmbeddedStore, CreateWithWritesOnlyTheBootstrapRecord) {
  TempDir dir;
  const std::string path = dir.sub("db");
  {
    auto store = must(create_with(path, 1, 0xCAFE, 0xBEEF, 0, 0, 0));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->gc_thread(), nullptr);
    EXPECT_EQ(store->index()->ttl(), std::chrono::nanoseconds::zero());
    EXPECT_EQ(static_cast<EmbeddedIndex*>(store->index())->realm(), 0);
    EXPECT_EQ(store->model(), Model::Model64k8bit);
    EXPECT_EQ(store->so().seed().domain.id, 0xCAFEu);
    EXPECT_EQ(store->so().seed().pod.seed, 0xBEEFu);
  }
  // The inner block has ended, so the store is gone and the read-only open sees its committed
  // state.
  const RawPartitions raw = read_raw(path);
  ASSERT_TRUE(raw.contains("items") && raw.contains("index"));
  // A freshly created store holds exactly one cell, the record in items, and nothing in index.
  EXPECT_TRUE(raw.at("index").empty());
  ASSERT_EQ(raw.at("items").size(), 1u);
  const auto& [key, value] = *raw.at("items").begin();
  EXPECT_EQ(key, bootstrap_key());
  // model 1, seed1 0xCAFE and seed2 0xBEEF as fixed64, an empty but present substrate_opt.
  EXPECT_EQ(hex(value), "100119FECA00000000000021EFBE0000000000002A00");
  // Decoding must give back these fields with substrate_opt present but empty. That differs from
  // an absent substrate_opt, which the hex above shows as its trailing two bytes.
  proto::MemoryOpt expected;
  expected.model = 1;
  expected.seed1 = 0xCAFE;
  expected.seed2 = 0xBEEF;
  expected.substrate_opt = proto::SubstrateOpt{};
  EXPECT_EQ(*proto::decode<proto::MemoryOpt>(value), expected);

  // Connecting takes realm, lifetime and interval from the caller, and hands the record back.
  auto connection = connect(path, proto::SubstrateOpt{0, -5, 7});
  // Connecting does not rewrite the record: opt equals what create_with stored. The options passed
  // to connect show up unchanged on the store, and realm 7 reaches the index.
  ASSERT_TRUE(connection.ok()) << connection.error().to_string();
  EXPECT_EQ(connection->opt, expected);
  EXPECT_EQ(static_cast<EmbeddedIndex*>(connection->store->index())->realm(), 7);
  EXPECT_EQ(connection->store->index()->ttl(), std::chrono::nanoseconds::zero());
  EXPECT_EQ(connection->store->options(), (proto::SubstrateOpt{0, -5, 7}));
  // Postings carry the realm above the slot bits, and `iterate` reads that realm only.
  auto view = mview(*connection->store);
  // Impresses one Semantic posting for slot 5. Reading it back through iterate shows how the realm
  // enters the stored key.
  ASSERT_TRUE(connection->store->index()->impress(*view, IndexKind::Semantic, 5, 0x0102030405060708ull, 0).ok());
  std::vector<std::string> seen;
  ASSERT_TRUE(view->index()->iterate(*view, IndexKind::Semantic, 5, [&](std::string_view key) {
    seen.emplace_back(key);
    return hv::Status::Ok();
  }).ok());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(hex(seen[0]), "3849000700050102000003040000");
}

// Every case fails validation of the model or the realm. The directory check at the end shows that
// validation happens before any engine creates files. Realm 4096 is one over the 4095 limit that
// model 2 (Model1m10bit) allows.
TEST(EmbeddedStore, CreateRefusesBeforeWritingAnything) {
  struct Case {
    int32_t model;
    uint32_t realm;
    HvError error;
  };
  const Case cases[] = {
      {9, 0, HvError(Code::Internal, "unknown model value: 9")},
      {-1, 0, HvError(Code::Internal, "unknown model value: -1")},
      {0, 0, HvError(Code::FailedPrecondition, "index does not support model Unknown")},
      {4, 0, HvError(Code::FailedPrecondition, "index does not support model Model256m14bit")},
      {5, 0, HvError(Code::FailedPrecondition, "index does not support model Model4g16bit")},
      {2, 4096, HvError(Code::FailedPrecondition, "index realm 4096 exceeds limit 4095 for model Model1m10bit")},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message);
    // Each case gets its own directory (the model numbers differ), so the existence check cannot
    // see another case's files.
    const std::string path = dir.sub("db" + std::to_string(c.model));
    auto store = create_with(path, c.model, 1, 2, c.realm, 0, 0);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // Model 3 with realm 255 is inside its limit and opens.
  EXPECT_TRUE(must(create_with(dir.sub("ok"), 3, 1, 2, 255, 0, 0)) != nullptr);
}

TEST(EmbeddedStore, ConnectFailures) {
  TempDir dir;
  // A path without a database has no record, and connecting does not make one there.
  auto missing = connect(dir.sub("empty"), {});
  // NotFound here, and the path is left absent, so creation can still use it.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), HvError(Code::NotFound, "bootstrap MemoryOpt not found"));
  EXPECT_FALSE(std::filesystem::exists(dir.sub("empty")));
  // ... and creation at the same path then works.
  EXPECT_NE(must(create_with(dir.sub("empty"), 1, 0xCAFE, 0xBEEF, 0, 0, 0)), nullptr);

  proto::MemoryOpt model4;
  model4.model = 4;
  proto::MemoryOpt model9;
  model9.model = 9;
  struct Case {
    std::string record;
    HvError error;
  };
  // Each record is planted over a valid store's record. "\xFF" cannot be decoded, so only the
  // prefix of its message is fixed. The model 4 and model 9 records decode, but then fail the same
  // model checks that creation applies.
  const Case cases[] = {
      {"\xFF", HvError(Code::Internal, "decode bootstrap MemoryOpt: ")},  // text continues with the decoder's
      {proto::encode(model4), HvError(Code::FailedPrecondition, "index does not support model Model256m14bit")},
      {proto::encode(model9), HvError(Code::Internal, "unknown model value: 9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message);
    // The record's hex names the directory, giving each case a fresh path.
    const std::string path = dir.sub("db" + hex(c.record));
    {
      // The store is created valid and its record replaced raw; it closes at the block's end so
      // connect can open the path.
      auto store = must(create_with(path, 1, 1, 2, 0, 0, 0));
      put_raw(*store, false, bootstrap_key(), c.record);
    }
    auto connection = connect(path, {});
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().code, c.error.code);
    EXPECT_TRUE(connection.error().message.starts_with(c.error.message)) << connection.error().message;
  }
  // The realm limit is checked against the stored model.
  auto wide = connect(dir.sub("empty"), proto::SubstrateOpt{0, 0, 65536});
  // The "empty" directory now holds a model 1 store. Its 65535 realm limit comes from the stored
  // model, not from anything passed here.
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().message, "index realm 65536 exceeds limit 65535 for model Model64k8bit");
}

TEST(EmbeddedStore, CreateOverAStoreKeepsItsCellsAndReplacesTheRecord) {
  // create over an existing directory replaces only the record: committed cells survive and the
  // new MemoryOpt is read back.
  TempDir dir;
  const std::string path = dir.sub("db");
  {
    auto store = must(create_with(path, 1, 1, 2, 0, 0, 0));
    auto view = mview(*store);
    ASSERT_TRUE(view->set(Cell{"8mK", "kept", 0}).ok());
    ASSERT_TRUE(view->commit().ok());
  }
  proto::MemoryOpt opt;
  opt.name = "second";
  opt.model = 1;
  opt.seed1 = 3;
  {
    auto store = must(create(path, opt));
    // Without store options: no thread, realm 0.
    EXPECT_EQ(store->gc_thread(), nullptr);
    // This MemoryOpt carries no substrate_opt, so the store gets default options, with no GC
    // thread and realm 0.
    EXPECT_EQ(store->options(), proto::SubstrateOpt{});
    EXPECT_EQ(*(*store->new_view(std::nullopt))->get("8mK"), "kept");
    // reseed changes only the open store's seeds; the connect below reads seed1 3 from the record
    // again.
    store->reseed(0x77, 0x88);
    EXPECT_EQ(store->so().seed().domain.id, 0x77u);
  }
  auto connection = connect(path, {});
  ASSERT_TRUE(connection.ok());
  EXPECT_EQ(connection->opt, opt);
  EXPECT_EQ(connection->store->so().seed().domain.id, 3u);  // a reseed is not stored
  // After disconnect, a view created afterwards still finds the committed cell.
  EXPECT_TRUE(connection->store->disconnect().ok());
  EXPECT_TRUE((*connection->store->new_view(std::nullopt))->key_exists("8mK").value());
}

TEST(EmbeddedStore, OneDirectoryIsOpenOnceAtATime) {
  // A second connect while the first store is open fails inside the engine open, with the engine's
  // message after "rocksdb open: ".
  TempDir dir;
  auto first = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  auto second = connect(dir.sub("db"), {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, Code::Internal);
  EXPECT_TRUE(second.error().message.starts_with("rocksdb open: ")) << second.error().message;
}

// Another path to an open directory (a "." step, a symbolic link) is refused too, before the
// second engine touches the files: two engines over one directory delete each other's files.
TEST(EmbeddedStore, OneDirectoryIsOpenOnceUnderEveryPath) {
  TempDir dir;
  const std::string path = dir.sub("db");
  std::filesystem::create_directory_symlink(path, dir.sub("link"));
  {
    auto first = must(create_with(path, 1, 1, 2, 0, 0, 0));
    // Three spellings of the same directory: a trailing ".", a "./" step in the parent, and the
    // symbolic link. Each must be refused while the first store is open.
    for (const std::string& alias : {path + "/.", dir.path() + "/./db", dir.sub("link")}) {
      auto second = connect(alias, {});
      ASSERT_FALSE(second.ok()) << alias;
      EXPECT_EQ(second.error().code, Code::Internal);
      EXPECT_TRUE(second.error().message.starts_with("rocksdb open: ")) << second.error().message;
    }
    auto view = mview(*first);
    // Writes 200 cells of 4000 bytes each, then closes the store. Reopening through the link must
    // find all 200.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(view->set(Cell{"8m" + std::to_string(i), std::string(4000, 'v'), 0}).ok());
    ASSERT_TRUE(view->commit().ok());
  }
  // Once the first engine is gone the directory opens again, under any path, with every cell.
  auto again = connect(dir.sub("link"), {});
  ASSERT_TRUE(again.ok()) << again.error().to_string();
  RecordingConsumer all;
  ASSERT_TRUE((*again->store->new_view(std::nullopt))->scan(PrefixSelector("8m"), all).ok());
  EXPECT_EQ(all.cells().size(), 200u);
}

// The bytes of the write-ahead log files in the directory.
uint64_t log_bytes(const std::string& directory) {
  // Sums the sizes of the ".log" files directly in the directory, without descending into
  // subdirectories.
  uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".log") bytes += entry.file_size();
  }
  return bytes;
}

// While a store is open its log stays bounded, however much is written: a partition written a
// little at a time (items) is flushed once it holds the oldest log, so that log can go, though its
// memtable is far from full.
TEST(EmbeddedStore, TheLogStaysBoundedWhileOpen) {
  // Each commit writes one small "8m" item and sixteen 64 KiB "8i" cells. That is 1 MiB counted
  // per commit, until four times kMaxTotalWalBytes has gone through the log. The lone small item
  // per commit keeps items holding old log data while its memtable stays nearly empty.
  TempDir dir;
  const std::string path = dir.sub("db");
  auto store = must(create_with(path, 1, 1, 2, 0, 0, 0));
  const std::string value(64 << 10, 'v');
  int commits = 0;
  for (uint64_t written = 0; written < 4 * kMaxTotalWalBytes; written += 16 * value.size()) {
    auto view = mview(*store);
    ASSERT_TRUE(view->set(Cell{"8m" + std::to_string(commits), "small", 0}).ok());
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(view->set(Cell{"8i" + std::to_string(commits * 16 + i), value, 0}).ok());
    ASSERT_TRUE(view->commit().ok());
    ++commits;
  }
  // The flushes the cap started have ended (waiting, not timing).
  rocksdb::DB* db = store->engine().db();
  // Polls for at most 3000 rounds of 10 ms (30 seconds) until no flush is pending on items and
  // none is running. An unread property leaves its counter at 0.
  for (int wait = 0; wait < 3000; ++wait) {
    uint64_t pending = 0, running = 0;
    (void)db->GetIntProperty(store->engine().items(), "rocksdb.mem-table-flush-pending", &pending);
    (void)db->GetIntProperty("rocksdb.num-running-flushes", &running);
    if (pending == 0 && running == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After writing four times the cap, the live log must stay under twice the cap. The first small
  // item must still read back after the flushes.
  EXPECT_LT(log_bytes(path), 2 * kMaxTotalWalBytes);
  EXPECT_TRUE((*store->new_view(std::nullopt))->key_exists("8m0").value());
}

// ---- views -----------------------------------------------------------------------------------

TEST(EmbeddedStore, ReadViewsRefuseToStage) {
  // A view from new_view is the mutable type underneath, but it refuses set, del and commit with
  // the same FailedPrecondition error. It keeps the session it was given.
  TempDir dir;
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  auto view = std::move(*store->new_view(12));
  EXPECT_EQ(view->session(), 12);
  auto* as_mutable = dynamic_cast<SubstrateMutableView*>(view.get());
  ASSERT_NE(as_mutable, nullptr);
  const HvError refusal(Code::FailedPrecondition, "view not mutable");
  EXPECT_EQ(as_mutable->set(Cell{"8mK", "v", 0}).error(), refusal);
  EXPECT_EQ(as_mutable->del(PrefixSelector("8m")).error(), refusal);
  EXPECT_EQ(as_mutable->commit().error(), refusal);
}

TEST(EmbeddedStore, ViewsNeverChangeTheBootstrapRecord) {
  // Exact-key writes and deletes of the record are refused outright. A prefix delete that covers
  // the record removes its neighbour but leaves the record, and the reconnect still reads seed1 7
  // from it.
  TempDir dir;
  const std::string path = dir.sub("db");
  {
    auto store = must(create_with(path, 1, 7, 8, 0, 0, 0));
    auto view = mview(*store);
    const HvError written(Code::FailedPrecondition, "the bootstrap record cannot be written through a view");
    const HvError deleted(Code::FailedPrecondition, "the bootstrap record cannot be deleted through a view");
    EXPECT_EQ(view->set(Cell{bootstrap_key(), "x", 0}).error(), written);
    EXPECT_EQ(view->del(SingleCellSelector(bootstrap_key())).error(), deleted);
    // A prefix delete covering the record, and a neighbour written beside it, leave it alone.
    ASSERT_TRUE(view->set(Cell{"INx", "neighbour", 0}).ok());
    ASSERT_TRUE(view->commit().ok());
    ASSERT_TRUE(view->del(PrefixSelector("IN")).ok());
    ASSERT_TRUE(view->commit().ok());
    EXPECT_FALSE(view->key_exists("INx").value());
    EXPECT_TRUE(view->key_exists(bootstrap_key()).value());
  }
  auto again = connect(path, proto::SubstrateOpt{});
  ASSERT_TRUE(again.ok()) << again.error().to_string();
  EXPECT_EQ(again->opt.seed1, 7u);
}

TEST(EmbeddedStore, ViewsOutliveTheStoreAndSeeLaterCommits) {
  // Views read the engine without a snapshot, so a reader sees a commit made after it was created.
  // Views also keep working after the store object is destroyed. Model 2 is Model1m10bit.
  TempDir dir;
  auto store = must(create_with(dir.sub("db"), 2, 1, 2, 0, 0, 0));
  auto reader = std::move(*store->new_view(std::nullopt));
  auto writer = mview(*store);
  ASSERT_TRUE(writer->set(Cell{"AmK", "v", 0}).ok());
  EXPECT_FALSE(reader->key_exists("AmK").value());
  ASSERT_TRUE(writer->commit().ok());
  EXPECT_TRUE(reader->key_exists("AmK").value());  // no snapshot
  // Dropping the store leaves both views usable: the reader still reads and the writer still
  // commits.
  store.reset();
  EXPECT_EQ(*reader->get("AmK"), "v");
  EXPECT_EQ(reader->model(), Model::Model1m10bit);
  ASSERT_TRUE(writer->set(Cell{"AmL", "w", 0}).ok());
  ASSERT_TRUE(writer->commit().ok());
  EXPECT_EQ(*reader->get("AmL"), "w");
}

TEST(EmbeddedStore, OneBytePrefixReadsTheItemsPartition) {
  // A scan over the single byte "8" reads only the items partition, so the posting stored under
  // "8i" is left out. Scanning "8i" reaches the index partition and returns only the posting.
  TempDir dir;
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  const std::string posting = posting_key(Model::Model64k8bit, IndexKind::Id, 5, 1ull << 32, 2ull << 32);
  auto view = mview(*store);
  ASSERT_TRUE(view->set(Cell{"8mA", "a", 0}).ok());
  ASSERT_TRUE(view->set(Cell{"8x", "x", 0}).ok());
  ASSERT_TRUE(view->set(Cell{posting, "", 0}).ok());
  ASSERT_TRUE(view->commit().ok());
  RecordingConsumer consumer;
  ASSERT_TRUE(view->scan(PrefixSelector("8"), consumer).ok());
  EXPECT_EQ(consumer.keys(), (std::vector<std::string>{"8mA", "8x"}));
  RecordingConsumer postings;
  ASSERT_TRUE(view->scan(PrefixSelector("8i"), postings).ok());
  EXPECT_EQ(postings.keys(), std::vector<std::string>{posting});

  // A staged posting is not in the items partition either: the scan over "8" passes it over
  // before commit as after, and a delete over "8" leaves it.
  const std::string staged = posting_key(Model::Model64k8bit, IndexKind::Semantic, 6, 1ull << 32, 2ull << 32);
  // The staged posting is not in items either: the "8" scan skips it before commit, and the "8"
  // delete spares it after.
  ASSERT_TRUE(view->set(Cell{staged, "", 0}).ok());
  RecordingConsumer before;
  ASSERT_TRUE(view->scan(PrefixSelector("8"), before).ok());
  EXPECT_EQ(before.keys(), (std::vector<std::string>{"8mA", "8x"}));
  ASSERT_TRUE(view->del(PrefixSelector("8")).ok());
  ASSERT_TRUE(view->commit().ok());
  EXPECT_FALSE(view->key_exists("8mA").value());
  EXPECT_TRUE(view->key_exists(staged).value());
  EXPECT_TRUE(view->key_exists(posting).value());
}

// A commit the engine refuses applies nothing and leaves the view empty: here the index partition
// has been dropped behind the store's back, so the batch holding an item and its posting fails.
TEST(EmbeddedStore, FailedCommitAppliesNothing) {
  // After the first commit the index column family is dropped under the store. The next batch,
  // which holds an item, a posting and a delete, is refused by the engine as a whole.
  TempDir dir;
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  auto view = mview(*store);
  ASSERT_TRUE(view->set(Cell{"8mKept", "old", 0}).ok());
  ASSERT_TRUE(view->commit().ok());
  ASSERT_TRUE(store->engine().db()->DropColumnFamily(store->engine().index()).ok());
  const uint64_t generation = store->postings_cache().generation();
  ASSERT_TRUE(view->set(Cell{"8mNew", "new", 0}).ok());
  ASSERT_TRUE(view->set(Cell{posting_key(Model::Model64k8bit, IndexKind::Id, 3, 1ull << 32, 0), "", 0}).ok());
  ASSERT_TRUE(view->del(SingleCellSelector("8mKept")).ok());
  auto st = view->commit();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, Code::Internal);
  EXPECT_TRUE(st.error().message.starts_with("rocksdb commit: ")) << st.error().message;
  // The failed commit still moved the cache generation by two, one step for beginning and one for
  // ending, as the PostingsCache test below shows.
  EXPECT_EQ(store->postings_cache().generation(), generation + 2);
  // Nothing staged is left, and nothing reached the store.
  EXPECT_TRUE(view->commit().ok());
  EXPECT_EQ(store->postings_cache().generation(), generation + 2);
  auto reader = std::move(*store->new_view(std::nullopt));
  EXPECT_FALSE(reader->key_exists("8mNew").value());
  EXPECT_EQ(*reader->get("8mKept"), "old");
}

// ---- the value envelope ------------------------------------------------------------------------

TEST(EmbeddedStore, EnvelopeDecoding) {
  // The envelope is a zero byte, the version byte 'K', and an 8-byte big-endian signed expiration.
  // Stored text without the leading zero byte reads as a bare payload with expiration 0.
  struct Case {
    std::string stored;
    std::optional<StoredValue> decoded;
    std::string error;
  };
  // The header used below carries expiration 0x64, which is 100. Eight 0xFF bytes read as -1 in
  // two's complement.
  const std::string header = std::string("\0K", 2) + unhex("0000000000000064");
  const Case cases[] = {
      {"", StoredValue{"", 0}, ""},
      {"plain", StoredValue{"plain", 0}, ""},
      {header, StoredValue{"", 100}, ""},
      {header + "abc", StoredValue{"abc", 100}, ""},
      {std::string("\0K", 2) + unhex("FFFFFFFFFFFFFFFF") + "x", StoredValue{"x", -1}, ""},
      {std::string("\0", 1), std::nullopt, "truncated envelope"},
      {std::string("\0K", 2) + "1234567", std::nullopt, "truncated envelope"},
      {std::string("\0J", 2) + unhex("0000000000000064"), std::nullopt, "unknown envelope version: 74"},
      {std::string("\0\xFF", 2), std::nullopt, "unknown envelope version: 255"},
  };
  // Cases: a lone zero byte, or 'K' followed by only seven bytes, is "truncated". Any other
  // version byte is reported by its number ('J' is 74, 0xFF is 255). All decoding errors carry
  // Code::DataLoss.
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.stored));
    auto decoded = decode_value(c.stored);
    if (c.decoded) {
      ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
      EXPECT_EQ(decoded->payload, c.decoded->payload);
      EXPECT_EQ(decoded->expiration, c.decoded->expiration);
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error(), HvError(Code::DataLoss, c.error));
    }
  }
  // Encoding: bare values stay bare unless they begin with 0x00.
  EXPECT_EQ(encode_value("abc", 0), "abc");
  // Only an expiration of 0 together with no leading zero byte stays bare. A payload starting with
  // 0x00 is wrapped with expiration 0 so decoding cannot mistake it for a header. Expiration -2 is
  // stored as FF…FE.
  EXPECT_EQ(encode_value("", 0), "");
  EXPECT_EQ(hex(encode_value("abc", 100)), "004B0000000000000064616263");
  EXPECT_EQ(hex(encode_value(std::string("\0z", 2), 0)), "004B0000000000000000007A");
  EXPECT_EQ(hex(encode_value("", -2)), "004BFFFFFFFFFFFFFFFE");
}

TEST(EmbeddedStore, CorruptStoredValuesAreErrorsNotStops) {
  // Values planted raw that fail to decode surface as DataLoss errors from get, key_exists and
  // scan. key_exists does not report them as absent.
  TempDir dir;
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  put_raw(*store, false, "8mA", std::string("\0", 1));
  put_raw(*store, false, "8mB", std::string("\0JXXXXXXXX", 10));
  auto view = std::move(*store->new_view(std::nullopt));
  EXPECT_EQ(view->get("8mA").error(), HvError(Code::DataLoss, "truncated envelope"));
  EXPECT_EQ(view->get("8mB").error(), HvError(Code::DataLoss, "unknown envelope version: 74"));
  EXPECT_EQ(view->key_exists("8mA").error(), HvError(Code::DataLoss, "truncated envelope"));  // not "absent"
  RecordingConsumer consumer;
  // "8mA" sorts first, so the prefix scan stops with its error. The single-cell scan reaches "8mB"
  // and reports its version error.
  EXPECT_EQ(view->scan(PrefixSelector("8m"), consumer).error(), HvError(Code::DataLoss, "truncated envelope"));
  EXPECT_EQ(view->scan(SingleCellSelector("8mB"), consumer).error().message, "unknown envelope version: 74");
}

TEST(EmbeddedStore, StoredFormsOfCells) {
  TempDir dir;
  const std::string path = dir.sub("db");
  // Cells with no expiration, a far expiration, a zero-led value and a negative expiration. After
  // closing, the raw bytes show which ones were wrapped.
  const int64_t far = now_micros() + 3600 * kSecond;
  const std::string zero_led("\0led", 4);
  {
    auto store = must(create_with(path, 1, 1, 2, 0, 0, 0));
    auto view = mview(*store);
    ASSERT_TRUE(view->set(Cell{"8mA", "plain", 0}).ok());
    ASSERT_TRUE(view->set(Cell{"8mB", "later", far}).ok());
    ASSERT_TRUE(view->set(Cell{"8mC", zero_led, 0}).ok());
    ASSERT_TRUE(view->set(Cell{"8mD", "negative", -7}).ok());
    ASSERT_TRUE(view->commit().ok());
    view.reset();
    // The value beginning with 0x00 reads back unchanged and never expires.
    auto reader = std::move(*store->new_view(std::nullopt));
    EXPECT_EQ(*reader->get("8mC"), zero_led);
    RecordingConsumer consumer;
    ASSERT_TRUE(reader->scan(PrefixSelector("8mC"), consumer).ok());
    EXPECT_EQ(consumer.cells(), (std::vector<Cell>{Cell{"8mC", zero_led, 0}}));
  }
  const auto items = read_raw(path).at("items");
  EXPECT_EQ(items.at("8mA"), "plain");
  EXPECT_EQ(items.at("8mB"), encode_value("later", far));
  EXPECT_EQ(hex(items.at("8mC")), "004B0000000000000000" + hex(zero_led));
  // The negative expiration -7 is kept in the envelope as FF…F9 rather than dropped to a bare
  // value.
  EXPECT_EQ(hex(items.at("8mD")), "004BFFFFFFFFFFFFFFF9" + hex("negative"));
}

// ---- the expiry filter and compaction -----------------------------------------------------------

TEST(EmbeddedStore, ExpiryFilterDecisionTable) {
  // A cell is removed only when it holds a complete 'K' envelope whose expiration is positive and
  // below now. Malformed values, other versions, expirations of 0 or below, and an expiration
  // equal to now all stay.
  const int64_t now = 1'000 * kSecond;
  auto envelope = [](int64_t e, std::string_view payload = "") { return encode_value(payload, e); };
  struct Case {
    std::string stored;
    bool removed;
  };
  const Case cases[] = {
      {"", false},
      {"plain", false},
      {std::string("\0", 1), false},                          // one byte
      {std::string("\0K", 2) + "12345", false},               // 'K' and only 5 more bytes
      {std::string("\0J", 2) + unhex("0000000000000001"), false},  // another version
      {envelope(now - 1), true},
      {envelope(1, "payload"), true},
      {envelope(now), false},                                  // equal to now: still live
      {envelope(now + 1), false},
      {std::string("\0K", 2) + unhex("0000000000000000") + "x", false},  // expiration 0
      {envelope(-5), false},
      {envelope(std::numeric_limits<int64_t>::min()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ttl_should_remove(c.stored, now), c.removed) << hex(c.stored);
    // The engine-facing filter makes the same decision.
    TtlCompactionFilter filter(now);
    std::string unused;
    bool changed = false;
    EXPECT_EQ(filter.Filter(0, "k", c.stored, &unused, &changed), c.removed);
  }
  EXPECT_STREQ(ttl_filter_factory()->Name(), "morvenal.ttl");
  // A filter from the factory takes its now when it is created, so it is at least the time read
  // just before.
  const int64_t before = now_micros();
  auto filter = ttl_filter_factory()->CreateCompactionFilter(rocksdb::CompactionFilter::Context());
  ASSERT_NE(filter, nullptr);
  EXPECT_GE(static_cast<TtlCompactionFilter*>(filter.get())->now(), before);
}

TEST(EmbeddedStore, CompactionThreadRemovesExpiredCellsFromBothPartitions) {
  // Interval 1 starts the GC thread. Expiration 1 and now minus one second are past, 0 never
  // expires, and `far` is an hour ahead. Expired cells must vanish from both items and index,
  // while the record and the zero-led value stay.
  TempDir dir;
  const std::string path = dir.sub("db");
  const int64_t far = now_micros() + 3600 * kSecond;
  const std::string expired_posting = posting_key(Model::Model64k8bit, IndexKind::Id, 1, 1ull << 32, 1ull << 32);
  const std::string live_posting = posting_key(Model::Model64k8bit, IndexKind::Id, 2, 1ull << 32, 1ull << 32);
  const std::string far_posting = posting_key(Model::Model64k8bit, IndexKind::Semantic, 3, 1ull << 32, 1ull << 32);
  {
    const auto opened = std::chrono::steady_clock::now();
    auto store = must(create_with(path, 1, 1, 2, 0, 0, 1));
    ASSERT_NE(store->gc_thread(), nullptr);
    auto view = mview(*store);
    ASSERT_TRUE(view->set(Cell{"8mExpired", "gone", 1}).ok());
    ASSERT_TRUE(view->set(Cell{"8mLive", "stays", 0}).ok());
    ASSERT_TRUE(view->set(Cell{"8mFar", "stays", far}).ok());
    ASSERT_TRUE(view->set(Cell{"8mZero", std::string("\0z", 2), 0}).ok());
    ASSERT_TRUE(view->set(Cell{expired_posting, "", now_micros() - kSecond}).ok());
    ASSERT_TRUE(view->set(Cell{live_posting, "", 0}).ok());
    ASSERT_TRUE(view->set(Cell{far_posting, "", far}).ok());
    ASSERT_TRUE(view->commit().ok());
    // The first cycle runs about one interval after the store opened.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to 10 seconds, in 20 ms polls, for the first cycle to be counted.
    while (store->gc_thread()->cycles() == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(store->gc_thread()->cycles(), 1u);
    // The first cycle waits one interval: it cannot have ended sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(1));
  }
  // The store is closed before this point, so the raw read reflects what the cycle's compaction
  // left.
  const RawPartitions raw = read_raw(path);
  const auto& items = raw.at("items");
  EXPECT_FALSE(items.contains("8mExpired"));
  EXPECT_EQ(items.at("8mLive"), "stays");
  EXPECT_EQ(items.at("8mFar"), encode_value("stays", far));
  EXPECT_TRUE(items.contains("8mZero"));
  EXPECT_TRUE(items.contains(bootstrap_key()));
  const auto& index = raw.at("index");
  EXPECT_FALSE(index.contains(expired_posting));
  // The live posting with no expiration is stored bare as an empty value. The far one keeps its
  // envelope, which leaves exactly 2 postings.
  EXPECT_EQ(index.at(live_posting), "");  // a posting that never expires is stored bare and empty
  EXPECT_EQ(index.at(far_posting), encode_value("", far));
  EXPECT_EQ(index.size(), 2u);
}

TEST(EmbeddedStore, DroppingAStoreStopsItsThreadPromptly) {
  TempDir dir;
  // Both a 600-second and a 1-second interval must stop within 5 seconds of destruction, so the
  // thread's wait is interrupted rather than run out.
  for (int32_t interval : {600, 1}) {
    auto store = must(create_with(dir.sub("db" + std::to_string(interval)), 1, 1, 2, 0, 0, interval));
    ASSERT_NE(store->gc_thread(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    store.reset();
    // The bound only tells "stopped at once" from "waited for the interval"; it is generous so
    // that a loaded machine does not fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // An interval of zero or below starts no thread; the directories are named "off0" and "off3".
  for (int32_t interval : {0, -3}) {
    auto store = must(create_with(dir.sub("off" + std::to_string(-interval)), 1, 1, 2, 0, 0, interval));
    EXPECT_EQ(store->gc_thread(), nullptr);
  }
}

TEST(EmbeddedStore, CompactOnTheCallingThread) {
  // compact() runs the TTL filter on the calling thread. Expiration 5 is long past, so the cell is
  // gone from items once the store closes.
  TempDir dir;
  const std::string path = dir.sub("db");
  {
    auto store = must(create_with(path, 3, 1, 2, 0, 0, 0));
    auto view = mview(*store);
    ASSERT_TRUE(view->set(Cell{"CmOld", "x", 5}).ok());
    ASSERT_TRUE(view->commit().ok());
    ASSERT_TRUE(store->compact().ok());
  }
  EXPECT_FALSE(read_raw(path).at("items").contains("CmOld"));
}

// ---- the index and the posting cache ---------------------------------------------------------

TEST(EmbeddedStore, PostingLifetime) {
  // A 30-second posting lifetime makes impress stamp now plus 30 s. The stamp must fall between
  // the clock readings taken around the impress and commit.
  TempDir dir;
  const std::string path = dir.sub("db");
  {
    auto store = must(create_with(path, 1, 1, 2, 0, 30, 0));
    EXPECT_EQ(store->index()->ttl(), std::chrono::seconds(30));
    auto view = mview(*store);
    const int64_t before = now_micros();
    ASSERT_TRUE(store->index()->impress(*view, IndexKind::Id, 7, 1ull << 32, 0).ok());
    ASSERT_TRUE(view->commit().ok());
    const int64_t after = now_micros();
    RecordingConsumer consumer;
    ASSERT_TRUE(view->scan(PrefixSelector("8i"), consumer).ok());
    ASSERT_EQ(consumer.cells().size(), 1u);
    EXPECT_GE(consumer.cells()[0].expiration, before + 30 * kSecond);
    EXPECT_LE(consumer.cells()[0].expiration, after + 30 * kSecond);
  }
  const auto index = read_raw(path).at("index");
  // An empty posting payload with an expiration is stored as the header alone, kEnvelopeHeaderSize
  // bytes starting with "\0K".
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.begin()->second.substr(0, 2), std::string("\0K", 2));
  EXPECT_EQ(index.begin()->second.size(), kEnvelopeHeaderSize);
}

// The postings iterate reports for a slot.
std::vector<std::string> postings_of(SubstrateView& view, IndexKind band, uint32_t slot) {
  // Collects, in order, the keys that iterate reports for one slot of one band through the given
  // view.
  std::vector<std::string> seen;
  const KeyCallback collect = [&](std::string_view key) {
    seen.emplace_back(key);
    return hv::Status::Ok();
  };
  EXPECT_TRUE(view.index()->iterate(view, band, slot, collect).ok());
  return seen;
}

TEST(EmbeddedStore, PostingCacheServesRepeatedScansAndFollowsCommits) {
  TempDir dir;
  // A fresh cache starts at generation 0, and an empty commit leaves it there. A commit of two
  // postings moves it by two (begin and end).
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  PostingsCache& cache = store->postings_cache();
  auto writer = mview(*store);
  ASSERT_TRUE(writer->commit().ok());  // nothing staged: the generation stays
  EXPECT_EQ(cache.generation(), 0u);
  ASSERT_TRUE(store->index()->impress(*writer, IndexKind::Id, 9, 2ull << 32, 0).ok());
  ASSERT_TRUE(store->index()->impress(*writer, IndexKind::Id, 9, 1ull << 32, 0).ok());
  ASSERT_TRUE(writer->commit().ok());
  EXPECT_EQ(cache.generation(), 2u);

  auto reader = std::move(*store->new_view(std::nullopt));
  // The first iterate reads the partition and fills the cache once. Postings come back in key
  // order, so domain 1<<32 comes before 2<<32. Repeating the iterate counts a hit and no new fill.
  const auto first = postings_of(*reader, IndexKind::Id, 9);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], posting_key(Model::Model64k8bit, IndexKind::Id, 9, 1ull << 32, 0));
  EXPECT_EQ(cache.fills(), 1u);
  const uint64_t hits = cache.hits();
  EXPECT_EQ(postings_of(*reader, IndexKind::Id, 9), first);
  EXPECT_EQ(cache.hits(), hits + 1);
  EXPECT_EQ(cache.fills(), 1u);

  // Staged postings and staged deletes are laid over the cached list.
  const std::string third = posting_key(Model::Model64k8bit, IndexKind::Id, 9, 3ull << 32, 0);
  // The writer's staged add and delete are laid over the cached list without filling again. The
  // deleted key drops out and the new one follows in key order.
  ASSERT_TRUE(writer->set(Cell{third, "", 0}).ok());
  ASSERT_TRUE(writer->del(SingleCellSelector(first[0])).ok());
  EXPECT_EQ(postings_of(*writer, IndexKind::Id, 9), (std::vector<std::string>{first[1], third}));
  EXPECT_EQ(cache.fills(), 1u);

  // A commit touching the prefix drops its entry; the next scan reads the partition again.
  ASSERT_TRUE(writer->commit().ok());
  // The commit touched the slot's prefix and dropped its entry, so this read fills again (fills
  // 2). The later commit to an item leaves the entry alone.
  EXPECT_EQ(postings_of(*reader, IndexKind::Id, 9), (std::vector<std::string>{first[1], third}));
  EXPECT_EQ(cache.fills(), 2u);
  // A commit elsewhere leaves it.
  ASSERT_TRUE(writer->set(Cell{"8mItem", "v", 0}).ok());
  ASSERT_TRUE(writer->commit().ok());
  EXPECT_EQ(postings_of(*reader, IndexKind::Id, 9).size(), 2u);
  EXPECT_EQ(cache.fills(), 2u);
}

// Postings of many slots in both bands, some in table files and some in the memtable. The engine
// filters on posting prefixes; every read must still see what is stored: scans under prefixes
// shorter than a posting prefix walk across posting prefixes in key order, posting-prefix scans
// and counts see exactly their slot.
using KeySet = std::set<std::string>;

// Returns the members of `keys` that start with `prefix`. As a std::set, the result is in the byte
// order scans must match.
KeySet postings_in(const KeySet& keys, std::string_view prefix) {
  KeySet out;
  for (const std::string& key : keys) {
    if (key.starts_with(prefix)) out.insert(key);
  }
  return out;
}

// Every scan and count of the postings `all` (slots below 600) through a fresh read view.
void expect_postings_read_back(Substrate& store, const KeySet& all) {
  // Scans the "8i" and "8I" prefixes, prefixes growing one zero byte at a time, and slot 7's full
  // posting prefix. Each must return exactly the stored keys under it, in order. count_items is
  // then checked for two slot lists against a count of each item's postings under those slots, run
  // twice so the second round comes from the cache.
  auto view = std::move(*store.new_view(std::nullopt));
  // The first kPostingPrefixSize bytes of a posting key are what every posting of that slot
  // shares; domain and pod are zero here and cut away.
  const std::string slot7 = posting_key(Model::Model64k8bit, IndexKind::Id, 7, 0, 0).substr(0, kPostingPrefixSize);
  for (const std::string prefix : {std::string("8i"), std::string("8I"), std::string("8i\0", 3),
                                   std::string("8i\0\0", 4), std::string("8i\0\0\x01", 5), slot7}) {
    RecordingConsumer consumer;
    ASSERT_TRUE(view->scan(PrefixSelector(prefix), consumer).ok());
    const KeySet expected = postings_in(all, prefix);
    EXPECT_EQ(consumer.keys(), std::vector<std::string>(expected.begin(), expected.end())) << hex(prefix);
  }
  // Slots with postings in tables, in the memtable, in both, and none.
  for (const std::vector<uint32_t>& slots : {std::vector<uint32_t>{0, 3, 7, 10, 5}, std::vector<uint32_t>{595, 1, 2}}) {
    std::map<uint64_t, uint32_t> expected;
    for (uint32_t slot : slots) {
      const std::string prefix = posting_key(Model::Model64k8bit, IndexKind::Id, slot, 0, 0).substr(0, kPostingPrefixSize);
      // posting_key_item gives the item a posting refers to. Each posting under one of the listed
      // slots adds one to that item's expected count.
      for (const std::string& key : postings_in(all, prefix)) ++expected[*posting_key_item(key)];
    }
    for (int round = 0; round < 2; ++round) {  // filling the cache, then from it
      auto counted = view->index()->count_items(*view, IndexKind::Id, slots, 1);
      ASSERT_TRUE(counted.ok());
      std::map<uint64_t, uint32_t> got;
      for (const ItemCount& c : *counted) got[c.item_id] = c.count;
      EXPECT_EQ(got, expected);
    }
  }
}

// Commits three postings into every 7th slot from `first_slot` in both bands.
void write_postings(Substrate& store, uint32_t first_slot, KeySet& all) {
  // For each band it writes slots first_slot, first_slot + 7, and on below 600, with items 1 to 3
  // as domain (item << 32) and the slot as pod. From slot 0 that is 86 slots, so 516 postings in
  // one commit.
  auto view = mview(store);
  for (IndexKind band : {IndexKind::Id, IndexKind::Semantic}) {
    for (uint32_t slot = first_slot; slot < 600; slot += 7) {
      for (uint64_t item = 1; item <= 3; ++item) {
        const std::string key = posting_key(Model::Model64k8bit, band, slot, item << 32, slot);
        ASSERT_TRUE(view->set(Cell{key, "", 0}).ok());
        all.insert(key);
      }
    }
  }
  ASSERT_TRUE(view->commit().ok());
}

TEST(EmbeddedStore, ScansAcrossPostingPrefixesSeeEveryKey) {
  TempDir dir;
  // The first batch is flushed into table files and the second stays in the memtable. The
  // read-back covers slots in tables only, in the memtable only, and in neither.
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  KeySet all;
  write_postings(*store, 0, all);
  ASSERT_TRUE(store->engine().db()->Flush(rocksdb::FlushOptions(), store->engine().index()).ok());
  write_postings(*store, 3, all);
  expect_postings_read_back(*store, all);
}

// Stores whose table files were written under other engine options (no filters at all, or filters
// built on another prefix rule) open and read the same.
TEST(EmbeddedStore, ReadsTablesWrittenUnderOtherEngineOptions) {
  // After a store writes postings, a plain engine reopens the directory with either default
  // options or a 3-byte fixed prefix extractor with bloom filters. It adds Id postings for item 9
  // and flushes them, so one table file is built under those options. The store then connects,
  // writes more, and must read everything back.
  for (const bool filtered : {false, true}) {
    TempDir dir;
    const std::string path = dir.sub("db");
    KeySet all;
    {
      auto store = must(create_with(path, 1, 1, 2, 0, 0, 0));
      write_postings(*store, 0, all);
    }
    {
      rocksdb::ColumnFamilyOptions other;
      if (filtered) {
        other.prefix_extractor.reset(rocksdb::NewFixedPrefixTransform(3));
        rocksdb::BlockBasedTableOptions table;
        table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
        other.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
      }
      // RocksDB's Open fails unless every existing column family is listed, so default, items and
      // index are all named. handles[2] is index.
      std::vector<rocksdb::ColumnFamilyDescriptor> descriptors = {
          {rocksdb::kDefaultColumnFamilyName, other}, {"items", other}, {"index", other}};
      rocksdb::DB* db = nullptr;
      std::vector<rocksdb::ColumnFamilyHandle*> handles;
      ASSERT_TRUE(rocksdb::DB::Open(rocksdb::DBOptions(), path, descriptors, &handles, &db).ok());
      for (uint32_t slot = 3; slot < 600; slot += 7) {
        const std::string key = posting_key(Model::Model64k8bit, IndexKind::Id, slot, 9ull << 32, slot);
        ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), handles[2], key, "").ok());
        all.insert(key);
      }
      ASSERT_TRUE(db->Flush(rocksdb::FlushOptions(), handles[2]).ok());
      for (auto* handle : handles) (void)db->DestroyColumnFamilyHandle(handle);
      delete db;
    }
    auto connected = connect(path, proto::SubstrateOpt{});
    ASSERT_TRUE(connected.ok()) << connected.error().to_string();
    write_postings(*connected->store, 5, all);
    SCOPED_TRACE(filtered ? "filtered on another prefix" : "no filters");
    expect_postings_read_back(*connected->store, all);
  }
}

TEST(EmbeddedStore, PrefixWithAValuedCellIsNeverListed) {
  // Under one 6-byte prefix there is a bare posting, a posting with a value, and a short key. Both
  // scan rounds must return all three cells with their values.
  TempDir dir;
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  const std::string bare = posting_key(Model::Model64k8bit, IndexKind::Id, 4, 1ull << 32, 0);
  const std::string valued = posting_key(Model::Model64k8bit, IndexKind::Id, 4, 2ull << 32, 0);
  auto view = mview(*store);
  ASSERT_TRUE(view->set(Cell{bare, "", 0}).ok());
  ASSERT_TRUE(view->set(Cell{valued, "value", 0}).ok());
  ASSERT_TRUE(view->set(Cell{bare.substr(0, 6) + "short", "", 0}).ok());
  ASSERT_TRUE(view->commit().ok());
  for (int round = 0; round < 2; ++round) {
    RecordingConsumer consumer;
    ASSERT_TRUE(view->scan(PrefixSelector(bare.substr(0, 6)), consumer).ok());
    EXPECT_EQ(consumer.cells(), (std::vector<Cell>{Cell{bare, "", 0}, Cell{valued, "value", 0},
                                                   Cell{bare.substr(0, 6) + "short", "", 0}}));
  }
  // The cache holds an entry for this prefix whose list is null. The scan above therefore came
  // from the partition both times and never from a cached list.
  auto entry = store->postings_cache().lookup(bare.substr(0, 6));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, nullptr);
}

TEST(EmbeddedStore, CachedPostingsExpireWhileCached) {
  TempDir dir;
  // The "soon" posting expires 300 ms after it is written. After a 400 ms sleep the same cached
  // list is served as a hit, with the expired posting left out at read time.
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  auto view = mview(*store);
  const std::string soon = posting_key(Model::Model64k8bit, IndexKind::Semantic, 1, 1ull << 32, 0);
  const std::string never = posting_key(Model::Model64k8bit, IndexKind::Semantic, 1, 2ull << 32, 0);
  ASSERT_TRUE(view->set(Cell{soon, "", now_micros() + 300'000}).ok());
  ASSERT_TRUE(view->set(Cell{never, "", 0}).ok());
  ASSERT_TRUE(view->commit().ok());
  EXPECT_EQ(postings_of(*view, IndexKind::Semantic, 1), (std::vector<std::string>{soon, never}));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const uint64_t hits = store->postings_cache().hits();
  EXPECT_EQ(postings_of(*view, IndexKind::Semantic, 1), std::vector<std::string>{never});
  EXPECT_EQ(store->postings_cache().hits(), hits + 1);
}

// A writer commits one more posting under a prefix at a time while a reader on another thread
// scans the prefix through the cache: the reader never sees the count go down, and once the writer
// is done it sees every posting (no stale list survives a commit).
TEST(EmbeddedStore, PostingCacheStaysCurrentUnderConcurrentCommits) {
  // The writer commits 300 postings to slot 11, one commit each, stopping early on any error. The
  // reader polls the slot in a busy loop until the writer finishes.
  TempDir dir;
  auto store = must(create_with(dir.sub("db"), 1, 1, 2, 0, 0, 0));
  constexpr int kCommits = 300;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    auto view = mview(*store);
    for (int i = 0; i < kCommits; ++i) {
      if (!store->index()->impress(*view, IndexKind::Id, 11, uint64_t(i + 1) << 32, 0).ok() || !view->commit().ok()) break;
    }
    done = true;
  });
  auto reader = std::move(*store->new_view(std::nullopt));
  size_t seen = 0;
  bool decreased = false;
  while (!done) {
    const size_t now = postings_of(*reader, IndexKind::Id, 11).size();
    // Records whether any poll saw fewer postings than the poll before it.
    decreased |= now < seen;
    seen = now;
  }
  writer.join();
  EXPECT_FALSE(decreased);
  // Read twice after the join: both the first read and the one after it must hold all 300.
  EXPECT_EQ(postings_of(*reader, IndexKind::Id, 11).size(), size_t(kCommits));
  EXPECT_EQ(postings_of(*reader, IndexKind::Id, 11).size(), size_t(kCommits));
}

TEST(PostingsCache, GenerationGuardsFills) {
  // insert_if_current accepts a list only when the generation is still the one noted before
  // reading. A note taken before a commit began, or during one (noted + 1 after begin), is stale
  // once end_commit has moved the generation on.
  PostingsCache cache;
  const std::string prefix("8i\0\0\0\1", 6);
  auto list = std::make_shared<const PostingList>(PostingList{{1, 0}, {2, 5}});
  const uint64_t noted = cache.generation();
  cache.begin_commit();
  EXPECT_FALSE(cache.insert_if_current(prefix, list, noted));  // a commit began after the note
  cache.end_commit({});
  // begin_commit and end_commit each advance the generation by one, so one whole commit adds two.
  EXPECT_EQ(cache.generation(), noted + 2);
  EXPECT_FALSE(cache.insert_if_current(prefix, list, noted + 1));  // ... and ended before the insert
  EXPECT_FALSE(cache.lookup(prefix).has_value());
  EXPECT_TRUE(cache.insert_if_current(prefix, list, cache.generation()));
  EXPECT_EQ(cache.lookup(prefix)->get(), list.get());
  // A commit touching the prefix drops it; one elsewhere does not.
  cache.begin_commit();
  // end_commit drops entries whose prefix is among those it is given. A different prefix leaves
  // the entry, and dropping the only entry brings the cache back to 0 bytes.
  cache.end_commit({std::string("8i\0\0\0\2", 6)});
  EXPECT_TRUE(cache.lookup(prefix).has_value());
  cache.begin_commit();
  cache.end_commit({prefix});
  EXPECT_FALSE(cache.lookup(prefix).has_value());
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(PostingsCache, ByteBoundEvictsLeastRecentlyUsed) {
  // With an 8000-byte bound, each entry costs 1600 bytes of postings plus overhead. Four entries
  // fit; the fifth forces eviction.
  const size_t list_len = 100;  // 1600 bytes of postings per entry, plus overhead
  PostingsCache cache(8000);
  auto list = std::make_shared<const PostingList>(PostingList(list_len));
  auto prefix = [](int i) { return std::string("8i\0\0\0", 5) + static_cast<char>(i); };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(cache.insert_if_current(prefix(i), list, cache.generation()));
  EXPECT_EQ(cache.entries(), 4u);
  // Looking up prefix 0 makes it the most recent, so inserting prefix 4 evicts prefix 1, the least
  // recently used. That leaves at most 6000 bytes.
  ASSERT_TRUE(cache.lookup(prefix(0)).has_value());  // 0 is now the most recent
  ASSERT_TRUE(cache.insert_if_current(prefix(4), list, cache.generation()));
  EXPECT_LE(cache.bytes(), 6000u);
  EXPECT_TRUE(cache.lookup(prefix(0)).has_value());
  EXPECT_TRUE(cache.lookup(prefix(4)).has_value());
  EXPECT_FALSE(cache.lookup(prefix(1)).has_value());
  // A list larger than the whole bound is not kept.
  EXPECT_FALSE(cache.insert_if_current(prefix(9), std::make_shared<const PostingList>(PostingList(1000)),
                                       cache.generation()));
}

}  // namespace
}  // namespace morvenal::memory::embedded
