/*
 * Both updater instantiations live here: a production picks the observed chunk and the learner
 * chunk, bundles into the learner either the observed chunk's identity or its code, and writes the
 * learner chunk back. The template parameter alone chooses the display name, the description hint
 * and the description slot. Both instantiations are compiled here to match the header's extern
 * declarations.
 */
#include "produce/learner_updater.h"

#include "hv/hyper_binary_kind.h"
#include "hv/learner.h"
#include "produce/write_chunk.h"

namespace morvenal::produce {

namespace {

template <Observation O>
constexpr const char* kName = O == Observation::Identity ? "ClusterUpdater" : "SemanticUpdater";

template <Observation O>
constexpr int32_t kHint =
    O == Observation::Identity ? describe::producer_hint::kClusterUpdate : describe::producer_hint::kSemanticUpdate;

hv::HvError failed(const char* text) { return hv::HvError(hv::Code::FailedPrecondition, text); }

}  // namespace

template <Observation O>
hv::Result<std::unique_ptr<LearnerUpdater<O>>> LearnerUpdater<O>::make(Args args, select::ChunkSelectorPtr learner,
                                                                       select::ChunkSelectorPtr observed) {
  HV_ASSIGN_OR_RETURN(select::Depth depth,
                      select::nesting_depth_over({learner->nesting_depth(), observed->nesting_depth()}));
  return std::make_unique<LearnerUpdater>(depth, std::move(args), std::move(learner), std::move(observed));
}

template <Observation O>
uint32_t LearnerUpdater<O>::weight() const {
  // A missing `multiple` and an explicit 0 both give weight 1; multiple=3 gives 3, and that same
  // value is shown by `fmt`.
  return args_.multiple && *args_.multiple != 0 ? *args_.multiple : 1;
}

template <Observation O>
std::string LearnerUpdater<O>::fmt() const {
  return std::string(kName<O>) + "(" + learner_->fmt() + ", " + observed_->fmt() + ", multiple=" +
         std::to_string(weight()) + ")";
}

template <Observation O>
hv::Result<memory::Chunk> LearnerUpdater<O>::produce(memory::SubstrateMutableView& view,
                                                     memory::AssociativeIndex*) const {
  HV_ASSIGN_OR_RETURN(select::Picked observed, select::first_picked(view, *observed_));
  HV_ASSIGN_OR_RETURN(select::Picked learner_pick, select::first_picked(view, *learner_));
  // The pick is an owned copy: its learner is updated in place.
  memory::Chunk chunk = std::move(learner_pick.chunk);
  // `get_mut_if` yields null when the code holds another kind; this check precedes any write, so a
  // refused update stages nothing.
  hv::Learner* learner = chunk.code.get_mut_if<hv::Learner>();
  if (learner == nullptr) return failed("not learner?");
  // Identity turns the observed chunk's id into a hypervector; Code takes its stored code as read.
  const hv::HyperBinaryKind observation =
      O == Observation::Identity ? hv::HyperBinaryKind(observed.chunk.id()) : observed.chunk.code;
  if (observation.model() != learner->model()) return failed("mismatched model");
  // Changes the learner inside the owned chunk copy, so the chunk written next carries the new
  // code.
  learner->bundle_inner(observation, weight());
  // `write_chunk` rather than `index_and_write`: the chunk goes back under its own item key and no
  // posting is added.
  HV_TRY(write_chunk(view, chunk));
  return chunk;
}

template <Observation O>
hv::Result<describe::ChunkProducerProto> LearnerUpdater<O>::to_proto() const {
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto learner, learner_->to_proto());
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto observed, observed_->to_proto());
  describe::ChunkProducerProto record = describe_args(kHint<O>);
  // The template parameter picks which slot of the record receives the two selector descriptions.
  auto& slot = O == Observation::Identity ? record.cluster_update : record.semantic_update;
  slot = describe::chunk_producer_proto::Updater{std::move(learner), std::move(observed)};
  return record;
}

template class LearnerUpdater<Observation::Identity>;
template class LearnerUpdater<Observation::Code>;

}  // namespace morvenal::produce
