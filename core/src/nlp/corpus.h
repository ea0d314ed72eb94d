// The nine store domains in which the trainer keeps what it learns about one language, and the
// pod under which a surface text is observed.
//
// Names are "<language label>/<suffix>" under a domain prefix, so the same language always trains
// into the same domains in any store, and two languages never share one. The ids are hashed from
// the prefix label and the name and so are part of the stored format. Both functions are pure.
#pragma once

#include <cstdint>
#include <string_view>

#include "hv/domain.h"
#include "hv/model.h"
#include "hv/pod.h"

namespace morvenal::nlp {

struct Corpus {
  hv::Domain feats;      // terminals of feature sets
  hv::Domain token;      // token octopuses
  hv::Domain in;         // marks of parent-to-child edges
  hv::Domain out;        // pool addresses of the sibling chain
  hv::Domain down;       // pool addresses of first children and surface texts
  hv::Domain down_mark;  // marks of first-child edges
  hv::Domain edge;       // terminals of edges, BEGIN and END, the data side of observations
  hv::Domain entity;     // terminals of entities
  hv::Domain pool;       // member domain of the language's learner pool
  hv::Model model = hv::Model::Unknown;
  int32_t lang = 0;

  // The domains of (prefix, language) for a store of `model`. A language without a label gives
  // names beginning with "/". A prefix without a label is a programming error that stops with
  // "corpus: config carries no domain prefix".
  static Corpus make(hv::Model model, int32_t prefix, int32_t lang);
};

// The pod of a surface text: its seed is the message hash of an `EdgeProto` whose head side is a
// `FeatsProto` carrying only the text; empty word, prewired value 0. Language-independent.
hv::Pod observation_pod(std::string_view text);

}  // namespace morvenal::nlp
