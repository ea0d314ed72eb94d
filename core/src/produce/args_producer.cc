/*
 * Argument-record helpers shared by producers: `with_target` and `target_of` convert a record's
 * target between domain and pod values and their description forms. `chunk_from` copies the
 * record's note, extra and indexing flags into a new chunk, and `describe_args` wraps a copy of
 * the record with a hint.
 */
#include "produce/args_producer.h"

#include "select/domain_pod_description.h"

namespace morvenal::produce {

Args with_target(const hv::Domain& domain, const hv::Pod& pod, Args args) {
  args.domain = select::describe_domain(domain);
  args.pod = select::describe_pod(pod);
  return args;
}

std::pair<hv::Domain, hv::Pod> target_of(const Args& args) {
  return {hv::Domain::from_proto(args.domain), hv::Pod::from_proto(args.pod)};
}

memory::Chunk chunk_from(hv::HyperBinaryKind code, const Args& args) {
  memory::Chunk chunk(std::move(code));
  chunk.note = args.note;
  chunk.extra = args.extra;
  chunk.enable_semantic_indexing = args.enable_semantic_indexing;
  chunk.disable_id_indexing = args.disable_id_indexing;
  return chunk;
}

std::string target_text(const Args& args) {
  return select::optional_debug(args.domain) + ", " + select::optional_debug(args.pod);
}

describe::ChunkProducerProto ArgsProducer::describe_args(int32_t hint) const {
  describe::ChunkProducerProto record;
  record.args = args_;
  record.hint = hint;
  return record;
}

}  // namespace morvenal::produce
