// The field tables of every schema message (private to the codec's sources). One `Schema<T>` per
// message struct: short name, full name and the fields in declaration order, each with its field
// number, kind and, for enums, the text names that debug texts print.
#pragma once

#include <tuple>

#include "proto/any.h"
#include "proto/chunk.h"
#include "proto/codec_impl.h"
#include "proto/enums.h"
#include "proto/hyper_binary_proto.h"
#include "proto/identity.h"
#include "proto/learner_pool_proto.h"
#include "proto/memory_opt.h"
#include "proto/model.h"
#include "proto/nlp_enums.h"
#include "proto/nlp_messages.h"

namespace morvenal::proto::codec {

// Specializes Schema<Type> with its short name, full name and a tuple of its field descriptors.
// Each use ends with a trailing comma after the last Field, which is allowed because __VA_ARGS__
// lands inside the braced std::tuple initializer. Fields are listed in declaration order, not
// field-number order. For example, LearnerPayload puts hash (9) before diversity_margin (6), and
// HyperBinaryProto puts stable_hash (3) after offsets (7).
#define MORVENAL_SCHEMA(Type, short_name, full, ...)     \
  template <>                                            \
  struct Schema<Type> {                                  \
    static constexpr std::string_view name = short_name; \
    static constexpr std::string_view full_name = full;  \
    static constexpr auto fields = std::tuple{__VA_ARGS__}; \
  };

// Forwards to model_debug_name. The model fields of four schemas (HyperBinarySetProto,
// HyperBinaryProto, MemoryOpt, LearnerPoolProto) pass this function as their text-name lookup.
inline std::optional<std::string_view> model_name(int32_t n) { return model_debug_name(n); }

// ---- morvenal.api.v1: identities and environment ---------------------------------------------

MORVENAL_SCHEMA(Pod, "Pod", "morvenal.api.v1.Pod",
    Field<Kind::String, &Pod::word, 1>{"word"},
    Field<Kind::Int32, &Pod::prewired, 2>{"prewired", prewired_debug_name},
    Field<Kind::Fixed64, &Pod::seed, 3>{"seed"},
)

MORVENAL_SCHEMA(Domain, "Domain", "morvenal.api.v1.Domain",
    Field<Kind::Int32, &Domain::prefix, 1>{"prefix", domain_prefix_debug_name},
    Field<Kind::String, &Domain::name, 2>{"name"},
    Field<Kind::Fixed64, &Domain::id, 3>{"id"},
)

MORVENAL_SCHEMA(GlobalEnv, "GlobalEnv", "morvenal.api.v1.GlobalEnv",
    Field<Kind::Int32, &GlobalEnv::rng_hint, 1>{"rng_hint", rng_hint_debug_name},
)

MORVENAL_SCHEMA(Any, "Any", "google.protobuf.Any",
    Field<Kind::String, &Any::type_url, 1>{"type_url"},
    Field<Kind::Bytes, &Any::value, 2>{"value"},
)

// ---- morvenal.api.v1: hypervectors ---------------------------------------------------------

MORVENAL_SCHEMA(HyperBinarySetProto, "HyperBinarySetProto", "morvenal.api.v1.HyperBinarySetProto",
    Field<Kind::Int32, &HyperBinarySetProto::hint, 1>{"hint", hyper_binary_set_hint_debug_name},
    Field<Kind::Int32, &HyperBinarySetProto::model, 2>{"model", model_name},
    Field<Kind::RepeatedMessage, &HyperBinarySetProto::contains, 3>{"contains"},
    Field<Kind::PackedDouble, &HyperBinarySetProto::weights, 5>{"weights"},
)

MORVENAL_SCHEMA(LearnerPayload, "LearnerPayload", "morvenal.api.v1.HyperBinaryProto.LearnerPayload",
    Field<Kind::Bytes, &LearnerPayload::rng_state, 1>{"rng_state"},
    Field<Kind::Int32, &LearnerPayload::rng_hint, 2>{"rng_hint", rng_hint_debug_name},
    Field<Kind::Uint64, &LearnerPayload::age, 3>{"age"},
    Field<Kind::Bytes, &LearnerPayload::buffer, 4>{"buffer"},
    Field<Kind::Uint64, &LearnerPayload::hash, 9>{"hash"},
    Field<Kind::Uint32, &LearnerPayload::diversity_margin, 6>{"diversity_margin"},
    Field<Kind::RepeatedMessage, &LearnerPayload::cached_data, 7>{"cached_data"},
    Field<Kind::PackedUint64, &LearnerPayload::weights, 8>{"weights"},
)

MORVENAL_SCHEMA(SetPayload, "SetPayload", "morvenal.api.v1.HyperBinaryProto.SetPayload",
    Field<Kind::Message, &SetPayload::members, 1>{"members"},
)

MORVENAL_SCHEMA(SequencePayload, "SequencePayload", "morvenal.api.v1.HyperBinaryProto.SequencePayload",
    Field<Kind::Message, &SequencePayload::members, 1>{"members"},
    Field<Kind::Sint32, &SequencePayload::start, 4>{"start"},
)

MORVENAL_SCHEMA(OctopusPayload, "OctopusPayload", "morvenal.api.v1.HyperBinaryProto.OctopusPayload",
    Field<Kind::RepeatedMessage, &OctopusPayload::keys, 1>{"keys"},
    Field<Kind::Message, &OctopusPayload::values, 2>{"values"},
)

MORVENAL_SCHEMA(KnotPayload, "KnotPayload", "morvenal.api.v1.HyperBinaryProto.KnotPayload",
    Field<Kind::Message, &KnotPayload::parts, 1>{"parts"},
)

MORVENAL_SCHEMA(ParcelPayload, "ParcelPayload", "morvenal.api.v1.HyperBinaryProto.ParcelPayload",
    Field<Kind::Message, &ParcelPayload::parts, 1>{"parts"},
)

MORVENAL_SCHEMA(CyclonePayload, "CyclonePayload", "morvenal.api.v1.HyperBinaryProto.CyclonePayload",
    Field<Kind::Int32, &CyclonePayload::period, 1>{"period"},
)

MORVENAL_SCHEMA(DartPayload, "DartPayload", "morvenal.api.v1.HyperBinaryProto.DartPayload",
    Field<Kind::Message, &DartPayload::tail, 1>{"tail"},
    Field<Kind::Message, &DartPayload::head, 2>{"head"},
)

MORVENAL_SCHEMA(HyperBinaryProto, "HyperBinaryProto", "morvenal.api.v1.HyperBinaryProto",
    Field<Kind::Int32, &HyperBinaryProto::hint, 1>{"hint", hyper_binary_hint_debug_name},
    Field<Kind::Int32, &HyperBinaryProto::model, 2>{"model", model_name},
    Field<Kind::Message, &HyperBinaryProto::domain, 4>{"domain"},
    Field<Kind::Message, &HyperBinaryProto::pod, 5>{"pod"},
    Field<Kind::OptSint32, &HyperBinaryProto::exponent, 6>{"exponent"},
    Field<Kind::Bytes, &HyperBinaryProto::offsets, 7>{"offsets"},
    Field<Kind::Fixed64, &HyperBinaryProto::stable_hash, 3>{"stable_hash"},
    Field<Kind::Message, &HyperBinaryProto::learner, 12>{"learner"},
    Field<Kind::Message, &HyperBinaryProto::set, 13>{"set"},
    Field<Kind::Message, &HyperBinaryProto::sequence, 14>{"sequence"},
    Field<Kind::Message, &HyperBinaryProto::octopus, 15>{"octopus"},
    Field<Kind::Message, &HyperBinaryProto::knot, 16>{"knot"},
    Field<Kind::Message, &HyperBinaryProto::parcel, 17>{"parcel"},
    Field<Kind::Message, &HyperBinaryProto::cyclone, 18>{"cyclone"},
    Field<Kind::Message, &HyperBinaryProto::dart, 19>{"dart"},
)

// ---- morvenal.api.v1: memory and learner pools -----------------------------------------------

MORVENAL_SCHEMA(Chunk, "Chunk", "morvenal.api.v1.Chunk",
    Field<Kind::Message, &Chunk::code, 2>{"code"},
    Field<Kind::String, &Chunk::note, 3>{"note"},
    Field<Kind::Message, &Chunk::extra, 4>{"extra"},
    Field<Kind::Message, &Chunk::payload, 5>{"payload"},
    Field<Kind::Bool, &Chunk::enable_semantic_indexing, 6>{"enable_semantic_indexing"},
    Field<Kind::Bool, &Chunk::disable_id_indexing, 7>{"disable_id_indexing"},
)

MORVENAL_SCHEMA(SubstrateOpt, "SubstrateOpt", "morvenal.api.v1.SubstrateOpt",
    Field<Kind::Int32, &SubstrateOpt::gc_interval_secs, 1>{"gc_interval_secs"},
    Field<Kind::Int32, &SubstrateOpt::index_ttl_secs, 2>{"index_ttl_secs"},
    Field<Kind::Fixed32, &SubstrateOpt::realm, 3>{"realm"},
)

MORVENAL_SCHEMA(MemoryOpt, "MemoryOpt", "morvenal.api.v1.MemoryOpt",
    Field<Kind::String, &MemoryOpt::name, 1>{"name"},
    Field<Kind::Int32, &MemoryOpt::model, 2>{"model", model_name},
    Field<Kind::Fixed64, &MemoryOpt::seed1, 3>{"seed1"},
    Field<Kind::Fixed64, &MemoryOpt::seed2, 4>{"seed2"},
    Field<Kind::Message, &MemoryOpt::substrate_opt, 5>{"substrate_opt"},
)

MORVENAL_SCHEMA(LearnerPoolProto, "LearnerPoolProto", "morvenal.api.v1.LearnerPoolProto",
    Field<Kind::Int32, &LearnerPoolProto::model, 1>{"model", model_name},
    Field<Kind::Int32, &LearnerPoolProto::rng_hint, 2>{"rng_hint", rng_hint_debug_name},
    Field<Kind::Fixed64, &LearnerPoolProto::seed_hi, 3>{"seed_hi"},
    Field<Kind::Fixed64, &LearnerPoolProto::seed_lo, 4>{"seed_lo"},
    Field<Kind::Message, &LearnerPoolProto::member_domain, 5>{"member_domain"},
    Field<Kind::Uint32, &LearnerPoolProto::total, 7>{"total"},
)

// ---- morvenal.nlp ----------------------------------------------------------------------------

using nlp::EdgeProto;
using nlp::EntityProto;
using nlp::FeatsProto;
using nlp::ParseResponse;
using nlp::SentenceProto;
using nlp::TokenKey;
using nlp::TokenProto;

// The member case_ is printed under the text name "case", because case is a C++ keyword. Field
// numbers skip from 6 to 16 and from 41 to 48. Of the Int32 fields numbered 16 and up, only
// noun_class passes no text-name function.
MORVENAL_SCHEMA(FeatsProto, "FeatsProto", "morvenal.nlp.FeatsProto",
    Field<Kind::Int32, &FeatsProto::upos, 1>{"upos", nlp::universal_part_of_speech_debug_name},
    Field<Kind::Int32, &FeatsProto::deprel, 2>{"deprel", nlp::dependency_label_debug_name},
    Field<Kind::String, &FeatsProto::text, 3>{"text"},
    Field<Kind::String, &FeatsProto::lemma, 4>{"lemma"},
    Field<Kind::Fixed64, &FeatsProto::entity_signature, 5>{"entity_signature"},
    Field<Kind::Bool, &FeatsProto::is_head, 6>{"is_head"},
    Field<Kind::Int32, &FeatsProto::gender, 16>{"gender", nlp::gender_debug_name},
    Field<Kind::Int32, &FeatsProto::animacy, 17>{"animacy", nlp::animacy_debug_name},
    Field<Kind::Int32, &FeatsProto::noun_class, 18>{"noun_class"},
    Field<Kind::Int32, &FeatsProto::noun_type, 19>{"noun_type", nlp::noun_type_debug_name},
    Field<Kind::Int32, &FeatsProto::number, 20>{"number", nlp::number_debug_name},
    Field<Kind::Int32, &FeatsProto::case_, 21>{"case", nlp::case_debug_name},
    Field<Kind::Int32, &FeatsProto::definite, 22>{"definite", nlp::definite_debug_name},
    Field<Kind::Int32, &FeatsProto::degree, 23>{"degree", nlp::degree_debug_name},
    Field<Kind::Int32, &FeatsProto::verb_form, 24>{"verb_form", nlp::verb_form_debug_name},
    Field<Kind::Int32, &FeatsProto::mood, 25>{"mood", nlp::mood_debug_name},
    Field<Kind::Int32, &FeatsProto::tense, 26>{"tense", nlp::tense_debug_name},
    Field<Kind::Int32, &FeatsProto::aspect, 27>{"aspect", nlp::aspect_debug_name},
    Field<Kind::Int32, &FeatsProto::voice, 28>{"voice", nlp::voice_debug_name},
    Field<Kind::Int32, &FeatsProto::evident, 29>{"evident", nlp::evident_debug_name},
    Field<Kind::Int32, &FeatsProto::polarity, 30>{"polarity", nlp::polarity_debug_name},
    Field<Kind::Int32, &FeatsProto::person, 31>{"person", nlp::person_debug_name},
    Field<Kind::Int32, &FeatsProto::polite, 32>{"polite", nlp::polite_debug_name},
    Field<Kind::Int32, &FeatsProto::clusivity, 33>{"clusivity", nlp::clusivity_debug_name},
    Field<Kind::Int32, &FeatsProto::pron_type, 34>{"pron_type", nlp::pron_type_debug_name},
    Field<Kind::Int32, &FeatsProto::num_type, 35>{"num_type", nlp::num_type_debug_name},
    Field<Kind::Int32, &FeatsProto::num_form, 36>{"num_form", nlp::num_form_debug_name},
    Field<Kind::Int32, &FeatsProto::possessive, 37>{"possessive", nlp::possessive_debug_name},
    Field<Kind::Int32, &FeatsProto::reflexive, 38>{"reflexive", nlp::reflexive_debug_name},
    Field<Kind::Int32, &FeatsProto::foreign, 39>{"foreign", nlp::foreign_debug_name},
    Field<Kind::Int32, &FeatsProto::abbreviation, 40>{"abbreviation", nlp::abbreviation_debug_name},
    Field<Kind::Int32, &FeatsProto::typo, 41>{"typo", nlp::typo_debug_name},
    Field<Kind::Int32, &FeatsProto::punct_type, 48>{"punct_type", nlp::punct_type_debug_name},
    Field<Kind::Int32, &FeatsProto::punct_side, 49>{"punct_side", nlp::punct_side_debug_name},
    Field<Kind::Int32, &FeatsProto::adp_type, 50>{"adp_type", nlp::adp_type_debug_name},
    Field<Kind::Int32, &FeatsProto::conj_type, 51>{"conj_type", nlp::conj_type_debug_name},
    Field<Kind::Int32, &FeatsProto::part_type, 52>{"part_type", nlp::part_type_debug_name},
    Field<Kind::Int32, &FeatsProto::num_value, 53>{"num_value", nlp::num_value_debug_name},
)

MORVENAL_SCHEMA(EntityProto, "EntityProto", "morvenal.nlp.EntityProto",
    Field<Kind::Int32, &EntityProto::ner, 1>{"ner", nlp::named_entity_label_debug_name},
    Field<Kind::String, &EntityProto::text, 2>{"text"},
    Field<Kind::PackedInt32, &EntityProto::members, 3>{"members"},
    Field<Kind::Int32, &EntityProto::head_idx, 4>{"head_idx"},
)

MORVENAL_SCHEMA(TokenProto, "TokenProto", "morvenal.nlp.TokenProto",
    Field<Kind::Int32, &TokenProto::this_idx, 1>{"this_idx"},
    Field<Kind::Int32, &TokenProto::start_char, 2>{"start_char"},
    Field<Kind::Int32, &TokenProto::end_char, 3>{"end_char"},
    Field<Kind::Int32, &TokenProto::head_idx, 4>{"head_idx"},
    Field<Kind::String, &TokenProto::lemma, 5>{"lemma"},
    Field<Kind::String, &TokenProto::text, 6>{"text"},
    Field<Kind::Message, &TokenProto::feats, 7>{"feats"},
    Field<Kind::Bool, &TokenProto::mwt, 8>{"mwt"},
    Field<Kind::Message, &TokenProto::entity, 16>{"entity"},
    Field<Kind::PackedInt32, &TokenProto::children, 17>{"children"},
)

MORVENAL_SCHEMA(SentenceProto, "SentenceProto", "morvenal.nlp.SentenceProto",
    Field<Kind::Int32, &SentenceProto::lang, 1>{"lang", nlp::language_debug_name},
    Field<Kind::String, &SentenceProto::sentence, 2>{"sentence"},
    Field<Kind::Int32, &SentenceProto::start_char, 3>{"start_char"},
    Field<Kind::Int32, &SentenceProto::end_char, 4>{"end_char"},
    Field<Kind::RepeatedMessage, &SentenceProto::tokens, 5>{"tokens"},
    Field<Kind::RepeatedMessage, &SentenceProto::entities, 6>{"entities"},
    Field<Kind::RepeatedString, &SentenceProto::notes, 7>{"notes"},
)

MORVENAL_SCHEMA(ParseResponse, "ParseResponse", "morvenal.nlp.ParseResponse",
    Field<Kind::RepeatedMessage, &ParseResponse::sentences, 1>{"sentences"},
    Field<Kind::Int32, &ParseResponse::token_count, 2>{"token_count"},
    Field<Kind::Int32, &ParseResponse::word_count, 3>{"word_count"},
)

MORVENAL_SCHEMA(TokenKey, "TokenKey", "morvenal.nlp.TokenKey",
    Field<Kind::String, &TokenKey::lemma, 1>{"lemma"},
    Field<Kind::String, &TokenKey::text, 2>{"text"},
    Field<Kind::Message, &TokenKey::feats, 3>{"feats"},
)

MORVENAL_SCHEMA(EdgeProto, "EdgeProto", "morvenal.nlp.EdgeProto",
    Field<Kind::Message, &EdgeProto::head, 1>{"head"},
    Field<Kind::Message, &EdgeProto::child, 2>{"child"},
    Field<Kind::Message, &EdgeProto::entity, 3>{"entity"},
)

#undef MORVENAL_SCHEMA

// Every message struct, for explicit instantiation.
#define MORVENAL_FOR_EACH_MESSAGE(X)                                                                       \
  X(Pod) X(Domain) X(GlobalEnv) X(Any) X(HyperBinarySetProto) X(LearnerPayload) X(SetPayload)             \
  X(SequencePayload) X(OctopusPayload) X(KnotPayload) X(ParcelPayload) X(CyclonePayload) X(DartPayload)   \
  X(HyperBinaryProto) X(Chunk) X(SubstrateOpt) X(MemoryOpt) X(LearnerPoolProto) X(nlp::FeatsProto)        \
  X(nlp::EntityProto) X(nlp::TokenProto) X(nlp::SentenceProto) X(nlp::ParseResponse) X(nlp::TokenKey)     \
  X(nlp::EdgeProto)

}  // namespace morvenal::proto::codec
