/*
 * Derives a language's nine domains by joining its label, a slash and a fixed suffix under the
 * prefix, and hashes a text into its observation pod.
 */
#include "nlp/corpus.h"

#include <string>

#include "base/hv_error.h"
#include "proto/message_hash.h"
#include "proto/nlp_messages.h"
#include "proto/proto_label.h"

namespace morvenal::nlp {

Corpus Corpus::make(hv::Model model, int32_t prefix, int32_t lang) {
  if (!hv::domain_prefix_label(prefix)) hv::stop("corpus: config carries no domain prefix");
  const auto label = proto::proto_label::enum_label("morvenal.nlp.Language.E", lang);
  const std::string stem = std::string(label ? label->label : std::string_view()) + "/";
  // For a language labelled L, the suffix "down-mark" names "L/down-mark".
  auto domain = [&](std::string_view suffix) { return hv::Domain::from_prefix(prefix, stem + std::string(suffix)); };
  return Corpus{
      .feats = domain("feats"),
      .token = domain("token"),
      .in = domain("in"),
      .out = domain("out"),
      .down = domain("down"),
      .down_mark = domain("down-mark"),
      .edge = domain("edge"),
      .entity = domain("entity"),
      .pool = domain("pool"),
      .model = model,
      .lang = lang,
  };
}

hv::Pod observation_pod(std::string_view text) {
  proto::nlp::EdgeProto edge;
  // Only the head side is set, and on it only the text, so the hash, and with it the pod, depends
  // on the text alone.
  edge.head.emplace().text = std::string(text);
  return hv::Pod::from_seed(proto::hash::hash64_from_message(edge));
}

}  // namespace morvenal::nlp
