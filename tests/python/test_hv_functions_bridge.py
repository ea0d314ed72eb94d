"""Model metrics, the protobuf bridge, hashing, seeds and the environment message of `hv`."""

import inspect
import os
import subprocess
import sys
import time

import pytest
import xxhash

from morvenal_py import hv
from morvenal_py.api.v1 import hv_pb2

from hv_vectors import identity, needs, raw, raw_message, sparkle, sparkle_message

METRICS = {
    "width": [65536, 1048576, 16777216, 268435456, 4294967296],
    "width_bits": [16, 20, 24, 28, 32],
    "cardinality": [256, 1024, 4096, 16384, 65536],
    "sparsity": [0.00390625, 0.0009765625, 0.000244140625, 0.00006103515625, 0.0000152587890625],
    "sparsity_bits": [8, 10, 12, 14, 16],
    "segment_mask": [255, 1023, 4095, 16383, 65535],
    "segment_size": [256, 1024, 4096, 16384, 65536],
    "offsets_total_byte": [256, 1280, 6144, 28672, 131072],
    "thres_noise": [8] * 5,
    "random_overlap": [1] * 5,
}


@pytest.mark.parametrize("name", sorted(METRICS))
def test_metric_values(name):
    f = getattr(hv, name)
    for model, want in enumerate(METRICS[name], start=1):
        got = f(model)
        assert got == want and type(got) is type(want)
        assert f(model=model) == want


@pytest.mark.parametrize("name", sorted(METRICS))
@pytest.mark.parametrize("model,exc,text", [
    (0, ValueError, "invalid model: 0"),
    (6, ValueError, "invalid model: 6"),
    (-1, ValueError, "invalid model: -1"),
    (2**31, OverflowError, None),
    ("1", TypeError, "model"),
    (1.0, TypeError, "model"),
])
def test_metric_refusals(name, model, exc, text):
    with pytest.raises(exc) as info:
        getattr(hv, name)(model)
    if text:
        assert text in str(info.value)
    if exc is ValueError:
        assert str(info.value) == text


def test_default_domain_and_pod():
    d, p = hv.d0(), hv.p0()
    assert (d.id(), d.name(), d.domain_prefix(), str(d)) == (0, "", 0, "(d0)")
    assert (p.seed(), p.word(), p.prewired(), str(p)) == (0, "", 0, "(p0)")
    assert hv.d0() is not d


@pytest.mark.parametrize("text", ["", "abc", "🪢 knot", "a\x00b"])
def test_hashes_are_xxh64_seed_0(text):
    data = text.encode("utf-8")
    assert hv.hash64_from_string(text) == xxhash.xxh64_intdigest(data, seed=0)
    assert hv.hash64_from_bytes(data) == hv.hash64_from_string(text)


def test_word_pod_seed_is_the_string_hash():
    assert hv.Pod("abc").seed() == hv.hash64_from_string("abc")


@pytest.mark.parametrize("f,arg", [
    (hv.hash64_from_bytes, bytearray(b"x")),
    (hv.hash64_from_bytes, memoryview(b"x")),
    (hv.hash64_from_bytes, "x"),
    (hv.hash64_from_string, b"x"),
    (hv.format_to_yaml, bytearray(b"")),
    (hv.from_proto_bytes, "x"),
])
def test_byte_and_text_parameters_are_strict(f, arg):
    with pytest.raises(TypeError):
        f(arg)


def test_seeds():
    assert hv.morvenal_studio_seed() == 2544289547260547912 == 0x234F21DCEE345348
    before = time.time_ns()
    t = hv.curr_time_as_seed()
    after = time.time_ns()
    assert before <= t <= after


def run_with_rng(setting, code):
    env = {k: v for k, v in os.environ.items() if k != "MORVENAL_RNG"}
    if setting is not None:
        env["MORVENAL_RNG"] = setting
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          check=True, timeout=60).stdout.strip()


@pytest.mark.parametrize("setting,hint", [
    (None, 3), ("xoshiro++", 1), ("PCG", 2), ("Xoroshiro++", 4), ("philox", 3), ("", 3), ("pcg ", 3),
])
def test_global_env_reflects_the_setting(setting, hint):
    code = ("from morvenal_py import hv; from morvenal_py.api.v1 import hv_pb2; e = hv.global_env(); "
            "print(type(e) is hv_pb2.GlobalEnv, e.rng_hint)")
    assert run_with_rng(setting, code) == "True %d" % hint


def test_global_env_is_a_new_message_each_call():
    a, b = hv.global_env(), hv.global_env()
    assert a is not b and a == b


def test_missing_generated_module_propagates_import_error():
    code = ("import sys; import morvenal_py; from morvenal_py import hv; sys.modules['morvenal_py.api.v1.hv_pb2'] = None\n"
            "for f in (hv.global_env, lambda: hv.to_message(type('O', (), {'proto_bytes': lambda s: b''})())):\n"
            "    try: f()\n"
            "    except ImportError: print('ImportError')\n")
    assert run_with_rng(None, code).split() == ["ImportError", "ImportError"]


# ---- protobuf bridge without vector classes: hand-made objects stand in -------------------

class HasProtoBytes:
    def __init__(self, data):
        self.data = data

    def proto_bytes(self):
        return self.data


class Serializes:
    def __init__(self, result):
        self.result = result

    def SerializeToString(self):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


def test_to_message_parses_whatever_proto_bytes_returns():
    m = sparkle_message(2, "d", "w")
    got = hv.to_message(HasProtoBytes(m.SerializeToString()))
    assert type(got) is hv_pb2.HyperBinaryProto and got == m


@pytest.mark.parametrize("obj,exc", [
    (object(), AttributeError),
    (HasProtoBytes("text"), TypeError),          # ParseFromString's own refusal
    (HasProtoBytes(b"\xff\xff"), Exception),     # protobuf's DecodeError, unchanged
])
def test_to_message_propagates_python_errors(obj, exc):
    with pytest.raises(exc):
        hv.to_message(obj)


class Boom(Exception):
    pass


@pytest.mark.parametrize("msg,exc,text", [
    (object(), AttributeError, None),
    (Serializes(Boom("mine")), Boom, "mine"),
    (Serializes("not bytes"), TypeError, None),
    (Serializes(bytearray(b"")), TypeError, None),
    (Serializes(b"\x0a"), ValueError, "proto decode: "),
    (Serializes(b"\x08\x0b"), ValueError, "FailedPrecondition: unknown hint: 11"),
    (Serializes(raw_message(1, [0] * 255 + [7])
                .SerializeToString()[:-1]), ValueError, "proto decode: "),
])
def test_from_message_failures(msg, exc, text):
    with pytest.raises(exc) as info:
        hv.from_message(msg)
    if text:
        assert str(info.value).startswith(text)


@pytest.mark.parametrize("data,text", [
    (b"\x0a", "invalid proto bytes: "),
    (b"\x12\x05ab", "invalid proto bytes: "),
])
def test_format_to_yaml_refuses_undecodable_bytes(data, text):
    with pytest.raises(ValueError) as info:
        hv.format_to_yaml(data)
    assert str(info.value).startswith(text)


def test_format_to_yaml_renders_messages():
    text = hv.format_to_yaml(sparkle_message(1, "d", "w").SerializeToString())
    assert "hint: SPARKLE" in text and "model: MODEL_64K_8BIT" in text
    assert hv.format_to_yaml(b"").startswith("hint: SPARKLE")


# ---- protobuf bridge with vectors ------------------------------------------------------------

@needs("SparseSegmented", "Sparkle")
@pytest.mark.parametrize("make", [
    lambda: raw(1, list(range(256))),
    lambda: raw(2, [7] * 1024, domain="d", pod="p"),
    lambda: identity(3),
    lambda: sparkle(1, "colors", "red"),
    lambda: sparkle(5, "", "w"),
    # Composites travel by their inputs and are composed again on the way back.
    lambda: hv.bind(sparkle(1, "d", "a"), sparkle(1, "d", "b")),
    lambda: hv.bundle(("s", "t"), sparkle(1, "d", "a"), sparkle(1, "d", "b")),
    lambda: hv.inverse(hv.release(sparkle(2, "d", "a"), sparkle(2, "d", "b"))),
])
def test_round_trips_through_real_messages(make):
    v = make()
    data = v.proto_bytes()
    back = hv.from_proto_bytes(data)
    assert type(back) is type(v) and back.stable_hash() == v.stable_hash()
    msg = hv.to_message(v)
    assert type(msg) is hv_pb2.HyperBinaryProto and msg.SerializeToString() == data
    again = hv.from_message(msg)
    assert type(again) is type(v) and hv.equal(again, v)
    if hasattr(v, "to_yaml"):
        assert hv.format_to_yaml(data) == v.to_yaml()


@needs("SparseSegmented")
def test_from_message_of_a_hypervector_object_is_refused():
    # A hypervector has proto_bytes but no SerializeToString.
    with pytest.raises(AttributeError):
        hv.from_message(raw(1, [1] * 256))


# ---- signatures --------------------------------------------------------------------------

SIGNATURES = [
    "expected_access_circle_size(total, tau)", "d0()", "p0()", "bind(*operands)",
    "bind_direct(*operands, domain=None, pod=None)", "bundle(seed, *operands)", "release(composite, role)",
    "replace_single(tmpl, old, new)", "replace(tmpl, seed, reps)", "overlap(x, y)", "hamming(x, y)",
    "jaccard_distance(x, y)", "jaccard_index(x, y)", "is_identity(x)", "equal(x, y)", "inverse(x)",
    "frame_inner_product(hc0, hc1)", "frame_cross(hc0, hc1)", "frame_correlation(hc0, hc1)",
    "frame_cross_noise(hc0, hc1)", "frame_coefficient(hc, probe)", "width(model)", "cardinality(model)",
    "sparsity(model)", "segment_size(model)", "width_bits(model)", "sparsity_bits(model)",
    "offsets_total_byte(model)", "segment_mask(model)", "thres_noise(model)", "random_overlap(model)",
    "from_proto_bytes(data)", "to_message(obj)", "from_message(msg)", "format_to_yaml(proto_bytes)",
    "render_svg_overlap(*vectors, palette=None)", "hash64_from_string(s)", "hash64_from_bytes(raw)",
    "curr_time_as_seed()", "morvenal_studio_seed()", "global_env()",
]


@pytest.mark.parametrize("line", SIGNATURES)
def test_signature_matches_docstring(line):
    name = line.split("(", 1)[0]
    if not hasattr(hv, name):
        pytest.skip("not registered yet")
    f = getattr(hv, name)
    # The interpreter takes the docstring's first line as the text signature and strips it
    # from __doc__; what Python tools show must be that line.
    assert name + str(inspect.signature(f)) == line
    assert f.__text_signature__ == line[len(name):]
    assert f.__doc__ and not f.__doc__.startswith(name + "(")


def test_function_registration_order():
    names = [line.split("(", 1)[0] for line in SIGNATURES]
    present = [n for n in hv.__all__ if n in names]
    assert present == [n for n in names if hasattr(hv, n)]


# ---- SVG overlay ---------------------------------------------------------------------------

@needs("SparseSegmented", "Sparkle")
def test_render_svg_overlap_differs_only_in_pattern_ids():
    import re
    a, b = sparkle(1, "d", "a"), raw(1, list(range(256)))
    one, two = hv.render_svg_overlap(a, b), hv.render_svg_overlap(a, b)
    assert one.startswith("<svg") and "red" in one and "blue" in one
    ids = set(re.findall(r'id="[a-z]+(\d+)"', one))
    assert len(ids) == 1
    strip = lambda t: re.sub(r"(grid|sg)\d+", r"\1N", t)
    assert strip(one) == strip(two)
    # An empty palette is the default one: two equal vectors get a "#aaa" dot in every segment.
    assert hv.render_svg_overlap(a, a.core(), palette=[]).count('fill="#aaa"') == 256


@needs("SparseSegmented", "Sparkle")
def test_render_svg_overlap_shades_with_the_palette():
    a = sparkle(1, "d", "a")
    text = hv.render_svg_overlap(a, a.core(), palette=("#123456",))
    assert "#123456" in text and "#aaa" not in text


@needs("SparseSegmented", "Sparkle")
@pytest.mark.parametrize("args,kw,exc,text", [
    ((), {}, ValueError, "need at least one vector"),
    (("x",), {}, ValueError, "expected a HyperBinary type"),
    ("v", {"palette": "#aaa"}, TypeError, "palette"),
    ("v", {"palette": ["#aaa", 3]}, TypeError, "palette"),
    ("v", {"palette": 3}, TypeError, "palette"),
    ("mixed", {}, ValueError, None),
])
def test_render_svg_overlap_refusals(args, kw, exc, text):
    if args == "v":
        args = (sparkle(1, "d", "a"),)
    elif args == "mixed":
        args = (sparkle(1, "d", "a"), sparkle(2, "d", "a"))
    with pytest.raises(exc) as info:
        hv.render_svg_overlap(*args, **kw)
    if text and exc is ValueError:
        assert str(info.value) == text
    elif text:
        assert text in str(info.value)
