// The training driver: trains a batch of parsed sentences into a store with the standard
// configuration (English and Chinese, 65,536 pool members each, NLP domain prefix).
//
// One trainer per language, made on the language's first sentence (its BEGIN and END terminals
// committed at once); one mutable view per sentence, committed after the sentence trained; at the
// end one view per language that writes its pool. Views are used one at a time. Sentences whose
// tree cannot be built are counted and skipped; every other error ends the call, leaving what was
// committed before it and writing no pool.
#pragma once

#include <cstdint>
#include <utility>

#include "base/hv_error.h"
#include "memory/substrate.h"
#include "nlp/train_config.h"
#include "proto/nlp_messages.h"

namespace morvenal::nlp {

// (trained, failed). Before anything is written, every sentence's language must have a
// configuration entry; otherwise the call fails with FailedPrecondition "TrainConfig.langs has no
// entry for language {}" and the store is left untouched. The Python entry always trains with the
// standard configuration; tools that need small pools (the fuzz target) pass their own.
hv::Result<std::pair<uint64_t, uint64_t>> train_parse_response(memory::Substrate& substrate,
                                                               const proto::nlp::ParseResponse& response,
                                                               const TrainConfig& config = TrainConfig::standard());

}  // namespace morvenal::nlp
