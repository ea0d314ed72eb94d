"""Every callable of `hv` (functions, constructors, class methods and the methods of sample
objects), called with hostile arguments: vectors at the nesting limit, vectors that hold one
vector many times, Parcels of weights that do not normalise, extreme numbers, odd texts, malformed
and deeply nested wire bytes, objects of the wrong class. Exceptions are fine; a crash, a hang or
a memory blow-up is not, and no Parcel may compose (to the identity or anything else) from weights
it cannot normalise.

Each group of callables runs in a child interpreter capped in memory and time, so that a failure
fails its own case only."""

import os
import subprocess
import sys

import pytest

from morvenal_py import hv

FUNCTIONS = sorted(n for n in dir(hv) if not n.startswith("_") and callable(getattr(hv, n))
                   and not isinstance(getattr(hv, n), type))
CLASSES = sorted(n for n in dir(hv) if not n.startswith("_") and isinstance(getattr(hv, n), type))

CHILD = r'''
import math, random, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))
from morvenal_py import hv
from morvenal_py.api.v1 import hv_pb2
from google.protobuf.message import DecodeError

tests_dir, group, names = sys.argv[1], sys.argv[2], sys.argv[3:]
sys.path.insert(0, tests_dir)
from test_hv_nesting import dart_chain
S = ("d", "p")
A, B = hv.Sparkle(1, "d", "a"), hv.Sparkle(1, "d", "b")
M2 = hv.Sparkle(2, "d", "m")

def chain(step, levels):
    v = A
    for _ in range(levels):
        v = step(v)
    return v

def learner_of(*observed):
    l = hv.Learner(1, S)
    for o in observed:
        l.bundle(o)
    return l

DEEP = chain(lambda v: hv.Knot(S, v), 1000)
DEEP_DART = chain(lambda v: hv.Dart(S, A, v), 1000)
SHARED = chain(lambda v: hv.Knot(S, v, v), 60)
SHARED_SET = chain(lambda v: hv.Set(S, v, v, A), 40)
BAD = hv.Parcel(S, A, B, weights=[0.0, 0.0])
BAD_NAN = hv.Parcel(S, A, B, weights=[float("nan"), 1])
BAD_NEG = hv.Parcel(S, A, B, weights=[-1, 1])
LEARNER = learner_of(A, B, SHARED)
DEEP_LEARNER = chain(lambda v: learner_of(v, B), 999)
POOL = hv.LearnerPool(1, "pool", 8, 1, 2)
POOL.init()
POOL.bundle(A)
POOL.bundle(SHARED, B)

VECTORS = [A, M2, A.core(), A.power(0), A.power(-1), DEEP, DEEP_DART, SHARED, SHARED_SET, BAD, BAD_NAN,
           BAD_NEG, LEARNER, DEEP_LEARNER, hv.Cyclone(1, S, 4), hv.Sequence(S, A, B, start=-2**31),
           hv.Octopus(S, ["k", "j"], A, SHARED), hv.Dart(S, SHARED, BAD), hv.Set(S, BAD, A)]
NUMBERS = [0, 1, -1, 2, 5, 6, 255, 2**31, -2**31 - 1, 2**32, 2**63 - 1, -2**63, 2**64 - 1, 2**64, -2**64,
           10**40, 0.5, 1e308, -1e308, float("nan"), float("inf"), float("-inf"), True]
TEXTS = ["", "x", "\U0001faa2" * 1000, "\ud800", "a\x00b", "x" * 100000, "MODEL_64K_8BIT"]
BYTES = [b"", b"\xff" * 10, bytes(range(256)), dart_chain(3000), dart_chain(49), DEEP.proto_bytes(),
         b"\x0a\xff\xff\xff\xff\x0f", b"\x08\x09\x10\x01\x9a\x01\x00", bytearray(b"\x08\x00")]
OTHERS = [None, [], [A] * 3, [0.0, 0.0], [float("nan"), 1], [1e308, 1e308], (A, B), ("d", "p"), {"a": 1},
          object(), hv.Seed128(hv.Domain("d"), hv.Pod("p")), hv.Domain("d"), hv.Pod("p"),
          hv.Replacement(A, DEEP), hv.Replacement(SHARED, BAD), hv.UniformSet(A, SHARED),
          hv.WeightedSet([0, 0], A, B), hv.Exp(3), hv.SparseOperation(1, 2, 3), POOL, hv_pb2.HyperBinaryProto(),
          lambda *a: DEEP, lambda *a: 1 / 0, [DEEP] * 1000, iter([A, B])]
POOL_OF_ARGS = VECTORS + NUMBERS + TEXTS + BYTES + OTHERS

def receivers(cls):
    """Sample objects of the class whose methods are called."""
    out = [v for v in VECTORS + OTHERS if type(v) is cls]
    extra = {
        "Knot": [hv.Knot(S, A, B).power(3)], "Parcel": [hv.Parcel(S, A, B)],
        "Sequence": [hv.Sequence(S, SHARED, BAD_NAN)], "Learner": [hv.Learner.full(1, S, 2**64 - 1, bytes(256))],
        "LearnerPool": [hv.LearnerPool(1, "x", 0, 0, 0), hv.LearnerPool(1, "y", 3, 1, 1)],
        "SparseSegmented": [hv.SparseSegmented.from_offsets(1, [0] * 255 + [1])],
    }.get(cls.__name__, [])
    return out + extra

def check_result(r):
    """A returned vector can be used; a Parcel whose weights do not normalise refuses to compose."""
    if isinstance(r, hv.Parcel):
        try:
            weights = hv_pb2.HyperBinaryProto.FromString(r.proto_bytes()).parcel.parts.weights
        except ValueError:
            weights = []
        if not all(math.isfinite(w) for w in weights):
            try:
                r.core()
            except ValueError as e:
                assert "do not normalise to finite values" in str(e), str(e)
            else:
                raise AssertionError("a Parcel composed from weights it cannot normalise: %r" % list(weights))
    for use in ("stable_hash", "string", "proto_bytes", "to_yaml"):
        try:
            getattr(r, use)()
        except (ValueError, TypeError, AttributeError, OverflowError, RuntimeError, IndexError, KeyError):
            pass

def call(f, args, kwargs={}):
    try:
        r = f(*args, **kwargs)
    except (ValueError, TypeError, OverflowError, IndexError, KeyError, ZeroDivisionError, RuntimeError,
            MemoryError, AttributeError, UnicodeError, StopIteration, NotImplementedError, SystemError,
            DecodeError) as e:
        if isinstance(e, SystemError) and "error return without exception set" in str(e):
            raise
        return
    check_result(r)
    if isinstance(r, (list, tuple)):
        for item in list(r)[:8]:
            check_result(item[-1] if isinstance(item, tuple) else item)

def keywords(f):
    sig = getattr(f, "__text_signature__", None) or ""
    return [p.strip().split("=")[0] for p in sig.strip("()").split(",") if "=" in p]

def hammer(f, rng, combos):
    call(f, ())
    for a in POOL_OF_ARGS:
        call(f, (a,))
    for _ in range(combos):
        n = rng.randint(2, 4)
        call(f, tuple(rng.choice(POOL_OF_ARGS) for _ in range(n)))
    for k in keywords(f):
        for _ in range(20):
            n = rng.randint(1, 3)
            call(f, tuple(rng.choice(POOL_OF_ARGS) for _ in range(n)), {k: rng.choice(POOL_OF_ARGS)})

rng = random.Random(group)
calls = 0
for name in names:
    target = getattr(hv, name)
    if isinstance(target, type):
        hammer(target, rng, 300)
        for attr in sorted(vars(target)):
            if attr.startswith("__") and attr not in ("__repr__", "__str__", "__hash__", "__eq__", "__len__"):
                continue
            for obj in receivers(target):
                method = getattr(obj, attr, None)
                if callable(method):
                    hammer(method, rng, 40)
            if not receivers(target) and callable(getattr(target, attr, None)):
                hammer(getattr(target, attr), rng, 40)
    else:
        hammer(target, rng, 400)
    calls += 1
del DEEP, DEEP_DART, SHARED, SHARED_SET, DEEP_LEARNER, VECTORS, OTHERS, POOL_OF_ARGS
print("done", calls)
'''

GROUPS = {f"function {n}": [n] for n in FUNCTIONS}
GROUPS.update({f"class {n}": [n] for n in CLASSES})


@pytest.mark.parametrize("names", GROUPS.values(), ids=GROUPS.keys())
def test_hostile_arguments(names):
    tests_dir = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run([sys.executable, "-c", CHILD, tests_dir, names[0], *names], env=os.environ,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.split()[-2:] == ["done", str(len(names))], done.stdout[-3000:]
