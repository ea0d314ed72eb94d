// The shape shared by every producer that carries an argument record (terminal, learner, the
// structure producers, the updaters): the record, the target it names, the chunk it describes and
// the description that copies it.
#pragma once

#include <string>
#include <utility>

#include "describe/chunk_producer_proto.h"
#include "hv/domain.h"
#include "hv/hyper_binary_kind.h"
#include "hv/pod.h"
#include "memory/chunk.h"
#include "produce/chunk_producer.h"

namespace morvenal::produce {

using Args = describe::chunk_producer_proto::Args;

// The record with its target replaced by the description forms of the domain and the pod
// (select/domain_pod_description.h): absent for the default domain or pod.
Args with_target(const hv::Domain& domain, const hv::Pod& pod, Args args);

// The record's target: `Domain::from_proto` and `Pod::from_proto` of its fields (absent: the
// defaults).
std::pair<hv::Domain, hv::Pod> target_of(const Args& args);

// A new chunk of the code as the record describes it: the record's note, a copy of its extra, no
// payload, both indexing flags copied.
memory::Chunk chunk_from(hv::HyperBinaryKind code, const Args& args);

// "{domain}, {pod}": each "None", or "Some(" + the message's debug text + ")".
std::string target_text(const Args& args);

// A producer over an argument record. `domain_pod` is the record's target.
class ArgsProducer : public ChunkProducer {
 public:
  explicit ArgsProducer(Args args) : args_(std::move(args)) {}

  std::pair<hv::Domain, hv::Pod> domain_pod() const override { return target_of(args_); }
  const Args& args() const { return args_; }

 protected:
  // A description of the given hint holding a full copy of the record and no kind record.
  describe::ChunkProducerProto describe_args(int32_t hint) const;

  Args args_;
};

}  // namespace morvenal::produce
