"""Composites built through the functions, learners and pools of `hv` nest at most 1000 levels
deep, like those built by the class constructors: a deeper request is refused with ValueError and
changes nothing, and a vector at the limit stays usable (composed, printed, encoded, dropped)."""

import os
import subprocess
import sys

import pytest

from morvenal_py import hv
from small_stack import run_on_small_stack
from morvenal_py.api.v1 import hv_pb2

LIMIT = 1000
NESTING = "nesting too deep: composites hold one another at most 1000 levels deep"

# Shared with the child interpreters of the crash test below.
PRELUDE = """
from morvenal_py import hv
SEED = ("nest", "p")
A, B = hv.Sparkle(1, "d", "a"), hv.Sparkle(1, "d", "b")

def learner_bundle(v, weight=None):
    l = hv.Learner(1, SEED)
    l.bundle(v) if weight is None else l.bundle_multiple(v, weight)
    return l

def pool_member(data, addr=None):
    # The member of a fresh pool that listed the Dart from addr to data.
    p = hv.LearnerPool(1, "nest", 4, 1, 2)
    p.init()
    p.bundle(data, addr)
    return next(l for _, l in p.member_iter() if l.has_cached_data())
"""
exec(PRELUDE)

# (entry point, build(v): the new outermost vector, how many levels below it v sits)
CASES = [
    ("bind", lambda v: hv.bind(A, v), 1),
    ("bundle", lambda v: hv.bundle(SEED, A, v), 1),
    ("release composite", lambda v: hv.release(v, A), 1),
    ("release role", lambda v: hv.release(A, v), 1),
    ("replace_single template", lambda v: hv.replace_single(v, A, B), 1),
    ("replace_single old", lambda v: hv.replace_single(A, v, B), 2),
    ("replace_single new", lambda v: hv.replace_single(A, B, v), 2),
    ("replace template", lambda v: hv.replace(v, SEED, [hv.Replacement(A, B)]), 1),
    ("replace old", lambda v: hv.replace(A, SEED, [hv.Replacement(A, B), hv.Replacement(v, B)]), 3),
    ("replace new", lambda v: hv.replace(A, SEED, (hv.Replacement(B, v),)), 3),
    ("Learner initial", lambda v: hv.Learner(1, SEED, v), 1),
    ("Learner.bundle", learner_bundle, 1),
    ("Learner.bundle_multiple", lambda v: learner_bundle(v, 3), 1),
    ("LearnerPool.bundle data", pool_member, 2),
    ("LearnerPool.bundle addr", lambda v: pool_member(A, v), 2),
]
IDS = [c[0] for c in CASES]
BUILDS = [c[1:] for c in CASES]


@pytest.fixture(scope="module")
def deep():
    """deep[n]: a chain of Knots n levels deep, for n from LIMIT - 3 to LIMIT."""
    v, out = A, {}
    for n in range(1, LIMIT + 1):
        v = hv.Knot(SEED, v)
        if n >= LIMIT - 3:
            out[n] = v
    return out


@pytest.mark.parametrize("build,levels", BUILDS, ids=IDS)
def test_one_level_past_the_limit_is_refused(deep, build, levels):
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        build(deep[LIMIT - levels + 1])


@pytest.mark.parametrize("build,levels", BUILDS, ids=IDS)
def test_a_vector_at_the_limit_stays_usable(deep, build, levels):
    top = build(deep[LIMIT - levels])
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        hv.Knot(SEED, top)  # it is exactly at the limit
    assert top.core().cardinality() == A.cardinality()
    assert top.string() == str(top) and top.proto_bytes()
    top.compact()
    del top


def test_refusals_change_nothing(deep):
    learner = hv.Learner(1, SEED)
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        learner.bundle(deep[LIMIT])
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        learner.bundle_multiple(deep[LIMIT], 2)
    assert (learner.age(), learner.cached_data()) == (0, [])
    pool = hv.LearnerPool(1, "nest", 4, 1, 2)
    pool.init()
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        pool.bundle(deep[LIMIT - 1])
    assert pool.load() == 0


def test_calls_that_nest_nothing_take_vectors_at_the_limit(deep):
    top = deep[LIMIT]
    # A learner in buffer mode does not keep its observations.
    buffered = hv.Learner.full(1, SEED, 2, bytes(256))
    buffered.bundle(top)
    assert buffered.age() == 3 and not buffered.has_cached_data()
    # bind_direct binds materialised vectors into a raw one.
    assert type(hv.bind_direct(top, A)) is hv.SparseSegmented
    # A Replacement only holds its pair; replace puts it three levels down.
    pair = hv.Replacement(top, top)
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        hv.replace(A, SEED, [pair])
    # Powers keep the nesting of their base.
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        hv.bind(hv.inverse(top), A)


def dart_chain(levels):
    """The bytes of a HyperBinaryProto whose Dart tails nest `levels` Darts deep (heads and the
    innermost tail: A)."""
    body = head = A.proto_bytes()
    for _ in range(levels):
        ends = b"\x0a" + varint(len(body)) + body + b"\x12" + varint(len(head)) + head  # tail, head
        body = b"\x08\x09\x10\x01" + b"\x9a\x01" + varint(len(ends)) + ends  # hint DART, model 1, dart
    return body


def varint(n):
    out = b""
    while n >= 0x80:
        out += bytes([n & 0x7F | 0x80])
        n >>= 7
    return out + bytes([n])


@pytest.mark.parametrize("levels", [LIMIT, 3000])
def test_wire_bytes_nest_at_most_the_decoder_depth(deep, levels):
    data = deep[LIMIT].proto_bytes() if levels == LIMIT else dart_chain(levels)
    with pytest.raises(ValueError, match="^proto decode: .*recursion limit reached$"):
        hv.from_proto_bytes(data)
    with pytest.raises(ValueError, match="recursion limit reached$"):
        hv.format_to_yaml(data)


def test_messages_nest_at_most_the_decoder_depth():
    # Two message levels per Dart, one more for the domain of the innermost Sparkle.
    assert type(hv.from_proto_bytes(dart_chain(49))) is hv.Dart
    message = hv_pb2.HyperBinaryProto()
    inner = message
    for _ in range(150):
        inner.hint = hv_pb2.HyperBinaryProto.DART
        inner = inner.dart.tail
    with pytest.raises(ValueError, match="^proto decode: .*recursion limit reached$"):
        hv.from_message(message)


# One step deeper through each entry point, for the crash test.
STEPS = {
    "bind": "hv.bind(v, A)",
    "bundle": "hv.bundle(SEED, v)",
    "release": "hv.release(v, A)",
    "replace_single": "hv.replace_single(A, B, v)",
    "replace": "hv.replace(A, SEED, [hv.Replacement(B, v)])",
    "Learner": "hv.Learner(1, SEED, v)",
    "Learner.bundle": "learner_bundle(v)",
    "LearnerPool.bundle": "pool_member(v, A)",
}


@pytest.mark.parametrize("step", STEPS.values(), ids=STEPS.keys())
def test_building_ever_deeper_stops_at_the_limit(step):
    # In a child interpreter, so that an overflowed stack fails this test instead of ending pytest.
    code = PRELUDE + f"""
v = A
for steps in range(100000):
    try:
        v = {step}
    except ValueError as e:
        assert str(e) == {NESTING!r}, str(e)
        break
v.core(); v.string(); v.proto_bytes()
del v
print("stopped after", steps)
"""
    done = subprocess.run([sys.executable, "-c", code], env=os.environ, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert 300 <= int(done.stdout.split()[-1]) <= LIMIT


# One level deeper per step, for the small-stack test below: (step, levels per step).
CHAINS = {
    "Knot": ("hv.Knot(SEED, v)", 1),
    "Dart tail": ("hv.Dart(SEED, v, A)", 1),
    "Dart head": ("hv.Dart(SEED, A, v)", 1),
    "Set": ("hv.Set(SEED, v, A)", 1),
    "Sequence": ("hv.Sequence(SEED, v, A, start=3)", 1),
    "Parcel": ("hv.Parcel(SEED, A, v, weights=[1, 2])", 1),
    "Octopus": ("hv.Octopus(SEED, ['k', 'j'], v, A)", 1),
    "Learner": ("learner_bundle(v)", 1),
    "Learner of two": ("learner_of_two(v)", 1),
    "LearnerPool": ("pool_member(v, A)", 2),
}

SMALL_STACK_CHILD = PRELUDE + """
def learner_of_two(v):
    l = learner_bundle(v)
    l.bundle(B)
    return l

def step(v):
    return {step}

def chain():
    v = A
    for _ in range({steps}):
        v = step(v)
    return v

def family(top, twin):
    assert top.equal_lazy(twin) and top.equal(twin) and hv.equal(top, twin)
    assert top.stable_hash() == twin.stable_hash() == top.core().stable_hash()
    assert top.string() == str(top) and repr(top) == top.to_yaml()
    top.render_svg()
    members = hv.WeightedSet([1, 2], top, A)
    assert str(members).startswith("WeightedSet{{") and repr(members).startswith("hint: WEIGHTED_SET")
    top.power(3).stable_hash()
    hv.bind_direct(top, A)
    hv.overlap(top, A)

def learner(top, twin):
    assert hv.equal(top, twin) and top.stable_hash() == twin.stable_hash()
    top.string(); repr(top); top.power(3); top.support(A); top.cached_data()

def work():
    top, twin = chain(), chain()
    with_stack_check = learner if isinstance(top, hv.Learner) else family
    with_stack_check(top, twin)
    data = top.proto_bytes()
    try:
        hv.from_proto_bytes(data)
    except ValueError as e:
        assert "recursion limit reached" in str(e), str(e)
    top.compact()
    top.stable_hash(); top.core()
    with_stack_check(top, twin)
    try:
        step(top)
    except ValueError as e:
        assert str(e) == {nesting!r}, str(e)
    else:
        raise AssertionError("one step past the limit was accepted")
    del top, twin

"""


@pytest.mark.parametrize("step,levels", CHAINS.values(), ids=CHAINS.keys())
def test_every_operation_at_the_limit_runs_on_a_small_stack(step, levels):
    # In a child interpreter whose worker thread has a 256 KiB stack: building, composing,
    # hashing, comparing, printing, encoding, compacting and dropping a vector at the limit.
    code = SMALL_STACK_CHILD.format(steps=LIMIT // levels, step=step, nesting=NESTING)
    run_on_small_stack(code)
