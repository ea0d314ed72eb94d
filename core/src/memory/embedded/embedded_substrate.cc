#include "memory/embedded/embedded_substrate.h"

#include <rocksdb/db.h>

#include "hv/env.h"
#include "base/hash.h"
#include "memory/embedded/embedded_view.h"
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
  if (gc_) gc_->stop();
}

void EmbeddedSubstrate::reseed(uint64_t seed_hi, uint64_t seed_lo) {
  so_ = hv::SparseOperation(so_.model(), so_.rng_hint(), seed_hi, seed_lo);
}

hv::Result<std::unique_ptr<SubstrateView>> EmbeddedSubstrate::new_view(std::optional<int32_t> session) {
  return std::unique_ptr<SubstrateView>(new EmbeddedView(engine_, index_, cache_, session, false));
}

hv::Result<std::unique_ptr<SubstrateMutableView>> EmbeddedSubstrate::new_mutable_view(std::optional<int32_t> session) {
  return std::unique_ptr<SubstrateMutableView>(new EmbeddedView(engine_, index_, cache_, session, true));
}

hv::Status EmbeddedSubstrate::compact() {
  for (rocksdb::ColumnFamilyHandle* partition : {engine_->items(), engine_->index()}) {
    rocksdb::Status status = engine_->major_compact(partition);
    if (!status.ok()) return engine_error("major_compact", status);
  }
  return hv::Status::Ok();
}

hv::Result<std::unique_ptr<EmbeddedSubstrate>> create(const std::string& path, const proto::MemoryOpt& opt) {
  HV_ASSIGN_OR_RETURN(const hv::Model model, known_model(opt.model));
  const proto::SubstrateOpt so = opt.substrate_opt.value_or(proto::SubstrateOpt{});
  // Refused before the directory is touched, so a refusal never leaves an unusable store behind.
  HV_TRY(validate_index_realm(model, so.realm));
  HV_ASSIGN_OR_RETURN(std::shared_ptr<Engine> engine, open_db_with_ttl_filter(path));
  const std::string record = proto::encode(opt);
  rocksdb::Status status = engine->db()->Put(rocksdb::WriteOptions(), engine->items(), bootstrap_key(), record);
  if (!status.ok()) return engine_error("write bootstrap", status);
  return EmbeddedSubstrate::open(std::move(engine), hv::SparseOperation(model, hv::env::flag_rng(), opt.seed1, opt.seed2),
                                 so);
}

hv::Result<std::unique_ptr<EmbeddedSubstrate>> create_with(const std::string& path, int32_t model, uint64_t seed1,
                                                           uint64_t seed2, uint32_t realm, int32_t index_ttl_secs,
                                                           int32_t gc_interval_secs) {
  proto::MemoryOpt opt;
  opt.model = model;
  opt.seed1 = seed1;
  opt.seed2 = seed2;
  opt.substrate_opt = proto::SubstrateOpt{gc_interval_secs, index_ttl_secs, realm};
  return create(path, opt);
}

hv::Result<Connection> connect(const std::string& path, const proto::SubstrateOpt& opt) {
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

}  // namespace morvenal::memory::embedded
