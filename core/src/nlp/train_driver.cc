/*
 * Trains one parse response into the store. It first checks every sentence's language against the
 * configuration, then keeps one `Trainer` per folded language in a map, made and prepared with
 * `before_train` on that language's first sentence. Each sentence trains in its own committed
 * view. After the loop, each trainer's pool is written by `LearnerPoolProducer` in one more
 * committed view. Trees that cannot be built only raise `failed`; any other error returns at once.
 */
#include "nlp/train_driver.h"

#include <map>

#include "nlp/parse_tree.h"
#include "nlp/train_config.h"
#include "nlp/trainer.h"
#include "produce/learner_pool_producer.h"

namespace morvenal::nlp {

namespace {

// Runs `step` in a fresh mutable view and commits the view after its success; a failed step
// drops the view uncommitted.
template <typename Step>
hv::Status in_committed_view(memory::Substrate& substrate, Step&& step) {
  HV_ASSIGN_OR_RETURN(auto view, substrate.new_mutable_view(std::nullopt));
  // `HV_TRY` returns before `commit`, so a failed step's staged writes never reach the store.
  HV_TRY(step(*view, substrate.index()));
  return view->commit();
}

}  // namespace

hv::Result<std::pair<uint64_t, uint64_t>> train_parse_response(memory::Substrate& substrate,
                                                               const proto::nlp::ParseResponse& response,
                                                               const TrainConfig& config) {
  const hv::Model model = substrate.so().model();
  // This pass opens no view, so a missing language fails before anything is written; the looked-up
  // capacity itself is discarded.
  for (const auto& sentence : response.sentences) HV_TRY(config.capacity_for(language_value(sentence.lang)));

  std::map<int32_t, Trainer> trainers;
  uint64_t trained = 0;
  uint64_t failed = 0;
  for (const auto& sentence : response.sentences) {
    const int32_t lang = language_value(sentence.lang);
    auto found = trainers.find(lang);
    // The trainer is made before the tree is built, so a language whose first sentence fails to
    // parse still gets its BEGIN and END terminals committed.
    if (found == trainers.end()) {
      HV_ASSIGN_OR_RETURN(Trainer trainer, Trainer::make(model, lang, config));
      HV_TRY(in_committed_view(substrate, [&](memory::SubstrateMutableView& view, memory::AssociativeIndex* index) {
        return trainer.before_train(view, index);
      }));
      // The map is keyed by the folded language, so sentences of languages 7 and 0 share one
      // trainer.
      found = trainers.emplace(lang, std::move(trainer)).first;
    }
    auto tree = ParseTree::from_parsed_sentence(sentence);
    if (!tree.ok()) {
      ++failed;
      continue;
    }
    Trainer& trainer = found->second;
    HV_TRY(in_committed_view(substrate, [&](memory::SubstrateMutableView& view, memory::AssociativeIndex* index) {
      return trainer.train(view, index, *tree);
    }));
    ++trained;
  }

  for (auto& entry : trainers) {
    Trainer& trainer = entry.second;
    HV_TRY(in_committed_view(substrate, [&](memory::SubstrateMutableView& view,
                                            memory::AssociativeIndex* index) -> hv::Status {
      if (trainer.flushed()) return hv::Status::Ok();
      // The producer gets the trainer's shared pool pointer; the sentinel chunk it returns is
      // dropped.
      HV_TRY(produce::LearnerPoolProducer(trainer.pool()).produce(view, index));
      trainer.mark_flushed();
      return hv::Status::Ok();
    }));
  }
  return std::make_pair(trained, failed);
}

}  // namespace morvenal::nlp
