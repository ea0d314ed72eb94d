"""The Learner class of `hv`."""

import os

import pytest

from morvenal_py import hv

import learner_workloads
from hv_vectors import needs, random_raw, raw, sparkle

pytestmark = needs("Learner", "SparseSegmented", "Sparkle")

SEED = ("u", "w")


def blank(model=1, seed=SEED):
    return hv.Learner(model, seed)


def test_blank_learner():
    l = blank()
    assert (l.age(), l.has_cached_data(), l.cached_data(), l.unique_estimated()) == (0, False, [], 0.0)
    assert str(l) == l.string() == "💫{,age=0}"
    assert l.model() == 1
    assert l.domain().id() == hv.Domain("u").id() and l.domain().name() == "u"
    assert l.pod().seed() == hv.Pod("w").seed() and l.pod().word() == "w"
    for method, text in [(l.support, "Support() called for untrained Learner"),
                         (l.weight, "Weight() called for untrained Learner")]:
        with pytest.raises(ValueError) as info:
            method(sparkle(1, "d", "x"))
        assert str(info.value) == text


def test_initial_observation():
    x = sparkle(1, "d", "x")
    l = hv.Learner(1, SEED, x)
    assert l.age() == 1 and l.has_cached_data()
    (only,) = l.cached_data()
    assert type(only) is hv.Sparkle and hv.equal(only, x)
    assert l.support(x) == 255 and l.weight(x) == 1.0
    assert l.stable_hash() == x.stable_hash()
    assert str(l) == "💫{📝0x..%04x,age=1}" % (x.stable_hash() & 0xFFFF)


@pytest.mark.parametrize("args,exc,text", [
    ((0, SEED), ValueError, "invalid model: 0"),
    ((6, SEED), ValueError, "invalid model: 6"),
    (("1", SEED), TypeError, None),
    ((1, ["u", "w"]), ValueError, "expected a Seed128 or (domain, pod) tuple"),
    ((1, ("u", 1.5)), ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
    ((1, SEED, "x"), ValueError, "expected a HyperBinary type"),
    ("other model", ValueError, "model mismatch"),
])
def test_constructor_refusals(args, exc, text):
    if args == "other model":
        args = (1, SEED, sparkle(2, "d", "x"))
    with pytest.raises(exc) as info:
        hv.Learner(*args)
    if text:
        assert str(info.value) == text


def test_repeated_and_distinct_observations():
    l = blank()
    x = sparkle(1, "d", "x")
    for _ in range(3):
        l.bundle(x)
    assert (l.age(), len(l.cached_data()), l.unique_estimated()) == (3, 1, 1.0)
    l2 = blank()
    for i in range(9):
        l2.bundle(sparkle(1, "d", "x%d" % i))
    assert l2.age() == 9 and not l2.has_cached_data() and l2.cached_data() == []


def test_bundle_multiple():
    l = blank()
    x = sparkle(1, "d", "x")
    l.bundle_multiple(x, 0)
    assert l.age() == 0 and not l.has_cached_data()
    l.bundle_multiple(observed=x, weight=5)
    assert l.age() == 5 and len(l.cached_data()) == 1
    with pytest.raises(OverflowError):
        l.bundle_multiple(x, -1)


MAX64 = 2**64 - 1


@pytest.mark.parametrize("mode", ["listed", "buffer"])
def test_weights_that_would_overflow_the_age_are_refused(mode):
    x, y = sparkle(1, "d", "x"), sparkle(1, "d", "y")
    if mode == "listed":
        l = blank()
        l.bundle_multiple(x, 3)
    else:
        l = hv.Learner.full(1, SEED, 3, bytes(range(256)))
    before = l.proto_bytes()
    for obs, weight in ((x, MAX64), (y, MAX64 - 2)):
        with pytest.raises(ValueError) as info:
            l.bundle_multiple(obs, weight)
        assert str(info.value) == f"OutOfRange: weight {weight} would overflow the age 3"
        assert l.proto_bytes() == before
    l.bundle_multiple(y, MAX64 - 3)  # exactly to the top
    assert l.age() == MAX64
    for call in (lambda: l.bundle(x), lambda: l.bundle_multiple(y, 1)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == f"OutOfRange: weight 1 would overflow the age {MAX64}"
    l.bundle_multiple(x, 0)
    assert l.age() == MAX64


@pytest.mark.parametrize("method", ["bundle", "bundle_multiple"])
def test_bundle_of_another_model_changes_nothing(method):
    l = hv.Learner(1, SEED, sparkle(1, "d", "x"))
    args = (sparkle(2, "d", "y"),) + ((3,) if method == "bundle_multiple" else ())
    with pytest.raises(ValueError) as info:
        getattr(l, method)(*args)
    assert str(info.value) == "FailedPrecondition: mismatched model"
    assert l.age() == 1 and len(l.cached_data()) == 1


def test_own_observation_and_own_probe():
    l = hv.Learner(1, SEED, sparkle(1, "d", "x"))
    with pytest.raises(ValueError) as info:
        l.bundle(l)
    assert str(info.value) == "expected a HyperBinary type"
    assert l.support(l) == 255 and l.weight(l) == 1.0


def test_probe_of_another_model_is_refused():
    l = hv.Learner(1, SEED, sparkle(1, "d", "x"))
    for probe in (sparkle(2, "d", "x"), sparkle(5, "d", "x")):
        with pytest.raises(ValueError):
            l.support(probe)
        with pytest.raises(ValueError):
            l.weight(probe)


def test_full():
    b = bytes(range(256))
    l = hv.Learner.full(1, SEED, 2, b)
    assert (l.age(), l.has_cached_data(), l.unique_estimated()) == (2, False, 256.0)
    assert l.proto_bytes() == hv.Learner.full(1, SEED, 2, list(b)).proto_bytes()
    assert hv.Learner.full(1, SEED, 5, bytes(256)).core().is_identity() if hasattr(hv.SparseSegmented, "is_identity") else True


@pytest.mark.parametrize("age,buffer,exc,text", [
    (1, bytes(256), ValueError, "age<2: use Learner::new"),
    (2, None, ValueError, "buffer required when age >= 2"),
    (2, bytes(255), ValueError, "buffer size mismatch"),
    (2, "text", TypeError, None),
    (2, 3, TypeError, None),
    (2, [256] * 256, OverflowError, None),
    (-1, bytes(256), OverflowError, None),
])
def test_full_refusals(age, buffer, exc, text):
    with pytest.raises(exc) as info:
        hv.Learner.full(1, SEED, age, buffer)
    if text:
        assert str(info.value) == text


def test_from_seed_keeps_numbers_only():
    l = hv.Learner.from_seed(1, SEED)
    assert l.domain().name() == "" and l.domain().id() == hv.Domain("u").id()
    assert l.pod().word() == "" and l.pod().seed() == hv.Pod("w").seed()
    a, b = hv.Learner.from_seed(1, SEED), hv.Learner(1, SEED)
    for i in range(12):
        x = sparkle(1, "d", "x%d" % i)
        a.bundle(x)
        b.bundle(x)
    assert a.stable_hash() == b.stable_hash()


def test_random_draws_two_words():
    so, ref = hv.SparseOperation(1, 5, 6), hv.SparseOperation(1, 5, 6)
    l = hv.Learner.random(so)
    hi, lo = ref.uint64(), ref.uint64()
    assert l.domain().id() == hi and l.pod().seed() == lo and l.age() == 0
    assert so.uint64() == ref.uint64()
    with pytest.raises(TypeError):
        hv.Learner.random(1)


def test_power_and_core():
    x = sparkle(1, "d", "x")
    l = hv.Learner(1, SEED, x)
    with pytest.raises(ValueError) as info:
        l.power(0)
    assert str(info.value) == "Learner has no identity-vector concept: Power(0) unsupported"
    p1 = l.power(1)
    assert type(p1) is hv.SparseSegmented and hv.equal(p1, l.core())
    assert hv.equal(l.power(-1), hv.inverse(l))
    assert type(hv.inverse(l)) is hv.SparseSegmented


@pytest.mark.parametrize("p", [1 << 32, -(1 << 32), 1 << 40, -(1 << 63), 3 << 32, (1 << 32) + 1, -1, 7])
def test_power_takes_every_exponent_but_zero(p):
    # Exponents whose low 32 bits are 0 are not 0: they raise the vector like any other.
    l = hv.Learner(1, ("u", "w"))
    l.bundle(sparkle(1, "d", "a"))
    l.bundle(sparkle(1, "d", "b"))
    powered = l.power(p)
    assert type(powered) is hv.SparseSegmented
    assert hv.equal(powered, l.core().power(p))
    assert powered.proto_bytes() == l.core().power(p).proto_bytes()


def test_revitalize():
    l = blank()
    l.bundle(sparkle(1, "d", "a"))
    l.bundle(sparkle(1, "d", "b"))
    l.revitalize(1)
    assert l.age() == 1 and not l.has_cached_data()
    m = blank()
    m.revitalize(7)
    assert m.age() == 7


def test_copies_do_not_follow_changes():
    l = hv.Learner(1, SEED, sparkle(1, "d", "x"))
    copy = hv.from_proto_bytes(l.proto_bytes())
    held = hv.bind_direct(l)
    for i in range(10):
        l.bundle(sparkle(1, "d", "y%d" % i))
    assert copy.age() == 1 and held.stable_hash() == copy.stable_hash() != l.stable_hash()


def test_texts_and_wire_form():
    l = hv.Learner(1, SEED, sparkle(1, "d", "x"))
    assert repr(l) == hv.format_to_yaml(l.proto_bytes())
    msg = hv.to_message(l)
    assert msg.hint == hv.HINT_LEARNER and msg.learner.age == 1
    back = hv.from_message(msg)
    assert type(back) is hv.Learner and back.proto_bytes() == l.proto_bytes()
    l.compact()
    assert l.stable_hash() == back.stable_hash()


def test_bridge_callbacks_may_use_the_extension():
    # proto_bytes and SerializeToString run while to_message / from_message hold nothing, so
    # they may train and serialise learners freely.
    l = blank()

    class Trains:
        def proto_bytes(self):
            l.bundle(sparkle(1, "d", "cb"))
            return l.proto_bytes()

        def SerializeToString(self):
            return hv.to_message(self).SerializeToString()

    msg = hv.to_message(Trains())
    assert msg.learner.age == 1
    back = hv.from_message(Trains())
    assert type(back) is hv.Learner and back.age() == 2 == l.age()


def untouched_raw(word, model=2):
    """A raw vector equal to the Sparkle of `word`, made from a Sparkle that nothing else holds."""
    return sparkle(model, "vocab", word).core()


@pytest.mark.parametrize("make", [
    lambda s, a, x: hv.Dart(s, a, x),
    lambda s, a, x: hv.Dart(s, x, a),
    lambda s, a, x: hv.Knot(s, x, a),
    lambda s, a, x: hv.Parcel(s, a, x),
], ids=["Dart tail", "Dart head", "Knot part", "Parcel pearl"])
def test_listing_compares_each_observation_as_it_was_given(make):
    # The same vector built once over a Sparkle and once over its raw vector: lazy equality tells
    # the two apart while the Sparkle's hash is unknown, and bundling composes nothing of it.
    s = hv.Seed128(hv.Domain("d"), hv.Pod("p"))
    a, x = sparkle(2, "vocab", "a0"), sparkle(2, "vocab", "x0")
    l = hv.Learner(2, s)
    l.bundle(make(s, a, x))
    l.bundle(make(s, untouched_raw("a0"), x))
    assert (l.unique_estimated(), l.age()) == (2.0, 2)
    assert not a.equal_lazy(untouched_raw("a0")) and not x.equal_lazy(untouched_raw("x0"))
    # Once the Sparkle is composed its hash is known, and the next such observation merges.
    a.core()
    l.bundle(make(s, untouched_raw("a0"), x))
    assert (l.unique_estimated(), l.age()) == (2.0, 3)


@pytest.mark.parametrize("name", ["%s %d" % w for w in learner_workloads.WORKLOADS])
def test_listings_follow_the_recorded_workloads(name):
    # Random writes, reads and compactions; every step must leave the learners listing what the
    # recorded build listed, with the same hashes known.
    with open(os.path.join(os.path.dirname(__file__), "learner_workloads_expected.txt")) as f:
        expected = dict(line.rstrip("\n").split(": ") for line in f)[name].split()
    lines = learner_workloads.trace(name)
    got = learner_workloads.step_digests(lines)
    first = next((i for i, (g, e) in enumerate(zip(got, expected)) if g != e), None)
    assert first is None, "step %d differs: %s" % (first, lines[first])
    assert len(got) == len(expected)
