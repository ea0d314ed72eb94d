// The notes the trainer writes on its feature and edge terminals: readable summaries that end in
// the low 16 bits of the message hash, so that equal-looking notes of different messages can be
// told apart.
#pragma once

#include <string>

#include "proto/nlp_messages.h"

namespace morvenal::nlp {

// "<UPOS label>/<deprel label>", then "(H)" for a phrase head, then "(<text>, 0x..<4 hex>)" for
// an entity member (the signature's low 16 bits), then " (0x..<hex>)" with the low 16 bits of the
// feats' hash without leading zeros: "NOUN/nsubj(H)(Paris, 0x..0a1b) (0x..e3)".
std::string feats_note(const proto::nlp::FeatsProto& feats);

// "<head feats note> -> <child feats note>"; an absent side reads "<NIL>".
std::string edge_note(const proto::nlp::EdgeProto& edge);

// "<lemma>/<text> (0x..<hex>)" with the low 16 bits of the key's hash without leading zeros.
std::string token_note(const proto::nlp::TokenKey& key);

}  // namespace morvenal::nlp
