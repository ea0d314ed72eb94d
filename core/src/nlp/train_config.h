// What a training run is configured with: the languages it accepts, each with the number of
// members of its learner pool, and the domain prefix of the corpus domains.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/hv_error.h"

namespace morvenal::nlp {

// A `Language.E` number as the trainer reads it: 0 to 5 as they are, every other number 0.
int32_t language_value(int32_t lang);

struct TrainConfig {
  // (language, pool members) pairs; the first entry of a language counts.
  std::vector<std::pair<int32_t, uint32_t>> langs;
  // A `DomainPrefix.E` value; 6 or more is read as 0.
  int32_t prefix = 0;

  // The configuration of the Python entry: English and Chinese with 65,536 pool members each,
  // under the NLP prefix.
  static TrainConfig standard();

  // The pool size of the language (read with `language_value`, like the entries' languages).
  // Without an entry: FailedPrecondition "TrainConfig.langs has no entry for language {}" with
  // the language's enumerator name ("French", "Unknown").
  hv::Result<uint32_t> capacity_for(int32_t lang) const;
  // The prefix as the corpus reads it.
  int32_t prefix_value() const;
};

}  // namespace morvenal::nlp
