/*
 * Rebuilds chunk selectors and chunk producers from their proto descriptions. Each description's
 * hint picks one case, and that case needs a matching record. A missing record fails with
 * FailedPrecondition, and an unknown hint fails with Unimplemented. Rebuilder handles nested
 * descriptions recursively, one level deeper each time, and checks the current level against the
 * nesting limit before going down. This lets selectors contain producers and the other way round.
 * Results come back as owned interface pointers inside hv::Result, and the first error reached in
 * a case is the one returned.
 */
#include "rebuild/deserialize.h"

#include <string>
#include <utility>
#include <vector>

#include "hv/domain.h"
#include "hv/hyper_binary_kind.h"
#include "hv/pod.h"
#include "memory/chunk.h"
#include "produce/learner_producer.h"
#include "produce/learner_updater.h"
#include "produce/producers.h"
#include "produce/structure_producers.h"
#include "produce/terminal_producer.h"
#include "select/attractors.h"
#include "select/by_item_key.h"
#include "select/joiner.h"
#include "select/learner_sampler.h"
#include "select/literal.h"
#include "select/near_neighbor_search.h"
#include "select/nesting.h"
#include "select/not_found_labeler.h"
#include "select/only_domain.h"
#include "select/producer_picker.h"
#include "select/range_selector.h"
#include "select/sequence_members.h"
#include "select/with_sparkle.h"
#include "train/train_carriage.h"
#include "train/train_inserter.h"
#include "train/train_walk.h"

namespace morvenal::describe::deserialize {

namespace {

using produce::ChunkProducerPtr;
using select::ChunkSelectorPtr;
using SelectorResult = hv::Result<ChunkSelectorPtr>;
using ProducerResult = hv::Result<ChunkProducerPtr>;
namespace csp = chunk_selector_proto;

// This error is the one used for every absent record or part. The text names the missing field,
// for example "missing range inner".
hv::HvError missing(const char* text) { return hv::HvError(hv::Code::FailedPrecondition, text); }

// A built kind, as the owned interface pointer.
template <class Base, class T>
hv::Result<std::unique_ptr<Base>> owned(hv::Result<std::unique_ptr<T>> built) {
  // A failed build keeps its error unchanged. A successful one has its pointer converted to the
  // base class.
  if (!built.ok()) return std::move(built).error();
  return std::unique_ptr<Base>(std::move(*built));
}
template <class T>
SelectorResult selector_of(hv::Result<std::unique_ptr<T>> built) {
  return owned<select::ChunkSelector>(std::move(built));
}
template <class T>
ProducerResult producer_of(hv::Result<std::unique_ptr<T>> built) {
  return owned<produce::ChunkProducer>(std::move(built));
}

// An absent vector message fails with `text`. A present one is converted by
// hv::HyperBinaryKind::from_proto, and any error from that conversion is returned as it is.
hv::Result<hv::HyperBinaryKind> vector_of(const std::optional<proto::HyperBinaryProto>& message, const char* text) {
  if (!message) return missing(text);
  return hv::HyperBinaryKind::from_proto(*message);
}

// One rebuilding at one nesting level; nested descriptions are rebuilt one level further down,
// after the level is checked against the limit.
class Rebuilder {
 public:
  // The public entry points start at level 1. A top-level description is therefore level 1, and
  // its direct parts are rebuilt at level 2.
  explicit Rebuilder(int level) : level_(level) {}

  SelectorResult selector(const ChunkSelectorProto& d) const;
  ProducerResult producer(const ChunkProducerProto& d) const;

 private:
  // A nested description one level down.
  SelectorResult inner(const ChunkSelectorProto& d) const {
    // The depth check runs before the next Rebuilder is made, so a chain that is too deep stops at
    // the level where the check fails. No deeper part is looked at.
    HV_TRY(select::nesting_depth_over({level_}));
    return Rebuilder(level_ + 1).selector(d);
  }
  ProducerResult inner(const ChunkProducerProto& d) const {
    HV_TRY(select::nesting_depth_over({level_}));
    return Rebuilder(level_ + 1).producer(d);
  }
  // A required nested part: absent fails with `text`.
  template <class Description>
  auto required(const proto::Box<Description>& part, const char* text) const -> decltype(inner(*part)) {
    if (!part) return missing(text);
    return inner(*part);
  }
  // A kind over one required nested selector: the record (absent: `absent`), then the part
  // (absent: `part_text`), then `make` (record, rebuilt part) building the kind.
  template <class Record, class Make>
  SelectorResult over_one(const proto::Box<Record>& record, const char* absent, SelectorDescription Record::*part,
                          const char* part_text, Make make) const {
    // The checks run in a fixed order: record, then part, then build. An absent record is reported
    // even if its part would also be absent.
    if (!record) return missing(absent);
    HV_ASSIGN_OR_RETURN(ChunkSelectorPtr inner_selector, required((*record).*part, part_text));
    return selector_of(make(*record, std::move(inner_selector)));
  }
  // An optional nested selector: absent gives null.
  SelectorResult optional(const SelectorDescription& part) const {
    // A null pointer here is a success, not an error. Callers pass it on to the kind as "none", as
    // in the stop of a train walk or the payload of a train insert.
    if (!part) return ChunkSelectorPtr();
    return inner(*part);
  }

  SelectorResult attractor(const ChunkSelectorProto& d) const;
  SelectorResult train_selector(const ChunkSelectorProto& d) const;
  ProducerResult structure_producer(const ChunkProducerProto& d, const produce::Args& args) const;

  int level_;
};

SelectorResult Rebuilder::selector(const ChunkSelectorProto& d) const {
  namespace hint = selector_hint;
  switch (d.hint) {
    case hint::kLiterals: {
      if (!d.literals) return missing("missing literals");
      std::vector<memory::Chunk> chunks;
      // No nested description is involved, so literals do not count as a nesting level. The first
      // chunk that fails Chunk::from_proto stops the rebuild, and the chunks built so far are
      // thrown away.
      chunks.reserve(d.literals->chunks.size());
      for (const proto::Chunk& message : d.literals->chunks) {
        HV_ASSIGN_OR_RETURN(memory::Chunk chunk, memory::Chunk::from_proto(message));
        chunks.push_back(std::move(chunk));
      }
      return ChunkSelectorPtr(std::make_unique<select::Literal>(std::move(chunks)));
    }
    case hint::kWithSparkle:
      // Domain and pod are converted directly from the record with no failure path. The only error
      // in this case is the absent record.
      if (!d.with_sparkle) return missing("missing with_sparkle");
      return ChunkSelectorPtr(std::make_unique<select::WithSparkle>(hv::Domain::from_proto(d.with_sparkle->domain),
                                                                    hv::Pod::from_proto(d.with_sparkle->pod)));
    case hint::kJoiner: {
      if (!d.joiner) return missing("missing joiner");
      std::vector<ChunkSelectorPtr> selectors;
      selectors.reserve(d.joiner->selectors.size());
      // Parts are rebuilt in their listed order, each one level down. An empty list gives
      // Joiner::make an empty vector.
      for (const ChunkSelectorProto& part : d.joiner->selectors) {
        HV_ASSIGN_OR_RETURN(ChunkSelectorPtr s, inner(part));
        selectors.push_back(std::move(s));
      }
      return selector_of(select::Joiner::make(std::move(selectors)));
    }
    case hint::kNotFound:
      return over_one(d.not_found, "missing not_found", &csp::NotFoundLabeller::inner, "missing not_found inner",
                      [](const auto&, ChunkSelectorPtr s) { return select::NotFoundLabeler::make(std::move(s)); });
    case hint::kRange:
      return over_one(d.range, "missing range", &csp::Range::inner, "missing range inner",
                      [](const csp::Range& r, ChunkSelectorPtr s) {
                        return select::RangeSelector::make(std::move(s), r.start, r.limit);
                      });
    case hint::kDomain:
      return over_one(d.domain, "missing domain", &csp::OnlyDomain::inner, "missing domain inner",
                      [](const csp::OnlyDomain& r, ChunkSelectorPtr s) {
                        return select::OnlyDomain::make(hv::Domain::from_proto(r.domain), std::move(s));
                      });
    case hint::kProducerPicker: {
      if (!d.producer_picker) return missing("missing producer_picker");
      HV_ASSIGN_OR_RETURN(ChunkProducerPtr p, required(d.producer_picker->producer, "missing producer"));
      return selector_of(select::ProducerPicker::make(std::move(p)));
    }
    case hint::kItemMemoryKey: {
      if (!d.item_memory_key) return missing("missing item_memory_key");
      const auto& key = *d.item_memory_key;
      std::optional<hv::Domain> domain;
      std::optional<hv::Pod> pod;
      // Domain and pod are independent. Each stays nullopt when its message is absent, and
      // ByItemKey gets whichever ones are set.
      if (key.domain) domain = hv::Domain::from_proto(*key.domain);
      if (key.pod) pod = hv::Pod::from_proto(*key.pod);
      return ChunkSelectorPtr(std::make_unique<select::ByItemKey>(std::move(domain), std::move(pod)));
    }
    case hint::kNear:
      return over_one(d.near, "missing near", &csp::NearNeighborSearch::attractor, "missing near.attractor",
                      [](const csp::NearNeighborSearch& r, ChunkSelectorPtr s) {
                        return select::NearNeighborSearch::make(r.threshold, std::move(s));
                      });
    case hint::kSimilarComposite: {
      if (!d.similar_composite) return missing("missing similar");
      // Setting a threshold is rejected with InvalidArgument. This check comes before the
      // attractor check, so a record with both a threshold and no attractor reports the threshold.
      if (d.similar_composite->threshold) {
        return hv::HvError(hv::Code::InvalidArgument, "similar takes no threshold");
      }
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr s,
                          required(d.similar_composite->attractor, "missing similar_composite.attractor"));
      return selector_of(select::Similar::make(std::move(s)));
    }
    case hint::kLearnerSampler:
      return over_one(d.learner_sampler, "missing learner_sampler", &csp::LearnerSampler::learner, "missing learner",
                      [](const auto&, ChunkSelectorPtr s) { return select::LearnerSampler::make(std::move(s)); });
    case hint::kSequenceMembers:
      return over_one(d.sequence_members, "missing sequence_members", &csp::SequenceMembers::sequence,
                      "missing sequence",
                      [](const auto&, ChunkSelectorPtr s) { return select::SequenceMembers::make(std::move(s)); });
    case hint::kTrainForward:
    case hint::kTrainBackward:
    case hint::kTrainCarriage:
    case hint::kTrainNext:
    case hint::kTrainPrev:
      return train_selector(d);
    case hint::kSetMembers:
    case hint::kSequenceMember:
    case hint::kTentacle:
    case hint::kSetAttractor:
    case hint::kSequenceAttractor:
    case hint::kOctopusAttractor:
    case hint::kSequenceShiftAttractor:
    case hint::kAnalogicalReasoner:
    case hint::kWithCodeModifier:
    case hint::kWithIdModifier:
      return attractor(d);
    default:
      // Hint 30 (`TrainChildren`), 31, 44, 0 and every value outside the table.
      return hv::HvError(hv::Code::Unimplemented, "unknown selector hint: " + std::to_string(d.hint));
  }
}

SelectorResult Rebuilder::train_selector(const ChunkSelectorProto& d) const {
  namespace hint = selector_hint;
  // Only the five train hints sent from selector() reach this function. The default branch
  // therefore handles kTrainNext and kTrainPrev.
  switch (d.hint) {
    case hint::kTrainForward:
    case hint::kTrainBackward: {
      const bool forward = d.hint == hint::kTrainForward;
      const auto& walk = forward ? d.train_forward : d.train_backward;
      // Start is required, but stop may be absent. For example, a forward walk with no stop passes
      // a null stop to TrainForward::make.
      if (!walk) return missing(forward ? "missing train_forward" : "missing train_backward");
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr start, required(walk->start, "missing start"));
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr stop, optional(walk->stop));
      if (forward) return selector_of(train::TrainForward::make(std::move(start), std::move(stop)));
      return selector_of(train::TrainBackward::make(std::move(start), std::move(stop)));
    }
    case hint::kTrainCarriage:
      if (!d.train_carriage) return missing("missing train_carriage");
      return ChunkSelectorPtr(std::make_unique<train::TrainCarriage>(hv::Domain::from_proto(d.train_carriage->domain),
                                                                     hv::Pod::from_proto(d.train_carriage->pod)));
    default: {
      // forward is true only for kTrainNext. It picks the train_next record, its error text, and
      // the direction passed to TrainStep::make.
      const bool forward = d.hint == hint::kTrainNext;
      return over_one(forward ? d.train_next : d.train_prev, forward ? "missing train_next" : "missing train_prev",
                      &csp::TrainStep::start, "missing start", [forward](const auto&, ChunkSelectorPtr s) {
                        return train::TrainStep::make(std::move(s), forward);
                      });
    }
  }
}

SelectorResult Rebuilder::attractor(const ChunkSelectorProto& d) const {
  namespace hint = selector_hint;
  // Only the ten attractor hints sent from selector() reach this function. The default branch
  // handles kWithIdModifier and kWithCodeModifier.
  switch (d.hint) {
    case hint::kSetMembers:
      return over_one(d.set_members, "missing set_members", &csp::SetMembers::set, "missing set",
                      [](const auto&, ChunkSelectorPtr s) { return select::SetMembersAttractor::make(std::move(s)); });
    case hint::kSequenceMember:
      return over_one(d.sequence_member, "missing sequence_member", &csp::SequenceMember::sequence,
                      "missing sequence", [](const csp::SequenceMember& r, ChunkSelectorPtr s) {
                        return select::SequenceMemberAttractor::make(std::move(s), r.position);
                      });
    case hint::kTentacle:
      return over_one(d.tentacle, "missing tentacle", &csp::TentacleAttractor::octopus, "missing octopus",
                      [](const csp::TentacleAttractor& r, ChunkSelectorPtr s) {
                        return select::TentacleAttractor::make(std::move(s), r.key);
                      });
    case hint::kSetAttractor:
      return over_one(d.set_attractor, "missing set_attractor", &csp::SetAttractor::member, "missing member",
                      [](const csp::SetAttractor& r, ChunkSelectorPtr s) {
                        return select::SetAttractor::make(hv::Domain::from_proto(r.domain), std::move(s));
                      });
    case hint::kSequenceAttractor:
      return over_one(d.sequence_attractor, "missing sequence_attractor", &csp::SequenceAttractor::member,
                      "missing member", [](const csp::SequenceAttractor& r, ChunkSelectorPtr s) {
                        return select::SequenceAttractor::make(hv::Domain::from_proto(r.domain), std::move(s),
                                                               r.position);
                      });
    case hint::kOctopusAttractor:
      return over_one(d.octopus_attractor, "missing octopus_attractor", &csp::OctopusAttractor::value,
                      "missing value", [](const csp::OctopusAttractor& r, ChunkSelectorPtr s) {
                        return select::OctopusAttractor::make(r.key, std::move(s));
                      });
    case hint::kSequenceShiftAttractor:
      return over_one(d.sequence_shift_attractor, "missing sequence_shift_attractor", &csp::SequenceShift::sequence,
                      "missing sequence", [](const csp::SequenceShift& r, ChunkSelectorPtr s) {
                        return select::SequenceShiftAttractor::make(std::move(s), r.shift);
                      });
    case hint::kAnalogicalReasoner: {
      if (!d.analogical_reasoner) return missing("missing analogical_reasoner");
      const auto& r = *d.analogical_reasoner;
      // Parts are checked in this order: dst, src, feature. When several are absent, the error
      // names dst first.
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr dst, required(r.dst, "missing dst"));
      HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind src, vector_of(r.src, "missing src"));
      HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind feature, vector_of(r.feature, "missing feature"));
      return selector_of(select::AnalogicalReasoner::make(std::move(src), std::move(feature), std::move(dst)));
    }
    default: {
      // Both modifier kinds read the same fields, inner and modifier. Only the record they come
      // from and the kind built differ.
      const bool id_base = d.hint == hint::kWithIdModifier;
      const auto& r = id_base ? d.with_id_modifier : d.with_code_modifier;
      if (!r) return missing(id_base ? "missing with_id_modifier" : "missing with_code_modifier");
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr s, required(r->inner, "missing inner"));
      HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind modifier, vector_of(r->modifier, "missing modifier"));
      if (id_base) return selector_of(select::WithIDModifier::make(std::move(modifier), std::move(s)));
      return selector_of(select::WithCodeModifier::make(std::move(modifier), std::move(s)));
    }
  }
}

ProducerResult Rebuilder::producer(const ChunkProducerProto& d) const {
  namespace hint = producer_hint;
  // An absent args record gives default-constructed Args, so terminal and learner producers still
  // get a domain and pod, built from the defaults.
  produce::Args args = d.args ? *d.args : produce::Args();
  switch (d.hint) {
    case hint::kProducers: {
      if (!d.producers) return missing("missing producers");
      // primary is required. The others may be an empty list, and each of them is rebuilt one
      // level down in order.
      HV_ASSIGN_OR_RETURN(ChunkProducerPtr primary, required(d.producers->primary, "missing primary"));
      std::vector<ChunkProducerPtr> others;
      others.reserve(d.producers->others.size());
      for (const ChunkProducerProto& part : d.producers->others) {
        HV_ASSIGN_OR_RETURN(ChunkProducerPtr p, inner(part));
        others.push_back(std::move(p));
      }
      return producer_of(produce::Producers::make(std::move(primary), std::move(others)));
    }
    case hint::kTerminal:
    case hint::kLearner: {
      const hv::Domain domain = hv::Domain::from_proto(args.domain);
      const hv::Pod pod = hv::Pod::from_proto(args.pod);
      // Both kinds take only the args and the domain and pod built from them, so there is no
      // nested description and no missing-record error. args is moved here after domain and pod
      // have already been read from it.
      if (d.hint == hint::kTerminal) return ChunkProducerPtr(produce::new_terminal(domain, pod, std::move(args)));
      return ChunkProducerPtr(produce::new_learner(domain, pod, std::move(args)));
    }
    case hint::kSet:
    case hint::kSequence:
    case hint::kOctopus:
    case hint::kDart:
      return structure_producer(d, args);
    case hint::kClusterUpdate:
    case hint::kSemanticUpdate: {
      const bool cluster = d.hint == hint::kClusterUpdate;
      const auto& r = cluster ? d.cluster_update : d.semantic_update;
      if (!r) return missing(cluster ? "missing cluster_update" : "missing semantic_update");
      // learner is checked before observed, so a record missing both reports "missing learner".
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr learner, required(r->learner, "missing learner"));
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr observed, required(r->observed, "missing observed"));
      if (cluster) return producer_of(produce::ClusterUpdater::make(std::move(args), std::move(learner), std::move(observed)));
      return producer_of(produce::SemanticUpdater::make(std::move(args), std::move(learner), std::move(observed)));
    }
    case hint::kTrainInsertAfter:
    case hint::kTrainInsertBefore: {
      const bool before = d.hint == hint::kTrainInsertBefore;
      const auto& r = before ? d.train_insert_before : d.train_insert_after;
      if (!r) return missing(before ? "missing train_insert_before" : "missing train_insert_after");
      // carriage is required and payload may be absent. before is true only for
      // kTrainInsertBefore, and it picks both the record and the flag passed to
      // TrainInserter::make.
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr carriage, required(r->carriage, "missing carriage"));
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr payload, optional(r->payload));
      return producer_of(train::TrainInserter::make(std::move(args), std::move(carriage), std::move(payload), before));
    }
    default:
      return hv::HvError(hv::Code::Unimplemented, "unknown picker type: " + std::to_string(d.hint));
  }
}

ProducerResult Rebuilder::structure_producer(const ChunkProducerProto& d, const produce::Args& args) const {
  namespace hint = producer_hint;
  // The domain and pod for all four structure kinds come from the producer's args, not from the
  // structure record.
  const hv::Domain domain = hv::Domain::from_proto(args.domain);
  const hv::Pod pod = hv::Pod::from_proto(args.pod);
  switch (d.hint) {
    case hint::kSet: {
      if (!d.set) return missing("missing set");
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr members, required(d.set->members, "missing members"));
      return producer_of(produce::from_set_members(domain, pod, std::move(members), args));
    }
    case hint::kSequence: {
      if (!d.sequence) return missing("missing sequence");
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr members, required(d.sequence->members, "missing members"));
      return producer_of(produce::from_sequence_members(domain, pod, std::move(members), d.sequence->start, args));
    }
    case hint::kOctopus: {
      if (!d.octopus) return missing("missing octopus");
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr values, required(d.octopus->values, "missing values"));
      std::vector<hv::Pod> keys;
      keys.reserve(d.octopus->keys.size());
      // Each key is converted in order with no failure path, so the keys vector has the same
      // length and order as the description's keys.
      for (const proto::Pod& key : d.octopus->keys) keys.push_back(hv::Pod::from_proto(key));
      return producer_of(produce::from_key_values(domain, pod, std::move(keys), std::move(values), args));
    }
    // Only kDart reaches the default branch, because producer() sends just the four structure
    // hints here. tail is checked before head.
    default: {
      if (!d.dart) return missing("missing dart");
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr tail, required(d.dart->tail, "missing tail"));
      HV_ASSIGN_OR_RETURN(ChunkSelectorPtr head, required(d.dart->head, "missing head"));
      return producer_of(produce::new_dart(domain, pod, std::move(tail), std::move(head), args));
    }
  }
}

}  // namespace

// Starts a selector rebuild at level 1. Nested selectors and producers are then checked against
// the nesting limit level by level.
hv::Result<select::ChunkSelectorPtr> to_chunk_selector(const ChunkSelectorProto& description) {
  return Rebuilder(1).selector(description);
}

// Starts a producer rebuild at level 1, the same starting level used for selectors.
hv::Result<produce::ChunkProducerPtr> to_chunk_producer(const ChunkProducerProto& description) {
  return Rebuilder(1).producer(description);
}

}  // namespace morvenal::describe::deserialize
