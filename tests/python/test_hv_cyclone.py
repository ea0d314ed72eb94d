"""Cyclone: periodic vectors, their refusals and text forms."""

import re

import pytest

from morvenal_py import hv

ZERO = ("", 0)


@pytest.mark.parametrize("period", [1, 2, 4, 8, 16, 32, 64, 128, 256])
def test_accepted_periods_cycle(period):
    c = hv.Cyclone(1, ("d", "p"), period)
    assert c.period() == period
    offs = c.core().offsets()
    assert all(o % (256 // period) == 0 for o in offs)
    assert c.power(period).core().is_identity()


@pytest.mark.parametrize(
    "args,error,text",
    [
        ((1, ZERO, 3), ValueError, "InvalidArgument: impossible periodic vector"),
        ((1, ZERO, 6), ValueError, "InvalidArgument: impossible periodic vector"),
        ((1, ZERO, 100), ValueError, "InvalidArgument: impossible periodic vector"),
        ((1, ZERO, 512), ValueError, "InvalidArgument: impossible periodic vector"),
        ((2, ZERO, 2048), ValueError, "InvalidArgument: impossible periodic vector"),
        ((1, ZERO, 0), ValueError, "InvalidArgument: period==0"),
        ((0, "bad seed", 0), ValueError, "invalid model: 0"),
        ((6, ZERO, 4), ValueError, "invalid model: 6"),
        ((1, "bad seed", 4), ValueError, "expected a Seed128 or (domain, pod) tuple"),
        ((1, ("d", 1.5), 4), ValueError, "for pod argument"),
        ((1, ZERO, -1), OverflowError, "'period'"),
        ((0, ZERO, -1), OverflowError, "'period'"),
        ((1, ZERO, 4.0), TypeError, "'period'"),
        (("1", ZERO, 4), TypeError, "'model'"),
    ],
)
def test_refusals(args, error, text):
    with pytest.raises(error, match=f"^.*{re.escape(text)}"):
        hv.Cyclone(*args)


def test_sawtooth():
    c = hv.Cyclone(1, ZERO, 4)
    assert c.core().offsets() == [(i * 64) % 256 for i in range(256)]
    assert str(c) == "🌀(p=4, sawtooth)"
    assert str(c.power(2)) == "🌀(p=4, sawtooth, exp=2)"
    assert c.power(2).exponent() == 2


def test_period_one_is_all_zero():
    assert hv.Cyclone(2, ("d", "p"), 1).core().is_identity()


@pytest.mark.parametrize(
    "seed,exp,text",
    [
        (("d", "p"), 1, "🌀(p=8)"),
        ((5, 0), -3, "🌀(p=8, exp=-3)"),
        (hv.Seed128.zero(), 1, "🌀(p=8, sawtooth)"),
        (ZERO, 5, "🌀(p=8, sawtooth, exp=5)"),
    ],
)
def test_text_forms(seed, exp, text):
    c = hv.Cyclone(model=1, seed=seed, period=8)
    assert str(c.power(exp)) == text


def test_accessors_and_equality():
    seed = hv.Seed128("dom", "pod")
    a, b = hv.Cyclone(3, seed, 64), hv.Cyclone(3, ("dom", "pod"), 64)
    assert a.equal(b) and a.equal_lazy(b)
    assert not a.equal(hv.Cyclone(3, seed, 32))
    assert (a.model(), a.period()) == (3, 64)
    assert a.domain().name() == "dom" and a.pod().word() == "pod"
