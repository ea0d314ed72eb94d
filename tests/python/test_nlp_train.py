"""`_train_parse_response`: the entry's surface, its refusals, and real parses trained into both
stores."""

import inspect
import json
import os
import subprocess
import sys
import threading

import pytest

import conllu_parse
import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.nlp import nlp_pb2

train = morvenal_py._train_parse_response
HERE = os.path.dirname(os.path.abspath(__file__))


def batch(*sentences):
    return nlp_pb2.ParseResponse(sentences=list(sentences)).SerializeToString()


def token(idx, head, text, upos=1, deprel=1):
    return nlp_pb2.TokenProto(this_idx=idx, head_idx=head, text=text, lemma=text.lower(),
                              feats=nlp_pb2.FeatsProto(upos=upos, deprel=deprel))


def good(lang=1, text="Dogs"):
    return nlp_pb2.SentenceProto(lang=lang, tokens=[token(1, 2, text), token(2, 0, "bark", upos=3, deprel=36)])


def two_roots(lang=1):
    return nlp_pb2.SentenceProto(lang=lang, tokens=[
        token(1, 2, "a"), token(2, 0, "b", deprel=36), token(3, 4, "c"), token(4, 0, "d", deprel=36)])


@pytest.fixture(params=["InMemory", "Embedded"])
def store(request, tmp_path):
    if request.param == "InMemory":
        return memory.InMemory()
    return memory.Embedded(1, str(tmp_path / "store"))


def test_signature_and_docstring():
    assert "_train_parse_response" in morvenal_py.__all__
    assert not hasattr(memory, "_train_parse_response")
    assert str(inspect.signature(train)) == "(storage, parse_response)"
    for p in inspect.signature(train).parameters.values():
        assert p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD and p.default is inspect.Parameter.empty
    doc = train.__doc__
    assert doc.startswith("Internal: trains a serialized ParseResponse into an Embedded store.")
    for phrase in ("sentinel initialisation once, then tree construction, training and a commit per sentence",
                   "skipped, counted and not fatal", "Embedded or InMemory store (typically fresh)",
                   '"morvenal.nlp.ParseResponse" bytes', "(trained, failed)", "ValueError: undecodable bytes",
                   "HvError: substrate write and commit errors"):
        assert phrase in doc


def test_results(store):
    assert train(store, b"") == (0, 0)
    assert train(storage=store, parse_response=batch(good(), two_roots(), good(text="Cats"))) == (2, 1)
    assert train(store, batch(two_roots())) == (0, 1)
    assert type(train(store, batch())[0]) is int


def test_undecodable_bytes_come_first():
    for storage in (memory.InMemory(), None, 5):
        with pytest.raises(ValueError) as e:
            train(storage, b"\x0a\x05\x01")
        assert str(e.value).startswith("decode ParseResponse: failed to decode Protobuf message: ")


def test_argument_types():
    with pytest.raises(TypeError, match="parse_response"):
        train(memory.InMemory(), "not bytes")
    with pytest.raises(TypeError, match="storage"):
        train(object(), batch(good()))
    with pytest.raises(TypeError):
        train(memory.InMemory())


@pytest.mark.parametrize("lang, name", [(3, "French"), (4, "Spanish"), (0, "Unknown"), (7, "Unknown")])
def test_language_without_configuration(store, lang, name):
    with pytest.raises(morvenal_py.HvError) as e:
        train(store, batch(good(), good(lang=lang)))
    err = e.value
    assert (err.code, err.reason) == (9, "FailedPrecondition")
    assert err.message == "TrainConfig.langs has no entry for language " + name
    # Nothing of the batch was written, the English sentence before it included.
    assert store.item_count() == 0


def test_store_errors_are_hv_errors():
    store = memory.InMemory()
    view = store.new_view()
    with pytest.raises(morvenal_py.HvError) as e:
        train(store, batch(good()))
    assert e.value.code == 9
    view.discard()
    assert train(store, batch(good())) == (1, 0)


def test_embedded_on_another_thread(tmp_path):
    store = memory.Embedded(1, str(tmp_path / "s"))
    caught = []

    def run():
        try:
            train(store, batch(good()))
        except Exception as e:  # noqa: BLE001 - the type is what the test looks at
            caught.append(e)

    t = threading.Thread(target=run)
    t.start()
    t.join()
    assert len(caught) == 1 and isinstance(caught[0], RuntimeError)
    assert train(store, batch(good())) == (1, 0)


EN_POOL = hv.Domain.from_prefix_and_name(3, "en/pool")


def stored_pool(store):
    with store.new_view() as view:
        return memory.load_learner_pool(view, EN_POOL)


def trained_members(pool):
    return {i: m for i, m in pool.member_iter() if m.age()}


def test_training_again_replaces_only_the_earlier_pool(store):
    """The pool flush of a call replaces what the earlier call's flush wrote, and nothing else of the
    pool domain: another writer's learner there, stored unindexed as members are, stays."""
    store.put(memory.Chunk(hv.Learner(1, (EN_POOL, "users-own"))), disable_id_indexing=True)
    earlier = None
    for sentences in ((good(), good(text="Cats")), (good(text="Birds"),)):
        assert train(store, batch(*sentences)) == (len(sentences), 0)
        alone = memory.InMemory()
        train(alone, batch(*sentences))
        pool, expected = stored_pool(store), stored_pool(alone)
        # The load gives exactly the pool this call flushed, as training into a fresh store does.
        assert pool.to_proto_bytes() == expected.to_proto_bytes()
        members, expected_members = trained_members(pool), trained_members(expected)
        assert members and members.keys() == expected_members.keys()
        assert all(hv.equal(m, expected_members[i]) for i, m in members.items())
        with store.new_view() as view:
            assert view.chunk_exists(EN_POOL, "users-own")
        if earlier is not None:
            assert earlier.keys() - members.keys()  # members of the first call that the second has not
        earlier = members


# ---- real parses, in a child process whose generator kind is pinned -------------------------

CHILD = r"""
import json, sys, tempfile
import xxhash
sys.path.insert(0, HERE)
import conllu, conllu_parse
import morvenal_py
from morvenal_py import memory
from morvenal_py.api.v1 import hv_pb2
from morvenal_py.nlp import nlp_pb2

def items(store):
    view = store.new_view()
    out = dict(view.scan_prefix(b"8m"))
    view.discard()
    return out

def summary(store, inputs):
    runs, keys_after = [], []
    for _ in range(2):
        runs.append([list(morvenal_py._train_parse_response(store, data)) for data, _ in inputs])
        keys_after.append(sorted(k.hex() for k in items(store)))
    cells = items(store)
    chunks = [hv_pb2.Chunk.FromString(v) for v in cells.values()]
    out = {"runs": runs, "items": len(cells), "second_run_same_keys": keys_after[0] == keys_after[1],
           "pools": {}, "token_keys": {}}
    for lang in ("en", "zh"):
        pool = [c for c in chunks if c.code.domain.name == lang + "/pool"]
        sentinel = [c for c in pool if c.extra.type_url.endswith("LearnerPoolProto")]
        meta = hv_pb2.LearnerPoolProto.FromString(sentinel[0].extra.value)
        out["pools"][lang] = {"sentinels": len(sentinel), "total": meta.total, "rng_hint": meta.rng_hint,
                              "member_domain": meta.member_domain.name,
                              "members": sum(c.code.hint == hv_pb2.HyperBinaryProto.LEARNER for c in pool),
                              "keys": sorted(k.hex() for k, v in cells.items()
                                             if hv_pb2.Chunk.FromString(v).code.domain.name == lang + "/pool")}
        keys = []
        for c in chunks:
            if c.code.domain.name == lang + "/token":
                key = nlp_pb2.TokenKey.FromString(c.extra.value)
                keys.append([key.lemma, key.text])
        out["token_keys"][lang] = keys
    view = store.new_view()
    try:
        memory.load_learner_pool(view, xxhash.xxh64_intdigest("\U0001F4AC" "en/pool".encode()))
        out["loaded"] = True
    except NotImplementedError:
        out["loaded"] = None
    view.discard()
    return out

inputs = [(conllu_parse.parse_response_from_file(conllu_parse.ENGLISH_FILE, 1).SerializeToString(), "en"),
          (conllu_parse.parse_response_from_file(conllu_parse.CHINESE_FILE, 2).SerializeToString(), "zh")]
with tempfile.TemporaryDirectory() as d:
    store = memory.InMemory() if KIND == "InMemory" else memory.Embedded(1, d + "/store")
    print(json.dumps(summary(store, inputs)))
    del store
"""


@pytest.fixture(scope="module")
def real():
    """The summaries of both stores, each trained in a child process of its own (run side by side)
    whose generator kind is pinned, since the pools' member keys depend on it."""
    env = dict(os.environ, MORVENAL_RNG="xoshiro++")
    children = {}
    for kind in ("InMemory", "Embedded"):
        code = "HERE = %r\nKIND = %r\n" % (HERE, kind) + CHILD
        children[kind] = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True)
    out = {}
    for kind, child in children.items():
        stdout, stderr = child.communicate(timeout=600)
        assert child.returncode == 0, stderr
        out[kind] = json.loads(stdout)
    return out


def input_words(path):
    """Lemmas, and forms with the lower-cased first form of each sentence, of the integer-ID lines."""
    import conllu
    lemmas, forms = set(), set()
    for sentence in conllu.parse(path.read_text(encoding="utf-8")):
        words = [t for t in sentence if isinstance(t["id"], int)]
        lemmas.update(t["lemma"] for t in words)
        forms.update(t["form"] for t in words)
        forms.add(words[0]["form"].lower())
    return lemmas, forms


@pytest.mark.parametrize("kind", ["InMemory", "Embedded"])
def test_real_parses_train(real, kind):
    r = real[kind]
    expected = [list(conllu_parse.expected_counts(conllu_parse.ENGLISH_FILE)),
                list(conllu_parse.expected_counts(conllu_parse.CHINESE_FILE))]
    assert expected[0][0] > 0 and expected[1][0] > 0
    # Both runs give the predicted counts; the second adds no item (it only rewrites the BEGIN and
    # END terminals and the pools in place).
    assert r["runs"] == [expected, expected]
    assert r["second_run_same_keys"]
    assert r["items"] == real["InMemory"]["items"]
    for lang in ("en", "zh"):
        pool = r["pools"][lang]
        assert pool["sentinels"] == 1 and pool["total"] == 65536 and pool["member_domain"] == lang + "/pool"
        assert pool["rng_hint"] == 1  # Xoshiro256pp, the pinned generator kind
        assert 0 < pool["members"] < 65536
        # With the generator kind pinned, both stores hold the pool under the same keys.
        assert pool["keys"] == real["InMemory"]["pools"][lang]["keys"]
    for lang, path in (("en", conllu_parse.ENGLISH_FILE), ("zh", conllu_parse.CHINESE_FILE)):
        lemmas, forms = input_words(path)
        keys = r["token_keys"][lang]
        assert keys
        for lemma, text in keys:
            assert lemma in lemmas and text in forms
    if r["loaded"] is not None:
        assert r["loaded"]
