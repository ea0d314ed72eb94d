"""YAML renderings of hypervector and member-set messages, loaded back with PyYAML.

The C++ program `yaml_cases_dump` renders a fixed set of messages and prints each document after
the message's encoding. Here every message is decoded with the protobuf runtime, the document is
loaded with PyYAML (YAML 1.1 resolvers), and the loaded tree must equal, with the same Python types,
the tree the rendering rules give for that message.
"""

import math
import os
import pathlib
import subprocess

import pytest
import yaml

from morvenal_py.api.v1 import hv_pb2

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("MORVENAL_BUILD_DIR", ROOT / "build" / "tests"))
DUMP = BUILD / "tests" / "cpp" / "yaml_cases" / "yaml_cases_dump"

HINTS = ["SPARKLE", "SPARSE_SEGMENTED", "LEARNER", "SET", "SEQUENCE", "OCTOPUS", "KNOT", "PARCEL", "CYCLONE", "DART"]
MODELS = {1: "MODEL_64K_8BIT", 2: "MODEL_1M_10BIT", 3: "MODEL_16M_12BIT", 4: "MODEL_256M_14BIT", 5: "MODEL_4G_16BIT"}
PREWIRED = {1: "NIL", 2: "FALSE", 3: "TRUE", 4: "BEGIN", 5: "END", 6: "LEFT", 7: "RIGHT", 8: "UP", 9: "DOWN",
            10: "MIDDLE", 11: "STEP", 12: "PAYLOAD", 13: "CHILDREN_BEGIN", 14: "CHILDREN_END",
            16: "SET_MARKER", 17: "SEQUENCE_MARKER"}


def _pod_line(pod):
    if pod.word:
        return "🌱" + pod.word
    if pod.prewired:
        return "🍀" + str(pod.prewired)
    if pod.seed == 0:
        return "IDENT"
    return "🫛%016x" % pod.seed


def expected_hb(m):
    out = {"hint": HINTS[m.hint] if 0 <= m.hint <= 9 else "UNKNOWN(%d)" % m.hint}
    if m.model in MODELS:
        out["model"] = MODELS[m.model]
    if m.stable_hash:
        out["stable_hash"] = m.stable_hash
    if m.HasField("domain"):
        d = {}
        if m.domain.name:
            d["name"] = m.domain.name
        if m.domain.id:
            d["id"] = m.domain.id
        out["domain"] = d
    if m.HasField("pod"):
        p = {}
        if m.pod.word:
            p["word"] = m.pod.word
        if m.pod.prewired in PREWIRED:
            p["prewired"] = PREWIRED[m.pod.prewired]
        if m.pod.seed:
            p["seed"] = m.pod.seed
        out["pod"] = p
    if m.HasField("exponent"):
        out["exponent"] = m.exponent
    if m.offsets:
        out["offsets"] = m.offsets[:32].hex() + "... (%d bytes)" % len(m.offsets)
    if m.HasField("learner"):
        lp = m.learner
        learner = {"age": lp.age, "rng_state": lp.rng_state.hex(), "buffer_len": len(lp.buffer)}
        if lp.cached_data:
            learner["cached_data"] = ["pod:0x%016x" % c.pod.seed for c in lp.cached_data]
        if lp.weights:
            learner["weights"] = list(lp.weights)
        out["learner"] = learner
    if m.HasField("set"):
        out["set"] = {"members": _set_or_none(m.set, "members")}
    if m.HasField("sequence"):
        out["sequence"] = {"members": _set_or_none(m.sequence, "members"), "start": m.sequence.start}
    if m.HasField("octopus"):
        out["octopus"] = {"keys": [_pod_line(k) for k in m.octopus.keys],
                          "values": _set_or_none(m.octopus, "values")}
    for name in ("knot", "parcel"):
        if m.HasField(name) and getattr(m, name).HasField("parts"):
            out[name] = expected_set(getattr(m, name).parts)
    if m.HasField("cyclone"):
        out["cyclone"] = {"period": m.cyclone.period}
    return out


def _set_or_none(payload, field):
    return expected_set(getattr(payload, field)) if payload.HasField(field) else None


def expected_set(s):
    out = {"hint": {0: "UNIFORM_SET", 1: "WEIGHTED_SET"}.get(s.hint, "UNKNOWN(%d)" % s.hint),
           "model": MODELS.get(s.model), "count": len(s.contains)}
    if s.weights:
        out["weights"] = list(s.weights)
    out["contains"] = [expected_hb(c) for c in s.contains]
    return out


def same(a, b):
    """Equal values of exactly the same types, key order included; NaN equals NaN."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    return a == b


def _load_cases():
    text = subprocess.run([str(DUMP)], check=True, capture_output=True).stdout.decode("utf-8")
    cases = {}
    for chunk in text.split("=== ")[1:]:
        header, _, doc = chunk.partition("\n")
        name, kind, hexbytes = (header.split(" ") + [""])[:3]
        cls = hv_pb2.HyperBinarySetProto if kind == "set" else hv_pb2.HyperBinaryProto
        cases[name] = (cls.FromString(bytes.fromhex(hexbytes)), doc)
    return cases


CASES = _load_cases()


@pytest.mark.parametrize("name", sorted(CASES))
def test_document_loads_as_the_message(name):
    message, doc = CASES[name]
    loaded = yaml.safe_load(doc)
    expected = expected_set(message) if isinstance(message, hv_pb2.HyperBinarySetProto) else expected_hb(message)
    assert same(loaded, expected), doc


def test_covers_every_kind_and_member_set_kind():
    # Every hint and member-set hint, in messages written by hand and by the kinds themselves.
    for prefix in ("", "kind_"):
        chosen = [m for name, (m, _) in CASES.items() if name.startswith(prefix)]
        assert set(range(10)) <= {m.hint for m in chosen if isinstance(m, hv_pb2.HyperBinaryProto)}
        assert {0, 1} <= {m.hint for m in chosen if isinstance(m, hv_pb2.HyperBinarySetProto)}


# Documents of the edge cases, written out by hand.
PINNED = {
    "bare_sparkle": {"hint": "SPARKLE", "model": "MODEL_64K_8BIT"},
    "model_zero": {"hint": "SPARKLE"},
    "hint_unknown": {"hint": "UNKNOWN(12)", "model": "MODEL_1M_10BIT"},
    "offsets_three_bytes": {"hint": "SPARSE_SEGMENTED", "model": "MODEL_1M_10BIT", "exponent": 1,
                            "offsets": "ab00ff... (3 bytes)"},
    "pod_prewired_15": {"hint": "SPARKLE", "model": "MODEL_64K_8BIT", "domain": {"id": 12345}, "pod": {"seed": 99}},
    "pod_prewired_16": {"hint": "SPARKLE", "model": "MODEL_64K_8BIT", "pod": {"prewired": "SET_MARKER", "seed": 7}},
    "empty_domain_and_pod": {"hint": "SPARKLE", "model": "MODEL_64K_8BIT", "domain": {}, "pod": {}},
    "dart": {"hint": "DART", "model": "MODEL_64K_8BIT", "domain": {"name": "d"}, "exponent": 3},
    "set_without_members": {"hint": "SET", "model": "MODEL_64K_8BIT", "set": {"members": None}},
    "knot_without_parts": {"hint": "KNOT", "model": "MODEL_64K_8BIT"},
    "set_empty": {"hint": "UNIFORM_SET", "model": "MODEL_64K_8BIT", "count": 0, "contains": []},
    "set_model_zero": {"hint": "UNIFORM_SET", "model": None, "count": 1, "contains": [{"hint": "SPARKLE"}]},
    "set_hint_unknown": {"hint": "UNKNOWN(2)", "model": "MODEL_64K_8BIT", "count": 0, "contains": []},
    "learner_untrained": {"hint": "LEARNER", "model": "MODEL_64K_8BIT",
                          "learner": {"age": 0, "rng_state": "0001feff" + "42" * 20, "buffer_len": 0}},
    "learner_listed": {"hint": "LEARNER", "model": "MODEL_64K_8BIT",
                       "learner": {"age": 3, "rng_state": "10" * 32, "buffer_len": 0,
                                   "cached_data": ["pod:0x00000000000000ff", "pod:0x0000000000000000"],
                                   "weights": [1, 2]}},
    "octopus": {"hint": "OCTOPUS", "model": "MODEL_64K_8BIT",
                "octopus": {"keys": ["🌱w", "🍀3", "IDENT", "🫛00000000000000ff", "🌱TRUE"],
                            "values": {"hint": "UNIFORM_SET", "model": "MODEL_64K_8BIT", "count": 2,
                                       "contains": [{"hint": "SPARKLE", "model": "MODEL_64K_8BIT"},
                                                    {"hint": "SPARSE_SEGMENTED", "model": "MODEL_64K_8BIT"}]}}},
}


@pytest.mark.parametrize("name", sorted(PINNED))
def test_pinned_documents(name):
    assert same(yaml.safe_load(CASES[name][1]), PINNED[name])


def test_model1_offsets_show_32_bytes_and_the_length():
    loaded = yaml.safe_load(CASES["raw_model1_full"][1])
    assert loaded["offsets"] == "01" + "5a" * 31 + "... (256 bytes)"


def test_floats_read_back_as_floats():
    loaded = yaml.safe_load(CASES["set_weighted_floats"][1])
    assert all(type(w) is float for w in loaded["weights"])
    assert loaded["weights"][:3] == [0.5, 1.0, 1.0 / 3.0]
