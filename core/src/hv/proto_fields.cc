/*
 * Decodes the fields that every kind's message shares, turning an unknown model or a present zero
 * exponent into FailedPrecondition, while the domain, pod and seed reads cannot fail and fall back
 * to their defaults.
 */
#include "hv/proto_fields.h"

namespace morvenal::hv::proto_fields {

Result<Model> read_model(const proto::HyperBinaryProto& message) {
  auto model = model_from_i32_valid(message.model);
  if (!model) return make_error(Code::FailedPrecondition, "unknown model");
  return *model;
}

Domain read_domain(const proto::HyperBinaryProto& message) { return Domain::from_proto(message.domain); }

Pod read_pod(const proto::HyperBinaryProto& message) { return Pod::from_proto(message.pod); }

Seed128 read_seed(const proto::HyperBinaryProto& message) { return Seed128{read_domain(message), read_pod(message)}; }

Result<int32_t> read_exponent(const proto::HyperBinaryProto& message) {
  // An absent exponent means 1; only a present value is checked, and every nonzero one passes
  // unchanged.
  if (!message.exponent) return 1;
  if (*message.exponent == 0) {
    return make_error(Code::FailedPrecondition, "exponent=0 (identity sentinel) is unsupported");
  }
  return *message.exponent;
}

}  // namespace morvenal::hv::proto_fields
