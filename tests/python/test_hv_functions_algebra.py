"""Algebra functions of `hv` that build composites, the Replacement class, and the frame measures
over member sets."""

import math

import pytest

from morvenal_py import hv
from morvenal_py.api.v1 import hv_pb2

from hv_vectors import needs, random_raw, sparkle

SEED = ("s", "t")


# ---- Replacement and argument refusals (no composite is built) ------------------------------

@needs("Replacement", "SparseSegmented")
def test_replacement_accepts_any_kinds_and_models():
    r = hv.Replacement(random_raw(1, 1), random_raw(2, 2))
    assert type(r) is hv.Replacement
    r = hv.Replacement(old=random_raw(1, 1), new=sparkle(1, "d", "w"))
    with pytest.raises(ValueError) as info:
        hv.Replacement("x", random_raw(1, 1))
    assert str(info.value) == "expected a HyperBinary type"
    with pytest.raises(TypeError):
        class Sub(hv.Replacement):
            pass


@needs("Replacement", "SparseSegmented")
@pytest.mark.parametrize("reps,exc,text", [
    ([1], TypeError, "Replacement"),
    ("ab", TypeError, None),
    (3, TypeError, None),
    ([], ValueError, "UniformSet: no members"),
])
def test_replace_refusals(reps, exc, text):
    x = random_raw(1, 1)
    with pytest.raises(exc) as info:
        hv.replace(x, SEED, reps)
    if text and exc is ValueError:
        assert str(info.value) == text
    elif text:
        assert text in str(info.value)


@needs("SparseSegmented")
@pytest.mark.parametrize("call,text", [
    (lambda: hv.bind(), "Knot: no parts"),
    (lambda: hv.bind(random_raw(1, 1), "x"), "expected a HyperBinary type"),
    (lambda: hv.bundle(SEED), "UniformSet: no members"),
    (lambda: hv.bundle(SEED, random_raw(1, 1), random_raw(2, 1)), "UniformSet: inconsistent model"),
    (lambda: hv.bundle(["s", "t"], random_raw(1, 1)), "expected a Seed128 or (domain, pod) tuple"),
    (lambda: hv.release("x", random_raw(1, 1)), "expected a HyperBinary type"),
    (lambda: hv.release(random_raw(1, 1), None), "expected a HyperBinary type"),
    (lambda: hv.replace_single(random_raw(1, 1), random_raw(1, 2), 3), "expected a HyperBinary type"),
])
def test_algebra_refusals(call, text):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == text


# ---- composites --------------------------------------------------------------------------

@needs("Knot", "Parcel", "Dart", "SparseSegmented", "Sparkle")
def test_bind_gives_a_knot_of_the_operands():
    a, b = random_raw(1, 1), random_raw(1, 2)
    k = hv.bind(a)
    assert type(k) is hv.Knot and hv.equal(k, a)
    assert hv.equal(hv.bind(a, b), hv.bind_direct(a, b))
    assert k.seed128().domain().id() == 0 and k.seed128().pod().seed() == 0


@needs("Knot", "Parcel", "Dart", "SparseSegmented", "Sparkle")
def test_release_undoes_a_binding():
    a, r = random_raw(1, 3), sparkle(1, "roles", "agent")
    d = hv.release(hv.bind_direct(a, r), r)
    assert type(d) is hv.Dart and hv.equal(d, a)
    assert hv.equal(hv.release(hv.bind(a, r), r), a)


@needs("Knot", "Parcel", "Dart", "SparseSegmented", "Sparkle")
def test_bundle_is_a_parcel_close_to_its_members():
    xs = [sparkle(1, "d", "x%d" % i) for i in range(3)]
    p = hv.bundle(SEED, *xs)
    assert type(p) is hv.Parcel
    assert p.seed128().domain().name() == "s" and p.seed128().pod().word() == "t"
    for x in xs:
        assert hv.overlap(p, x) > 40
    assert hv.overlap(p, sparkle(1, "d", "other")) < 20


@needs("Knot", "Parcel", "Dart", "Replacement", "SparseSegmented", "Sparkle")
def test_replace_forms():
    t, a, b = random_raw(1, 5), sparkle(1, "f", "a"), sparkle(1, "f", "b")
    single = hv.replace_single(t, a, b)
    assert type(single) is hv.Knot
    assert hv.equal(single, hv.bind_direct(t, hv.inverse(a), b))
    k = hv.replace(t, SEED, [hv.Replacement(a, b)])
    assert type(k) is hv.Knot
    msg = hv.to_message(k)
    parts = msg.knot.parts.contains
    assert len(parts) == 2 and parts[1].hint == hv_pb2.HyperBinaryProto.PARCEL
    # Any sequence of Replacements is accepted.
    k2 = hv.replace(t, SEED, (hv.Replacement(a, b),))
    assert hv.equal(k, k2)


@needs("Knot", "Replacement", "SparseSegmented")
def test_replace_reads_a_snapshot_of_reps():
    # A seed conversion that runs Python code cannot change the list under the loop.
    reps = [hv.Replacement(random_raw(1, 1), random_raw(1, 2))]

    class Evil:
        def __index__(self):
            reps.clear()
            return 3

    Evil.__qualname__ = "Prewired"
    k = hv.replace(random_raw(1, 3), ("d", Evil()), reps)
    assert type(k) is hv.Knot


# ---- frame measures ----------------------------------------------------------------------

@needs("UniformSet", "WeightedSet", "SparseSegmented", "Sparkle")
def test_frame_measures_of_one_member_sets():
    x = sparkle(1, "d", "x")
    a, b = hv.UniformSet(x), hv.UniformSet(x)
    assert hv.frame_inner_product(a, b) == 1.0
    assert hv.frame_cross(a, b) == 0.0
    assert hv.frame_coefficient(a, x) == 1.0
    assert hv.frame_cross_noise(a, b) == 0.0
    assert hv.frame_correlation(a, b) == 1.0


@needs("UniformSet", "WeightedSet", "SparseSegmented", "Sparkle")
def test_frame_measures_of_unrelated_sets():
    a = hv.UniformSet(*[sparkle(1, "d", "a%d" % i) for i in range(3)])
    b = hv.WeightedSet([1.0, 3.0], sparkle(1, "d", "b0"), sparkle(1, "d", "b1"))
    ip = hv.frame_inner_product(a, b)
    assert abs(ip) < 0.05
    assert hv.frame_cross(a, b) == pytest.approx(1 - ip)
    assert hv.frame_cross_noise(a, b) == pytest.approx(6 - ip)


@needs("UniformSet", "SparseSegmented", "Sparkle")
@pytest.mark.parametrize("f", [hv.frame_inner_product, hv.frame_cross, hv.frame_correlation, hv.frame_cross_noise])
def test_frame_refusals(f):
    x1, x2 = sparkle(1, "d", "x"), sparkle(2, "d", "x")
    with pytest.raises(ValueError) as info:
        f(hv.UniformSet(x1), hv.UniformSet(x2))
    assert str(info.value) == "model mismatch"
    for bad in (x1, [x1], "x", None):
        with pytest.raises(ValueError) as info:
            f(hv.UniformSet(x1), bad)
        assert str(info.value) == "expected a UniformSet or WeightedSet"
    with pytest.raises(ValueError) as info:
        hv.frame_coefficient(hv.UniformSet(x1), x2)
    assert str(info.value) == "model mismatch"
    with pytest.raises(ValueError) as info:
        hv.frame_coefficient(hv.UniformSet(x1), hv.UniformSet(x1))
    assert str(info.value) == "expected a HyperBinary type"


@needs("SparseSegmented")
def test_frame_measures_refuse_vectors_as_sets():
    x = random_raw(1, 1)
    with pytest.raises(ValueError) as info:
        hv.frame_inner_product(x, x)
    assert str(info.value) == "expected a UniformSet or WeightedSet"
