"""Measure and algebra functions of `hv` on single hypervectors."""

import math

import pytest

from morvenal_py import hv

from hv_vectors import identity, needs, random_raw, raw, sparkle

pytestmark = needs("SparseSegmented", "Sparkle")

NOT_VECTORS = ["text", 3, None, hv.d0(), hv.p0(), b"\x08\x01"]


def half_overlap():
    """Two model-1 vectors sharing 128 of 256 offsets."""
    return raw(1, list(range(256))), raw(1, list(range(128)) + [(i + 1) % 256 for i in range(128, 256)])


@pytest.mark.parametrize("case,overlap,hamming,distance,index", [
    ("same", 256, 0, 0.0, 1.0),
    ("half", 128, 256, 2.0, -1.0),
    ("disjoint", 0, 512, math.inf, -math.inf),
    ("identity-vs-zeros-but-one", 255, 2, 2 / 255, 1 - 2 / 255),
])
def test_single_vector_measures(case, overlap, hamming, distance, index):
    if case == "same":
        x = y = random_raw(1, 7)
    elif case == "half":
        x, y = half_overlap()
    elif case == "disjoint":
        x, y = raw(1, [1] * 256), raw(1, [2] * 256)
    else:
        x, y = identity(1), raw(1, [0] * 255 + [9])
    assert hv.overlap(x, y) == hv.overlap(y, x) == overlap
    assert hv.hamming(x, y) == hamming
    assert hv.jaccard_distance(x, y) == distance
    assert hv.jaccard_index(x, y) == index
    assert hv.equal(x, y) is (overlap == 256)


@pytest.mark.parametrize("f", [hv.overlap, hv.hamming, hv.jaccard_distance, hv.jaccard_index])
def test_different_models_are_refused(f):
    with pytest.raises(ValueError) as info:
        f(random_raw(1, 1), random_raw(2, 1))
    assert str(info.value) == "model mismatch"


def test_equal_compares_hashes_only():
    assert not hv.equal(identity(1), identity(2))
    s = sparkle(1, "d", "w")
    assert hv.equal(s, s.core()) and hv.equal(s, s)


@pytest.mark.parametrize("f,n", [
    (hv.overlap, 2), (hv.hamming, 2), (hv.jaccard_distance, 2), (hv.jaccard_index, 2), (hv.equal, 2),
    (hv.is_identity, 1), (hv.inverse, 1),
])
@pytest.mark.parametrize("bad", NOT_VECTORS)
def test_non_vectors_are_value_errors(f, n, bad):
    for pos in range(n):
        args = [random_raw(1, 3)] * n
        args[pos] = bad
        with pytest.raises(ValueError) as info:
            f(*args)
        assert str(info.value) == "expected a HyperBinary type"


def test_keywords_and_missing_arguments():
    x = random_raw(1, 5)
    assert hv.overlap(x=x, y=x) == 256
    with pytest.raises(TypeError):
        hv.overlap(x)
    with pytest.raises(TypeError):
        hv.overlap(x, x, x)


def test_is_identity():
    x = random_raw(1, 11)
    assert hv.is_identity(identity(4))
    assert hv.is_identity(hv.bind_direct(x, hv.inverse(x)))
    assert not hv.is_identity(sparkle(1, "", "nonzero"))
    assert not hv.is_identity(x)


def test_inverse_keeps_the_class():
    s = sparkle(1, "d", "w")
    inv = hv.inverse(s)
    assert type(inv) is hv.Sparkle and inv.exponent() == -1
    x = random_raw(2, 4)
    assert type(hv.inverse(x)) is hv.SparseSegmented
    assert hv.equal(hv.inverse(hv.inverse(x)), x)


def test_bind_direct():
    a, b = random_raw(1, 1), random_raw(1, 2)
    one = hv.bind_direct(a)
    assert type(one) is hv.SparseSegmented and one.stable_hash() == a.stable_hash()
    assert one.seed128().domain().id() == 0 and one.seed128().pod().seed() == 0
    named = hv.bind_direct(a, domain="d", pod="p")
    assert named.seed128().domain().id() == hv.Domain("d").id()
    assert named.seed128().pod().seed() == hv.Pod("p").seed()
    ab = hv.bind_direct(a, b)
    assert hv.equal(ab, hv.bind_direct(b, a))
    assert hv.equal(hv.bind_direct(ab, hv.inverse(b)), a)
    # Sparkles are composed and bound by their vectors.
    s = sparkle(1, "d", "w")
    assert hv.equal(hv.bind_direct(s, a), hv.bind_direct(s.core(), a))


@pytest.mark.parametrize("args,kw,exc,text", [
    ((), {}, ValueError, "bind: no operands"),
    (("x",), {}, ValueError, "expected a HyperBinary type"),
    ("mixed", {}, ValueError, "model mismatch"),
    ("one", {"domain": 1.5}, ValueError, "expected a Domain, (DomainPrefix, str) tuple, int, or str for domain argument"),
    ("one", {"pod": -1}, ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
    ("one", {"seed": 1}, TypeError, None),
])
def test_bind_direct_refusals(args, kw, exc, text):
    if args == "mixed":
        args = (random_raw(1, 1), random_raw(2, 1))
    elif args == "one":
        args = (random_raw(1, 1),)
    with pytest.raises(exc) as info:
        hv.bind_direct(*args, **kw)
    if text:
        assert str(info.value) == text


def reference_bind(model, *vectors):
    """The segment-wise sum modulo the segment size, computed in Python from the offsets."""
    size = 1 << (2 * model + 6)
    sums = [0] * len(vectors[0].core().offsets())
    for v in vectors:
        sums = [(s + o) % size for s, o in zip(sums, v.core().offsets())]
    return sums


def kinds_of(model):
    """One operand of each kind the functions read in place or compose first."""
    a, b = random_raw(model, 11), random_raw(model, 12)
    learner = hv.Learner(model, ("u", "w"), a)
    learner.bundle(b)
    return [a, sparkle(model, "d", "w"), hv.bind(a, b), hv.bundle(hv.Seed128.zero(), a, b, sparkle(model, "d", "v")),
            hv.Knot(hv.Seed128.zero(), a).power(3), learner]


@pytest.mark.parametrize("model", [1, 2, 3, 4, 5])
def test_functions_on_every_kind_agree_with_their_cores(model):
    vectors = kinds_of(model)
    cores = [v.core() for v in vectors]
    for v, c in zip(vectors, cores):
        for w, d in zip(vectors, cores):
            want = sum(p == q for p, q in zip(c.offsets(), d.offsets()))
            assert hv.overlap(v, w) == want == hv.overlap(c, d)
            assert hv.hamming(v, w) == hv.hamming(c, d) == 2 * (len(c.offsets()) - want)
            assert hv.equal(v, w) == hv.equal(c, d) == (c.stable_hash() == d.stable_hash())
            if want:
                assert hv.jaccard_distance(v, w) == hv.jaccard_distance(c, d)
                assert hv.jaccard_index(v, w) == hv.jaccard_index(c, d)
        assert hv.is_identity(v) == hv.is_identity(c) == c.is_identity()
        assert [c.overlap(w) for w in vectors] == [hv.overlap(c, w) for w in vectors]
        assert [c.hamming(w) for w in vectors] == [hv.hamming(c, w) for w in vectors]
    with pytest.raises(ValueError) as info:
        cores[0].overlap(random_raw(1 if model > 1 else 2, 1))
    assert str(info.value) == "model mismatch"
    # More operands than are gathered without an allocation, in any order of kinds.
    operands = vectors + vectors[::-1] + [vectors[0]]
    bound = hv.bind_direct(*operands, domain="d", pod="p")
    want = reference_bind(model, *operands)
    assert bound.offsets() == want
    assert bound.stable_hash() == hv.SparseSegmented.from_offsets(model, want).stable_hash()
    assert hv.equal(bound, hv.bind(*operands))


@pytest.mark.parametrize("model", [1, 2, 3, 4, 5])
def test_bind_direct_recognises_the_identity_it_writes(model):
    x = random_raw(model, 3)
    for operands in ((x, hv.inverse(x)), (hv.inverse(x), sparkle(model, "d", "w"), x, hv.inverse(sparkle(model, "d", "w")))):
        bound = hv.bind_direct(*operands)
        assert bound.is_identity() and hv.is_identity(bound)
        assert bound.offsets() == [0] * len(x.offsets())
        assert bound.stable_hash() == identity(model).stable_hash()
        assert bound.proto_bytes() == hv.bind_direct(identity(model)).proto_bytes()
