"""The test-side CoNLL-U converter: what it keeps, skips and maps, on a small sample and on the
real excerpts."""

import conllu
import pytest

import conllu_parse
from morvenal_py.nlp import nlp_pb2

SAMPLE = """\
# text = Don't they Talk?
1-2\tDon't\t_\t_\t_\t_\t_\t_\t_\t_
1\tDo\tdo\tAUX\tVBP\tMood=Ind|Person=3|Tense=Pres|VerbForm=Fin\t3\taux\t_\t_
2\tn't\tnot\tPART\tRB\tPolarity=Neg\t3\tadvmod\t_\t_
3\tthey\tthey\tPRON\tPRP\tCase=Nom|PronType=Int,Rel|ExtPos=ADV\t4\tnsubj:pass\t_\t_
3.1\tsaid\tsay\tVERB\tVBD\t_\t_\t_\t4:conj\t_
4\tTalk\ttalk\tVERB\tVB\tVerbForm=Inf\t0\troot\t_\t_
5\t?\t?\tPUNCT\t.\t_\t4\tobl:tmod\t_\t_

"""


def test_sample_tokens():
    response = conllu_parse.parse_response_from_text(SAMPLE, conllu_parse.ENGLISH)
    assert len(response.sentences) == 1
    sentence = response.sentences[0]
    assert sentence.lang == nlp_pb2.Language.ENGLISH
    # The multiword range and the empty node are skipped.
    assert [(t.this_idx, t.head_idx, t.text, t.lemma) for t in sentence.tokens] == [
        (1, 3, "Do", "do"), (2, 3, "n't", "not"), (3, 4, "they", "they"), (4, 0, "Talk", "talk"), (5, 4, "?", "?")]
    do, nt, they, talk, mark = sentence.tokens
    F = nlp_pb2
    assert (do.feats.upos, do.feats.deprel) == (F.UniversalPartOfSpeech.AUX, F.DependencyLabel.AUX)
    # Labels that repeat the feature's name: Person=3 is "Person3", Polarity=Neg is "PolarityNeg".
    assert (do.feats.mood, do.feats.person, do.feats.tense, do.feats.verb_form) == (
        F.Mood.IND, F.Person.PERSON3, F.Tense.PRES, F.VerbForm.FIN)
    assert nt.feats.polarity == F.Polarity.POLARITY_NEG
    # A subtype in the table keeps it; one that is not falls back to the base relation.
    assert they.feats.deprel == F.DependencyLabel.NSUBJ_PASS
    assert mark.feats.deprel == F.DependencyLabel.OBL
    # A multi-valued feature has no label and a feature without a field is dropped.
    assert (they.feats.case, they.feats.pron_type) == (F.Case.NOM, 0)
    assert talk.feats.deprel == F.DependencyLabel.ROOT
    # The fields the parse tree fills stay at their defaults; feats are present even when empty.
    for token in sentence.tokens:
        assert token.HasField("feats")
        assert (token.feats.text, token.feats.lemma, token.feats.entity_signature, token.feats.is_head) == ("", "", 0, False)
        assert not token.HasField("entity") and list(token.children) == []
    assert mark.feats == nlp_pb2.FeatsProto(upos=F.UniversalPartOfSpeech.PUNCT, deprel=F.DependencyLabel.OBL)


@pytest.mark.parametrize("path, lang, sentences", [
    (conllu_parse.ENGLISH_FILE, conllu_parse.ENGLISH, 300),
    (conllu_parse.CHINESE_FILE, conllu_parse.CHINESE, 120),
])
def test_real_excerpts_convert_whole(path, lang, sentences):
    response = conllu_parse.parse_response_from_file(path, lang)
    token_lists = conllu.parse(path.read_text(encoding="utf-8"))
    assert len(response.sentences) == len(token_lists) == sentences
    for sentence, token_list in zip(response.sentences, token_lists):
        assert [(t.this_idx, t.head_idx) for t in sentence.tokens] == [
            (i, h) for i, h, _ in conllu_parse.integer_tokens(token_list)]
        assert all(t.feats.upos != 0 and t.feats.deprel != 0 for t in sentence.tokens)
        assert sentence.lang == lang
    # The bytes round-trip through the protobuf runtime.
    assert nlp_pb2.ParseResponse.FromString(response.SerializeToString()) == response


def test_expected_counts_rule():
    one_word = "1\tHi\thi\tINTJ\tUH\t_\t0\troot\t_\t_\n\n"
    two = "1\tHi\thi\tINTJ\tUH\t_\t0\troot\t_\t_\n2\t!\t!\tPUNCT\t.\t_\t1\tpunct\t_\t_\n\n"
    bad_head = "1\tHi\thi\tINTJ\tUH\t_\t0\troot\t_\t_\n2\t!\t!\tPUNCT\t.\t_\t7\tpunct\t_\t_\n\n"
    verdicts = [conllu_parse.sentence_trains(t) for t in conllu.parse(one_word + two + bad_head)]
    assert verdicts == [False, True, False]
