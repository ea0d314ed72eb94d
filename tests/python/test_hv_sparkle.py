"""Sparkle: constructors, static constructors, accessors and text forms."""

import re

import pytest

from morvenal_py import hv


def test_constructor_and_alias_agree():
    a = hv.Sparkle(1, "dom", "word")
    b = hv.Sparkle.from_domain_pod(model=1, domain=hv.Domain("dom"), pod=hv.Pod("word"))
    assert a.equal(b) and a.stable_hash() == b.stable_hash()
    assert a.exponent() == 1


@pytest.mark.parametrize(
    "make,text",
    [
        (lambda: hv.Sparkle(1, "dom", "word"), "✨:🔗dom,🌱word"),
        (lambda: hv.Sparkle(1, 0, "word"), "✨:🌱word"),
        (lambda: hv.Sparkle(1, "dom", 0), "✨:🔗dom,IDENT"),
        (lambda: hv.Sparkle(1, 0x1234, 0xABCD), "✨:🌐0x..1234,🫛0x..abcd"),
        (lambda: hv.Sparkle.identity(2), "✨:IDENT"),
        (lambda: hv.Sparkle(1, "dom", "word").power(-2), "✨:🔗dom,🌱word,^-2"),
        (lambda: hv.Sparkle.from_prewired(1, "", hv.PREWIRED_SET_MARKER), None),
    ],
)
def test_text_forms(make, text):
    s = make()
    if text is None:
        assert str(s).startswith("✨:🍀")
    else:
        assert str(s) == s.string() == text


def test_from_word_empty_is_seed_zero():
    a = hv.Sparkle.from_word(1, "d", "")
    b = hv.Sparkle.from_seed(1, "d", 0)
    assert a.equal(b)
    assert a.pod().is_default()


@pytest.mark.parametrize("prewired", [0, 1, 13, 14, 16, 17])
def test_from_prewired_accepts(prewired):
    s = hv.Sparkle.from_prewired(1, "d", prewired)
    assert s.pod().prewired() == prewired
    if prewired == 0:
        assert s.equal(hv.Sparkle(1, "d", 0))


@pytest.mark.parametrize(
    "args,error,text",
    [
        ((1, "d", 15), ValueError, "invalid prewired: 15"),
        ((1, "d", -1), ValueError, "invalid prewired: -1"),
        ((1, "d", 18), ValueError, "invalid prewired: 18"),
        ((0, "d", 15), ValueError, "invalid model: 0"),
        ((1, 1.5, 15), ValueError, "expected a Domain, (DomainPrefix, str) tuple, int, or str for domain argument"),
        ((1, "d", "x"), TypeError, "'prewired'"),
        ((1, "d", 1 << 31), OverflowError, "'prewired'"),
    ],
)
def test_from_prewired_refusals(args, error, text):
    with pytest.raises(error, match=re.escape(text)):
        hv.Sparkle.from_prewired(*args)


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda: hv.Sparkle(6, "d", "p"), ValueError, "invalid model: 6"),
        (lambda: hv.Sparkle(1, [], "p"), ValueError, "for domain argument"),
        (lambda: hv.Sparkle(1, "d", -1), ValueError, "for pod argument"),
        (lambda: hv.Sparkle(1, "d", 2.5), ValueError, "for pod argument"),
        (lambda: hv.Sparkle("1", "d", "p"), TypeError, "'model'"),
        (lambda: hv.Sparkle(1, "d"), TypeError, "'pod'"),
        (lambda: hv.Sparkle.from_word(1, "d", 3), TypeError, "'word'"),
        (lambda: hv.Sparkle.from_seed(1, "d", -1), OverflowError, "'seed'"),
        (lambda: hv.Sparkle.from_seed(1, "d", 1 << 64), OverflowError, "'seed'"),
        (lambda: hv.Sparkle.identity(0), ValueError, "invalid model: 0"),
        (lambda: hv.Sparkle.random("d", "so"), TypeError, "'so'"),
    ],
)
def test_refusals(call, error, text):
    with pytest.raises(error, match=re.escape(text)):
        call()


def test_identity_sparkle():
    s = hv.Sparkle.identity(2)
    assert s.core().is_identity() and s.exponent() == 1 and s.model() == 2


def test_random_draws_once_per_call_and_replays():
    so = hv.SparseOperation(2, 5, 6, rng_hint=hv.RNG_PCG_DXSM)
    a = hv.Sparkle.random("d", so)
    b = hv.Sparkle.random(domain="d", so=so)
    assert not a.equal(b) and a.model() == 2
    replay = hv.SparseOperation(2, 5, 6, rng_hint=hv.RNG_PCG_DXSM)
    assert hv.Sparkle.random("d", replay).equal(a)
    with pytest.raises(ValueError):
        hv.Sparkle.random([], replay)  # a refused domain leaves the generator where it was
    assert hv.Sparkle.random("d", replay).equal(b)
    fresh = hv.SparseOperation(2, 5, 6, rng_hint=hv.RNG_PCG_DXSM)
    fresh.uint64()
    assert hv.Sparkle(2, "d", fresh.uint64()).equal(b)


def test_domain_and_pod_accessors():
    s = hv.Sparkle(1, "concept", "word")
    d, p = s.domain(), s.pod()
    assert (d.name(), d.id()) == ("concept", hv.Domain("concept").id())
    assert (p.word(), p.seed()) == ("word", hv.Pod("word").seed())
    assert s.domain() is not d


def test_same_name_same_vector_different_name_different_vector():
    a, b = hv.Sparkle(3, "d", "x"), hv.Sparkle(3, "d", "x")
    c = hv.Sparkle(3, "d", "y")
    assert a.core().offsets() == b.core().offsets()
    assert a.core().overlap(c) < 64


def test_power_zero_keeps_name():
    z = hv.Sparkle(1, "d", "w").power(0)
    assert type(z) is hv.Sparkle and z.core().is_identity()
    assert z.domain().name() == "d" and z.pod().word() == "w"
