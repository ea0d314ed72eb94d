/*
 * Language and prefix numbers outside 0 to 5 fold to 0, and a language's pool size is found by a
 * linear scan of `langs`.
 */
#include "nlp/train_config.h"

#include <string>

#include "proto/enums.h"
#include "proto/nlp_enums.h"

namespace morvenal::nlp {

int32_t language_value(int32_t lang) { return lang >= 0 && lang <= 5 ? lang : 0; }

TrainConfig TrainConfig::standard() {
  return TrainConfig{
      .langs = {{static_cast<int32_t>(proto::nlp::Language::English), 65536},
                {static_cast<int32_t>(proto::nlp::Language::Chinese), 65536}},
      .prefix = static_cast<int32_t>(proto::DomainPrefix::Nlp),
  };
}

hv::Result<uint32_t> TrainConfig::capacity_for(int32_t lang) const {
  const int32_t wanted = language_value(lang);
  for (const auto& [language, capacity] : langs) {
    // Both sides are folded, so an entry for 9 answers a request for 0, and the first matching
    // entry wins over any later duplicate.
    if (language_value(language) == wanted) return capacity;
  }
  return hv::HvError(hv::Code::FailedPrecondition, "TrainConfig.langs has no entry for language " +
                                                       std::string(*proto::nlp::language_debug_name(wanted)));
}

int32_t TrainConfig::prefix_value() const { return prefix >= 0 && prefix <= 5 ? prefix : 0; }

}  // namespace morvenal::nlp
