// Reading back the fields that every kind's wire form shares (`HvCore::to_base_proto` writes
// them): the model, the domain, the pod and the exponent. The kinds' readers use these so that
// every kind refuses a bad message the same way.
#pragma once

#include <cstdint>

#include "hv/domain.h"
#include "base/hv_error.h"
#include "hv/model.h"
#include "hv/pod.h"
#include "hv/seed128.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv::proto_fields {

// The model 1..5, else FailedPrecondition "unknown model".
Result<Model> read_model(const proto::HyperBinaryProto& message);
// The domain and pod the message names (the defaults when absent); never fail.
Domain read_domain(const proto::HyperBinaryProto& message);
Pod read_pod(const proto::HyperBinaryProto& message);
Seed128 read_seed(const proto::HyperBinaryProto& message);
// 1 when absent; a present 0 is FailedPrecondition "exponent=0 (identity sentinel) is unsupported".
Result<int32_t> read_exponent(const proto::HyperBinaryProto& message);

}  // namespace morvenal::hv::proto_fields
