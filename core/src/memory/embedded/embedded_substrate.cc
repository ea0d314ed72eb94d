#include "memory/embedded/embedded_substrate.h"

#include <rocksdb/db.h>

#include "hv/env.h"
#include "base/hash.h"
#include "memory/embedded/embedded_view.h"
#include "memory/embedded/fork_guard.h"
#include "memory/embedded/store_directory.h"
#include "memory/key_layout.h"
#include "proto/codec.h"

namespace morvenal::memory::embedded {

namespace {

hv::Result<hv::Model> known_model(int32_t model) {
  if (model < 0 || model > 5) {
    return hv::HvError(hv::Code::Internal, "unknown model value: " + std::to_string(model));
  }
  return static_cast<hv::Model>(model);
}

hv::HvError no_bootstrap() { return hv::HvError(hv::Code::NotFound, "bootstrap MemoryOpt not found"); }

}  // namespace

std::string bootstrap_key() {
  const uint64_t h = hv::hash::hash64_from_string("MEMORY.OPT");
  std::string key = "IN";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) key.push_back(static_cast<char>(h >> (56 - 8 * i)));
  }
  return key;
}

EmbeddedSubstrate::EmbeddedSubstrate(std::shared_ptr<Engine> engine, hv::SparseOperation so,
                                     const proto::SubstrateOpt& opt)
    : so_(std::move(so)),
      engine_(std::move(engine)),
      index_(std::make_shared<EmbeddedIndex>(so_.model(), static_cast<uint16_t>(opt.realm), opt.index_ttl_secs)),
      cache_(std::make_shared<PostingsCache>()),
      opt_(opt) {}

hv::Result<std::unique_ptr<EmbeddedSubstrate>> EmbeddedSubstrate::open(std::shared_ptr<Engine> engine,
                                                                       hv::SparseOperation so,
                                                                       const proto::SubstrateOpt& opt) {
  std::unique_ptr<EmbeddedSubstrate> store(new EmbeddedSubstrate(std::move(engine), std::move(so), opt));
  if (opt.gc_interval_secs >= 1) {
    HV_ASSIGN_OR_RETURN(store->gc_, GcThread::start(store->engine_, std::chrono::seconds(opt.gc_interval_secs)));
  }
  return store;
}

EmbeddedSubstrate::~EmbeddedSubstrate() {
  if (!gc_) return;
  // In a forked child the thread does not exist: nothing to stop or join.
  if (in_forked_child()) {
    (void)gc_.release();
    return;
  }
  gc_->stop();
}

void EmbeddedSubstrate::reseed(uint64_t seed_hi, uint64_t seed_lo) {
  so_ = hv::SparseOperation(so_.model(), so_.rng_hint(), seed_hi, seed_lo);
}

hv::Result<std::unique_ptr<SubstrateView>> EmbeddedSubstrate::new_view(std::optional<int32_t> session) {
  HV_TRY(check_not_forked());
  return std::unique_ptr<SubstrateView>(new EmbeddedView(engine_, index_, cache_, session, false));
}

hv::Result<std::unique_ptr<SubstrateMutableView>> EmbeddedSubstrate::new_mutable_view(std::optional<int32_t> session) {
  HV_TRY(check_not_forked());
  return std::unique_ptr<SubstrateMutableView>(new EmbeddedView(engine_, index_, cache_, session, true));
}

hv::Status EmbeddedSubstrate::compact() {
  HV_TRY(check_not_forked());
  for (rocksdb::ColumnFamilyHandle* partition : {engine_->items(), engine_->index()}) {
    rocksdb::Status status = engine_->major_compact(partition);
    if (!status.ok()) return engine_error("major_compact", status);
  }
  return hv::Status::Ok();
}

namespace {

// The model of a record to be created, refused before the path is touched.
hv::Result<hv::Model> model_to_create(const proto::MemoryOpt& opt) {
  HV_ASSIGN_OR_RETURN(const hv::Model model, known_model(opt.model));
  HV_TRY(validate_index_realm(model, opt.substrate_opt.value_or(proto::SubstrateOpt{}).realm));
  return model;
}

hv::Status write_bootstrap(const Engine& engine, const proto::MemoryOpt& opt, const rocksdb::WriteOptions& options) {
  rocksdb::Status status = engine.db()->Put(options, engine.items(), bootstrap_key(), proto::encode(opt));
  if (!status.ok()) return engine_error("write bootstrap", status);
  return hv::Status::Ok();
}

hv::Result<std::unique_ptr<EmbeddedSubstrate>> open_store(std::shared_ptr<Engine> engine, hv::Model model,
                                                          const proto::MemoryOpt& opt) {
  return EmbeddedSubstrate::open(std::move(engine), hv::SparseOperation(model, hv::env::flag_rng(), opt.seed1, opt.seed2),
                                 opt.substrate_opt.value_or(proto::SubstrateOpt{}));
}

// How many times an opener classifies a path again when it changed under it (another creator
// first, a creator it waited for): far more than any race needs, so that a path changing for ever
// cannot hold an opener for ever.
constexpr int kClassifications = 64;

bool creates_here(PathHolds holds, EmptyDirectory empty) {
  if (holds == PathHolds::kNothing) return true;
  return empty == EmptyDirectory::kCreateInto &&
         (holds == PathHolds::kEmptyDirectory || holds == PathHolds::kAbandonedCreation || holds == PathHolds::kCreation);
}

// A new store at a path classified as `holds` (nothing there, or an empty directory), created
// whole or not at all (the bootstrap record is synced before the store appears at the path). No
// store (nullptr) when the path no longer holds what it did (another creator's store appeared
// there first, the directory is no longer empty).
hv::Result<std::unique_ptr<EmbeddedSubstrate>> create_new(const std::string& path, PathHolds holds,
                                                          const proto::MemoryOpt& opt, hv::Model model) {
  rocksdb::WriteOptions synced;
  synced.sync = true;
  HV_ASSIGN_OR_RETURN(const bool created, create_db_atomically(path, holds, [&](Engine& engine) {
                        return write_bootstrap(engine, opt, synced);
                      }));
  if (!created) return std::unique_ptr<EmbeddedSubstrate>();
  HV_ASSIGN_OR_RETURN(std::shared_ptr<Engine> engine, open_db_with_ttl_filter(path, IfMissing::kAnswerNone));
  if (engine == nullptr) return no_bootstrap();  // removed again before it was opened
  return open_store(std::move(engine), model, opt);
}

}  // namespace

hv::Result<std::unique_ptr<EmbeddedSubstrate>> create(const std::string& path, const proto::MemoryOpt& opt) {
  // Refused before the directory is touched, so a refusal never leaves an unusable store behind.
  HV_ASSIGN_OR_RETURN(const hv::Model model, model_to_create(opt));
  HV_TRY(check_not_forked());
  for (int round = 0; round < kClassifications; ++round) {
    const PathHolds holds = classify_path(path);
    if (holds == PathHolds::kFile) return not_a_directory(path);
    if (!creates_here(holds, EmptyDirectory::kCreateInto)) break;
    HV_ASSIGN_OR_RETURN(std::unique_ptr<EmbeddedSubstrate> created, create_new(path, holds, opt, model));
    if (created) return created;
  }
  // A store or other files are at the path: re-initialised in place. A creation in place that
  // died among other files left its marker, which goes once the record is written: openers would
  // refuse the store while it is there.
  HV_TRY(settle_store_directory(path));
  remove_abandoned_beside(path);
  HV_ASSIGN_OR_RETURN(std::shared_ptr<Engine> engine, open_db_with_ttl_filter(path));
  HV_TRY(write_bootstrap(*engine, opt, rocksdb::WriteOptions()));
  HV_TRY(remove_abandoned_marker(path));
  return open_store(std::move(engine), model, opt);
}

proto::MemoryOpt memory_opt(int32_t model, uint64_t seed1, uint64_t seed2, uint32_t realm, int32_t index_ttl_secs,
                            int32_t gc_interval_secs) {
  proto::MemoryOpt opt;
  opt.model = model;
  opt.seed1 = seed1;
  opt.seed2 = seed2;
  opt.substrate_opt = proto::SubstrateOpt{gc_interval_secs, index_ttl_secs, realm};
  return opt;
}

hv::Result<std::unique_ptr<EmbeddedSubstrate>> create_with(const std::string& path, int32_t model, uint64_t seed1,
                                                           uint64_t seed2, uint32_t realm, int32_t index_ttl_secs,
                                                           int32_t gc_interval_secs) {
  return create(path, memory_opt(model, seed1, seed2, realm, index_ttl_secs, gc_interval_secs));
}

namespace {

// `connect` on a path already classified as `holds`.
hv::Result<Connection> connect_classified(const std::string& path, const proto::SubstrateOpt& opt, PathHolds holds) {
  for (int round = 1; holds != PathHolds::kStore; ++round) {
    if (holds == PathHolds::kFile) return not_a_directory(path);
    // A creator is filling the directory: its store is waited for.
    if (holds != PathHolds::kCreation || round == kClassifications) {
      // What the caller may not read is refused as such, not taken for a directory without a store.
      if (holds != PathHolds::kNothing) HV_TRY(refuse_unreadable(path));
      return no_bootstrap();
    }
    HV_TRY(settle_store_directory(path));
    holds = classify_path(path);
  }
  HV_TRY(settle_store_directory(path));
  remove_abandoned_beside(path);
  HV_ASSIGN_OR_RETURN(std::shared_ptr<Engine> engine, open_db_with_ttl_filter(path, IfMissing::kAnswerNone));
  if (engine == nullptr) return no_bootstrap();
  std::string record;
  rocksdb::Status status = engine->db()->Get(rocksdb::ReadOptions(), engine->items(), bootstrap_key(), &record);
  if (status.IsNotFound()) return no_bootstrap();
  if (!status.ok()) return engine_error("read bootstrap", status);
  auto decoded = proto::decode<proto::MemoryOpt>(record);
  if (!decoded.ok()) {
    return hv::HvError(hv::Code::Internal, "decode bootstrap MemoryOpt: " + decoded.error().message);
  }
  HV_ASSIGN_OR_RETURN(const hv::Model model, known_model(decoded->model));
  HV_TRY(validate_index_realm(model, opt.realm));
  HV_ASSIGN_OR_RETURN(
      std::unique_ptr<EmbeddedSubstrate> store,
      EmbeddedSubstrate::open(std::move(engine), hv::SparseOperation(model, hv::env::flag_rng(), decoded->seed1, decoded->seed2),
                              opt));
  return Connection{std::move(store), std::move(*decoded)};
}

}  // namespace

hv::Result<Connection> connect(const std::string& path, const proto::SubstrateOpt& opt) {
  HV_TRY(check_not_forked());
  return connect_classified(path, opt, classify_path(path));
}

hv::Result<Connection> open_or_create(const std::string& path, const proto::MemoryOpt& opt, EmptyDirectory empty) {
  HV_TRY(check_not_forked());
  PathHolds holds = classify_path(path);
  for (int round = 0; round < kClassifications && creates_here(holds, empty); ++round) {
    HV_ASSIGN_OR_RETURN(const hv::Model model, model_to_create(opt));
    HV_ASSIGN_OR_RETURN(std::unique_ptr<EmbeddedSubstrate> created, create_new(path, holds, opt, model));
    if (created) return Connection{std::move(created), opt};
    holds = classify_path(path);
  }
  return connect_classified(path, opt.substrate_opt.value_or(proto::SubstrateOpt{}), holds);
}

}  // namespace morvenal::memory::embedded
