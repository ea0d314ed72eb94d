"""Real dependency parses for the NLP trainer tests: CoNLL-U sentences converted into
`morvenal.nlp.ParseResponse` messages.

One token per integer-ID line (multiword ranges and empty nodes are skipped), `this_idx` = ID and
`head_idx` = HEAD. Every token gets feats with its universal part of speech, its relation (a
subtype missing from the label table falls back to its base relation) and the UD features whose
values have a label, read from the schema's own label options by the protobuf runtime. The fields
that the parse tree fills (`feats.text`, `feats.lemma`, `entity_signature`, `is_head`, `children`,
`entity`) stay at their defaults.

The excerpts in tests/data/ud are Universal Dependencies treebanks under CC BY-SA 4.0; see the
README beside them."""

import functools
import pathlib

import conllu

from morvenal_py.api import label_pb2
from morvenal_py.nlp import nlp_pb2

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "ud"
ENGLISH_FILE = DATA / "en_ewt-dev-300.conllu"
CHINESE_FILE = DATA / "zh_gsdsimp-dev-120.conllu"
ENGLISH = 1
CHINESE = 2

# UD feature name -> FeatsProto field. Features without a field (ExtPos, Style, ...) are dropped.
FEATURE_FIELDS = {
    "Gender": "gender", "Animacy": "animacy", "NounType": "noun_type", "Number": "number", "Case": "case",
    "Definite": "definite", "Degree": "degree", "VerbForm": "verb_form", "Mood": "mood", "Tense": "tense",
    "Aspect": "aspect", "Voice": "voice", "Evident": "evident", "Polarity": "polarity", "Person": "person",
    "Polite": "polite", "Clusivity": "clusivity", "PronType": "pron_type", "NumType": "num_type",
    "NumForm": "num_form", "Poss": "possessive", "Reflex": "reflexive", "Foreign": "foreign",
    "Abbr": "abbreviation", "Typo": "typo", "PunctType": "punct_type", "PunctSide": "punct_side",
    "AdpType": "adp_type", "ConjType": "conj_type", "PartType": "part_type", "NumValue": "num_value",
}


@functools.lru_cache(maxsize=None)
def labels_of(field_name):
    """label -> number of the enum of a FeatsProto field, from the schema's label options."""
    enum = nlp_pb2.FeatsProto.DESCRIPTOR.fields_by_name[field_name].enum_type
    out = {}
    for value in enum.values:
        options = value.GetOptions()
        if options.HasExtension(label_pb2.label):
            out[options.Extensions[label_pb2.label]] = value.number
    return out


def relation_number(deprel):
    """The relation's number; a subtype without a label falls back to its base relation; 0 when
    neither has a label."""
    table = labels_of("deprel")
    if deprel in table:
        return table[deprel]
    return table.get(deprel.split(":", 1)[0], 0)


def feature_number(name, value):
    """The number of a UD feature value: the label equal to the value, else the label that repeats
    the feature's name before it (Person=3 is labelled "Person3"); 0 when there is none."""
    table = labels_of(FEATURE_FIELDS[name])
    return table.get(value, table.get(name + value, 0))


def token_from_conllu(token):
    message = nlp_pb2.TokenProto(this_idx=token["id"], head_idx=token["head"] or 0,
                                 lemma=token["lemma"] or "", text=token["form"] or "")
    feats = message.feats
    feats.SetInParent()
    feats.upos = labels_of("upos").get(token["upos"] or "", 0)
    feats.deprel = relation_number(token["deprel"] or "")
    for name, value in (token["feats"] or {}).items():
        if name in FEATURE_FIELDS:
            setattr(feats, FEATURE_FIELDS[name], feature_number(name, value))
    return message


def sentence_from_conllu(token_list, lang):
    sentence = nlp_pb2.SentenceProto(lang=lang, sentence=token_list.metadata.get("text", ""))
    for token in token_list:
        if isinstance(token["id"], int):
            sentence.tokens.append(token_from_conllu(token))
    return sentence


def parse_response_from_text(text, lang):
    response = nlp_pb2.ParseResponse()
    for token_list in conllu.parse(text):
        response.sentences.append(sentence_from_conllu(token_list, lang))
    return response


def parse_response_from_file(path, lang):
    return parse_response_from_text(pathlib.Path(path).read_text(encoding="utf-8"), lang)


def integer_tokens(token_list):
    """(id, head, deprel) of the integer-ID lines of a sentence, read directly."""
    return [(t["id"], t["head"] or 0, t["deprel"]) for t in token_list if isinstance(t["id"], int)]


def sentence_trains(token_list):
    """Whether a sentence trains, by the rule a reader of the raw parse would give: exactly one
    word in the root relation heads other words, and every head lies within the sentence."""
    tokens = integer_tokens(token_list)
    ids = {t[0] for t in tokens}
    if any(head != 0 and head not in ids for _, head, _ in tokens):
        return False
    heads = {head for _, head, _ in tokens}
    rooted_phrases = [i for i, _, deprel in tokens if deprel == "root" and i in heads]
    return len(rooted_phrases) == 1


def expected_counts(path):
    """(trained, failed) predicted for a whole file."""
    token_lists = conllu.parse(pathlib.Path(path).read_text(encoding="utf-8"))
    trained = sum(1 for t in token_lists if sentence_trains(t))
    return trained, len(token_lists) - trained
