"""Knot, Parcel, Set, Sequence, Octopus and Dart: constructors, refusals, accessors, text forms."""

import os
import re
import subprocess
import sys

import pytest
import yaml

from morvenal_py import hv

SEED = ("seed", "pod")
NOT_HB = "expected a HyperBinary type"
NOT_SEED = "expected a Seed128 or (domain, pod) tuple"


def sp(word, model=1, domain="d"):
    return hv.Sparkle(model, domain, word)


A, B, C = sp("a"), sp("b"), sp("c")
M2 = sp("m2", model=2)


@pytest.mark.parametrize(
    "call,error,text",
    [
        # Knot
        (lambda: hv.Knot(SEED), ValueError, "Knot: no parts"),
        (lambda: hv.Knot(seed=SEED), ValueError, "Knot: no parts"),
        (lambda: hv.Knot(SEED, A, "x"), ValueError, NOT_HB),
        (lambda: hv.Knot("x", A), ValueError, NOT_SEED),
        (lambda: hv.Knot([1, 2], A), ValueError, NOT_SEED),
        (lambda: hv.Knot((1, 2.5), A), ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
        (lambda: hv.Knot(SEED, A, M2), ValueError, "model mismatch"),
        (lambda: hv.Knot(SEED, A).expand(B, M2), ValueError, "model mismatch"),
        (lambda: hv.Knot(SEED, A).expand(B, 3), ValueError, NOT_HB),
        (lambda: hv.Knot(), TypeError, "'seed'"),
        (lambda: hv.Knot(SEED, A, parts=B), TypeError, "parts"),
        # Set
        (lambda: hv.Set(SEED), ValueError, "Set: no members"),
        (lambda: hv.Set(seed=SEED), ValueError, "Set: no members"),
        (lambda: hv.Set(SEED, A, M2), ValueError, "UniformSet: inconsistent model"),
        (lambda: hv.Set(SEED, A, hv.UniformSet(A)), ValueError, NOT_HB),
        (lambda: hv.Set(SEED, A).member(1), IndexError, "idx (1) out of range"),
        (lambda: hv.Set(SEED, A).member(-1), OverflowError, "'idx'"),
        (lambda: hv.Set(SEED, A).member("0"), TypeError, "'idx'"),
        # Sequence
        (lambda: hv.Sequence(SEED), ValueError, "Sequence: no members"),
        (lambda: hv.Sequence(SEED, A, start=None), TypeError, "'start'"),
        (lambda: hv.Sequence("bad", A, start=1 << 31), OverflowError, "'start'"),
        (lambda: hv.Sequence(SEED, A, M2), ValueError, "UniformSet: inconsistent model"),
        (lambda: hv.Sequence(SEED, A).append(M2), ValueError, "UniformSet: inconsistent model"),
        (lambda: hv.Sequence(SEED, A).prepend(B, "x"), ValueError, NOT_HB),
        (lambda: hv.Sequence(SEED, A, B, start=5).member(2), IndexError, "idx (2) out of range"),
        (lambda: hv.Sequence(SEED, A).reset(1.0), TypeError, "'start'"),
        # Parcel
        (lambda: hv.Parcel(SEED), ValueError, "UniformSet: no members"),
        (lambda: hv.Parcel(SEED, weights=[]), ValueError, "WeightedSet: no members"),
        (lambda: hv.Parcel(SEED, A, B, weights=[1]), ValueError, "Parcel: weights length (1) must equal pearls length (2)"),
        (lambda: hv.Parcel(SEED, A, "x", weights=[1]), ValueError, NOT_HB),
        (lambda: hv.Parcel("bad", A, weights="1"), TypeError, "'weights'"),
        (lambda: hv.Parcel(SEED, A, weights=[object()]), TypeError, "'weights'"),
        (lambda: hv.Parcel(SEED, A, M2), ValueError, "UniformSet: inconsistent model"),
        (lambda: hv.Parcel(SEED, A, M2, weights=[1, 1]), ValueError, "WeightedSet: inconsistent model"),
        (lambda: hv.Parcel.template(SEED), ValueError, "UniformSet: no members"),
        (lambda: hv.Parcel.template(SEED, A, M2), ValueError, "UniformSet: inconsistent model"),
        # Octopus
        (lambda: hv.Octopus(SEED, []), ValueError, "Octopus: no values"),
        (lambda: hv.Octopus(SEED, ["k"]), ValueError, "Octopus: no values"),
        (lambda: hv.Octopus(seed=SEED, keys=["k"]), ValueError, "Octopus: no values"),
        (lambda: hv.Octopus(SEED, [], A), ValueError, "Octopus: mismatched keys-values"),
        (lambda: hv.Octopus(SEED, ["x", "y"], A), ValueError, "Octopus: mismatched keys-values"),
        (lambda: hv.Octopus(SEED, ["x", "y"], A, M2), ValueError, "model mismatch"),
        (lambda: hv.Octopus(SEED, 5, A), TypeError, "not iterable"),
        (lambda: hv.Octopus(SEED, [1.5], A), ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
        (lambda: hv.Octopus(SEED, ["k"], A).value_by_key("zz"), ValueError, "key not found: 🌱zz"),
        (lambda: hv.Octopus(SEED, ["k"], A).value_by_key(-1), ValueError, "for pod argument"),
        (lambda: hv.Octopus(SEED, A, keys=["k"]), TypeError, "keys"),
        # Dart
        (lambda: hv.Dart(SEED, A, M2), ValueError, "model mismatch"),
        (lambda: hv.Dart(SEED, A, "x"), ValueError, NOT_HB),
        (lambda: hv.Dart(SEED, A), TypeError, "'head'"),
        (lambda: hv.Dart(SEED, A, B, C), TypeError, "positional"),
    ],
)
def test_refusals(call, error, text):
    with pytest.raises(error, match=re.escape(text)):
        call()


def test_octopus_iteration_error_propagates():
    def keys():
        yield "a"
        raise KeyError("from the iterator")

    with pytest.raises(KeyError, match="from the iterator"):
        hv.Octopus(SEED, keys(), A, B)


@pytest.mark.parametrize(
    "make,text",
    [
        (lambda: hv.Knot(SEED, A), "🪢{✨:🔗d,🌱a}"),
        (lambda: hv.Knot(SEED, A, B).power(-2), "🪢{✨:🔗d,🌱a x ✨:🔗d,🌱b,^-2}"),
        (lambda: hv.Set(SEED, A, B), "🫧{✨:🔗d,🌱a, ✨:🔗d,🌱b}🔗seed"),
        (lambda: hv.Set((0, 1), A, A).power(3), "🫧{✨:🔗d,🌱a, ✨:🔗d,🌱a}"),
        (lambda: hv.Sequence(SEED, A, B), "📿[✨:🔗d,🌱a, ✨:🔗d,🌱b]🔗seed"),
        (lambda: hv.Sequence(SEED, A, start=-4), "📿[✨:🔗d,🌱a]🔗seed,🏁-4"),
        (lambda: hv.Sequence((0, "p"), A, start=2), "📿[✨:🔗d,🌱a]🏁2"),
        (lambda: hv.Parcel(SEED, A, B, weights=[1, 2]), "🎁:✨:🔗d,🌱a + ✨:🔗d,🌱b"),
        (lambda: hv.Parcel(SEED, A).power(5), "🎁:✨:🔗d,🌱a,^5"),
        (lambda: hv.Octopus(SEED, "ab", A, B), "🐙{🌱a:(✨:🔗d,🌱a), 🌱b:(✨:🔗d,🌱b)}"),
        (lambda: hv.Octopus(SEED, ["k"], A), "🐙{🌱k:(✨:🔗d,🌱a)}"),
        (lambda: hv.Dart(SEED, A, B), "🎯{✨:🔗d,🌱a→✨:🔗d,🌱b}"),
    ],
)
def test_text_forms(make, text):
    obj = make()
    assert str(obj) == obj.string() == text


def test_knot_binds_parts():
    k = hv.Knot(SEED, A, B)
    sums = [(x + y) % 256 for x, y in zip(A.core().offsets(), B.core().offsets())]
    assert k.core().offsets() == sums
    assert hv.Knot(SEED, B, A).equal(k) and str(hv.Knot(SEED, B, A)) != str(k)
    one = hv.Knot(SEED, A)
    assert one.equal(A) and one.stable_hash() == A.stable_hash()
    assert hv.Knot(SEED, A, A.power(-1)).core().is_identity()
    assert k.model() == 1
    assert (k.domain().name(), k.pod().word()) == SEED


def test_knot_expand():
    k = hv.Knot(SEED, A, B)
    assert k.expand(C).equal(hv.Knot(SEED, A, B, C))
    same = k.expand()
    assert same.equal(k) and same.stable_hash() == k.stable_hash()
    powered = k.power(2).expand(C)  # the powered Knot is bound in as it stands
    raw = [(2 * (x + y) + z) % 256 for x, y, z in zip(A.core().offsets(), B.core().offsets(), C.core().offsets())]
    assert powered.core().offsets() == raw and powered.exponent() == 1


def test_set_members_and_unmasked():
    s = hv.Set(SEED, A, A, B)
    assert s.count() == 3
    assert s.member(1).equal(A) and type(s.member(idx=2)) is hv.Sparkle
    u = s.unmasked()
    assert type(u) is hv.SparseSegmented
    assert (u.seed128().domain().name(), u.seed128().pod().word()) == SEED
    assert u.overlap(A) > u.overlap(C)
    p = s.power(2)
    assert p.exponent() == 2 and p.count() == 3 and s.power(1).equal(s)


def test_sequence_rebasing_appending_prepending():
    q = hv.Sequence(SEED, A, B, start=5)
    assert (q.count(), q.start()) == (2, 5) and q.member(1).equal(B)
    r = q.reset(start=7)
    assert (r.start(), r.count(), r.exponent()) == (7, 2, 1)
    assert r.domain().name() == "seed" and r.pod().word() == "pod"
    assert r.equal(hv.Sequence(SEED, A, B, start=7))
    assert q.append().exponent() == 1 and q.append().equal(q)
    assert q.power(3).append().exponent() == 1
    appended = q.append(C)
    assert appended.equal(hv.Sequence(SEED, A, B, C, start=5))
    pre = hv.Sequence(SEED, A).prepend(B, C)
    assert pre.start() == -2 and [m.string() for m in (pre.member(0), pre.member(1), pre.member(2))] == [
        B.string(), C.string(), A.string()]
    assert pre.equal(hv.Sequence(SEED, B, C, A, start=-2))
    assert q.power(-1).exponent() == -1 and q.power(-1).start() == 5
    u = q.unmasked()
    assert (u.seed128().domain().name(), u.seed128().pod().word()) == SEED


def test_sequence_start_wraps_on_prepend():
    q = hv.Sequence(SEED, A, start=-(1 << 31))
    assert q.prepend(B).start() == (1 << 31) - 1


def test_parcel_weights_and_template():
    uniform = hv.Parcel(SEED, A, B)
    assert uniform.equal(hv.Parcel(SEED, A, B, weights=None))
    heavy = hv.Parcel(SEED, A, B, weights=(2, 6))
    assert heavy.core().overlap(B) > heavy.core().overlap(A)
    t = hv.Parcel.template(SEED, A)
    assert type(t) is hv.Parcel
    assert t.equal(hv.Parcel(SEED, hv.Knot((0, 0), A, A)))
    assert (t.domain().name(), t.pod().word()) == SEED


@pytest.mark.parametrize(
    "weights,stored",
    [([2, 6], [0.25, 0.75]), ((1, 1), [0.5, 0.5]), ([3, -1], [1.5, -0.5]), ([0.1, 0.9], [0.1, 0.9])],
)
def test_parcel_stores_normalised_weights(weights, stored):
    from morvenal_py.api.v1 import hv_pb2

    msg = hv_pb2.HyperBinaryProto.FromString(hv.Parcel(SEED, A, B, weights=weights).proto_bytes())
    assert msg.parcel.parts.hint == hv_pb2.HyperBinarySetProto.WEIGHTED_SET
    assert list(msg.parcel.parts.weights) == stored
    uniform = hv_pb2.HyperBinaryProto.FromString(hv.Parcel(SEED, A, B, weights=None).proto_bytes())
    assert uniform.parcel.parts.hint == hv_pb2.HyperBinarySetProto.UNIFORM_SET and not uniform.parcel.parts.weights


def test_octopus_keys_and_lookup():
    o = hv.Octopus(SEED, [hv.Pod("a"), "b", 7, hv.Pod("a")], A, B, C, sp("dup"))
    assert o.count() == 4
    assert [k.word() for k in o.keys()] == ["a", "b", "", "a"] and o.keys()[2].seed() == 7
    assert o.value_by_key("a").equal(A)  # the first of repeated keys
    assert o.value_by_key(hv.Pod("b").seed()).equal(B)
    assert o.value_by_key(key=hv.Pod("b")).equal(B)
    assert o.value_by_key(7).equal(C)
    assert o.model() == 1 and o.power(2).exponent() == 2 and o.power(2).count() == 4


def test_dart_orientation():
    d = hv.Dart(SEED, A, B)
    assert d.tail().equal(A) and d.head().equal(B)
    swapped = hv.Dart(SEED, B, A)
    assert swapped.core().offsets() == [(-o) % 256 for o in d.core().offsets()]
    assert hv.Knot(SEED, d, A).core().offsets() == B.core().offsets()  # the dart and its tail give the head
    assert hv.Dart(SEED, A, A).core().is_identity()
    assert d.power(-1).exponent() == -1 and d.power(-1).tail().equal(A)
    nested = hv.Dart(SEED, d, hv.Set(SEED, A))
    assert type(nested.tail()) is hv.Dart and type(nested.head()) is hv.Set
    assert str(d).count("→") == 1


@pytest.mark.parametrize("kind", ["Knot", "Parcel", "Set", "Sequence", "Octopus", "Dart"])
def test_domain_and_pod_are_the_seeds(kind):
    seed = hv.Seed128(hv.Domain("dd"), hv.Pod("pp"))
    obj = {
        "Knot": lambda: hv.Knot(seed, A),
        "Parcel": lambda: hv.Parcel(seed, A),
        "Set": lambda: hv.Set(seed, A),
        "Sequence": lambda: hv.Sequence(seed, A),
        "Octopus": lambda: hv.Octopus(seed, ["k"], A),
        "Dart": lambda: hv.Dart(seed, A, B),
    }[kind]()
    assert (obj.domain().id(), obj.pod().seed()) == (seed.high(), seed.low())
    assert obj.seed128().high() == seed.high()


class Prewired(int):
    """Stands for the outside enumeration type the pod converter recognises by name."""


def test_octopus_keys_mix_every_pod_form():
    o = hv.Octopus(SEED, (hv.Pod("a"), Prewired(hv.PREWIRED_LEFT), 7, "b"), A, B, C, A)
    keys = o.keys()
    assert [type(k) for k in keys] == [hv.Pod] * 4
    assert keys[1].prewired() == hv.PREWIRED_LEFT and keys[2].seed() == 7 and keys[3].word() == "b"
    assert o.value_by_key(Prewired(hv.PREWIRED_LEFT)).equal(B)
    with pytest.raises(ValueError, match=re.escape("invalid Prewired value: 15")):
        hv.Octopus(SEED, [Prewired(15)], A)


@pytest.mark.parametrize(
    "method,summary",
    [
        (hv.Knot.expand, "Return a new Knot with additional parts bound in;"),
        (hv.Set.unmasked, "Return the Set content with the SET_MARKER stripped off."),
        (hv.Sequence.reset, "Return a Sequence rebased to a new start;"),
        (hv.Parcel.template, "Construct a template Parcel from a seed and role vectors."),
        (hv.Octopus.value_by_key, "Return the value associated with `key`."),
        (hv.Dart.tail, "Return the tail hypervector — where the dart starts."),
        (hv.Dart.head, "Return the head hypervector — where the dart lands."),
        (hv.UniformSet.append, "Construct a new UniformSet with `member` appended."),
        (hv.Sparkle.power, "Return this hypervector permuted by exponent p."),
        (hv.Cyclone.equal, "Accurate content equality:"),
    ],
)
def test_help_texts_open_with_their_summary(method, summary):
    assert method.__doc__.startswith(summary)  # the signature line is shown apart


NESTING = "nesting too deep: composites hold one another at most 1000 levels deep"


@pytest.mark.parametrize(
    "wrap",
    [
        lambda v: hv.Dart(SEED, A, v),
        lambda v: hv.Set(SEED, v),
        lambda v: hv.Octopus(SEED, ["k"], v),
        lambda v: hv.Knot(SEED, v.power(3)).expand(A) if isinstance(v, hv.Knot) else hv.Knot(SEED, v),
    ],
    ids=["Dart", "Set", "Octopus", "Knot.expand"],
)
def test_nesting_is_capped_so_deep_vectors_stay_usable(wrap):
    v, depth = A, 0
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        while depth <= 1000:
            v = wrap(v)
            depth += 1
    assert 998 <= depth <= 1000
    # At the limit every recursive walk still fits the stack.
    assert v.stable_hash() and v.string() and v.proto_bytes() and v.compact() is None
    del v


def test_expand_at_the_nesting_limit():
    inner, v = None, A
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        while True:
            inner, v = v, hv.Knot(SEED, v)
    # An unpowered Knot keeps its parts at their level: expanding the deepest Knot is allowed ...
    assert v.expand(B).equal(hv.Knot(SEED, inner, B))
    # ... a powered one becomes a part itself, one level deeper.
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        v.power(3).expand(B)
    assert v.power(3).expand().exponent() == 3


def test_template_counts_the_knot_around_each_role():
    v = A
    for _ in range(998):
        v = hv.Knot(SEED, v)
    assert hv.Parcel.template(SEED, v).stable_hash()  # Parcel, Knot, then the role's 999 levels
    v = hv.Knot(SEED, v)
    assert hv.Set(SEED, v).stable_hash()  # a Set may hold the role one level deeper ...
    with pytest.raises(ValueError, match=f"^{NESTING}$"):
        hv.Parcel.template(SEED, v)  # ... a template may not


def test_shared_dart_ends_are_walked_once():
    d = hv.Dart(SEED, A, B)
    for _ in range(200):  # 2^200 paths, 200 distinct vectors
        d = hv.Dart(SEED, d, d)
    assert d.core().is_identity()


TOO_LARGE = "output too large: the written form of this vector would take more than 1073741824 bytes"

# Composites that hold the vector x twice.
TWICE = {
    "Knot": "hv.Knot(SEED, x, x)",
    "Dart": "hv.Dart(SEED, x, x)",
    "Set": "hv.Set(SEED, x, x)",
    "Sequence": "hv.Sequence(SEED, x, x)",
    "Parcel": "hv.Parcel(SEED, x, x, weights=[1, 3])",
    "Octopus": "hv.Octopus(SEED, ['k', 'j'], x, x)",
}

SHARED_CHILD = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
from morvenal_py import hv
SEED = ("seed", "pod")
A = hv.Sparkle(1, "d", "a")

def chain(levels):
    x = A
    for _ in range(levels):
        x = {twice}
    return x

# Each level holds the one below twice: the tree forms would double at every level.
x, twin = chain(900), chain(900)
assert x.equal_lazy(twin) and x.equal(twin) and x.stable_hash() == twin.stable_hash()
x.compact()
assert x.stable_hash() == x.core().stable_hash()
learner = hv.Learner(1, SEED, x)
assert learner.stable_hash() == x.stable_hash()
for write in (x.proto_bytes, x.to_yaml, x.string, lambda: str(x), lambda: repr(x),
              lambda: str(hv.UniformSet(A, x)), lambda: repr(hv.WeightedSet([1, 2], x, A)),
              learner.proto_bytes, lambda: repr(learner)):
    try:
        write()
    except ValueError as e:
        assert str(e) == {too_large!r}, str(e)
    else:
        raise AssertionError("an oversize form was written")
print("done")
"""


@pytest.mark.parametrize("twice", TWICE.values(), ids=TWICE.keys())
def test_shared_members_build_linearly_and_oversize_forms_are_refused(twice):
    # In a child interpreter with a memory cap, so that a blow-up fails this test only.
    code = SHARED_CHILD.format(twice=twice, too_large=TOO_LARGE)
    done = subprocess.run([sys.executable, "-c", code], env=os.environ, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split()[-1] == "done"


@pytest.mark.parametrize("twice", TWICE.values(), ids=TWICE.keys())
def test_shared_members_within_the_bound_are_written_in_full(twice):
    x = A
    for _ in range(6):
        x = eval(twice, {"hv": hv, "SEED": SEED, "x": x})
    back = hv.from_proto_bytes(x.proto_bytes())
    assert back.equal_lazy(x) and back.proto_bytes() == x.proto_bytes()
    assert yaml.safe_load(x.to_yaml())["hint"] == type(x).__name__.upper()
    assert str(back) == str(x) and len(str(x)) > 64 * len(str(A))


UNNORMALISED = "Parcel: cannot compose from weights that do not normalise to finite values: "


@pytest.mark.parametrize("weights,named", [
    ([0.0, 0.0], "[NaN, NaN]"),
    ([float("nan"), 1], "[NaN, NaN]"),
    ([float("inf"), 1], "[NaN, 0.00]"),
    ([-1, 1], "[-inf, inf]"),
    ([1, -1], "[inf, -inf]"),
])
def test_parcels_of_weights_that_do_not_normalise_refuse_to_compose(weights, named):
    bad = hv.Parcel(SEED, A, B, weights=weights)  # accepted, and written out as given
    assert bad.string().startswith("🎁:") and hv.from_proto_bytes(bad.proto_bytes()).string() == bad.string()
    composing = [bad.stable_hash, bad.core, lambda: bad.equal(A), lambda: hv.Knot(SEED, bad, A).stable_hash(),
                 lambda: hv.overlap(bad, A), lambda: hv.Learner(1, SEED, bad).stable_hash(), bad.render_svg]
    for compose in composing:
        with pytest.raises(ValueError) as info:
            compose()
        assert str(info.value) == UNNORMALISED + named
    bad.compact()
    with pytest.raises(ValueError):
        bad.stable_hash()  # refused again: nothing was composed in the meantime


def test_parcels_of_large_finite_weights_compose():
    assert hv.Parcel(SEED, A, B, weights=[1e308, 1e308]).equal(hv.Parcel(SEED, A, B))


def test_learners_and_pools_refuse_a_parcel_that_cannot_compose_and_stay_usable():
    bad = hv.Parcel(SEED, A, B, weights=[0.0, 0.0])
    learner = hv.Learner(1, SEED, A)
    with pytest.raises(ValueError, match="^Parcel: cannot compose"):
        learner.bundle(bad)
    assert learner.age() == 1 and learner.support(A) > 0  # nothing was listed
    pool = hv.LearnerPool(1, hv.Domain("pool"), 64, 0, 0)
    pool.init()
    with pytest.raises(ValueError, match="^Parcel: cannot compose"):
        pool.bundle(bad, A)
    assert pool.load() == 0
    pool.bundle(B, A)
    assert pool.load() == 1 and pool.read_members(A)


def test_a_refused_observation_leaves_no_hash_known():
    # The members composed before the Parcel refuses show nothing of it afterwards.
    fresh = sp("fresh")
    observation = hv.Dart(SEED, hv.Parcel(SEED, A, B, weights=[0.0, 0.0]), hv.Knot(SEED, fresh, A))
    pool = hv.LearnerPool(1, hv.Domain("pool"), 64, 0, 0)
    pool.init()
    for write in (hv.Learner(1, SEED).bundle, lambda v: pool.bundle(v, C)):
        with pytest.raises(ValueError, match="^Parcel: cannot compose"):
            write(observation)
        assert not fresh.equal_lazy(sp("fresh").core())
