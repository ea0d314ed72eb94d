"""The shared converters, reached through the Seed128 and SparseOperation constructors."""

import enum

import pytest
import xxhash

from morvenal_py import hv


class Prewired(enum.IntEnum):
    NIL = 1
    LEFT = 6
    CHILDREN_END = 14
    SEVENTEEN = 17
    FIFTEEN = 15
    ZERO = 0
    NEG = -2


class DomainPrefix(enum.IntEnum):
    UNKNOWN = 0
    NLP = 3
    STAGE = 5
    SIX = 6


class Sub(tuple):
    pass


class NotPrewired(enum.IntEnum):
    LEFT = 6


class IndexOnly:
    """A type named Prewired that is not an int: read through its integer conversion."""

    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


IndexOnly.__qualname__ = "Prewired"


def h(s):
    return xxhash.xxh64_intdigest(s.encode())


@pytest.mark.parametrize(
    "pod,low",
    [
        (7, 7),
        ("7", h("7")),
        (True, 1),
        (2**64 - 1, 2**64 - 1),
        (hv.Pod("w"), h("w")),
        (Prewired.LEFT, hv.Pod.from_prewired(6).seed()),
        (Prewired.CHILDREN_END, hv.Pod.from_prewired(14).seed()),
        (Prewired.SEVENTEEN, hv.Pod.from_prewired(17).seed()),
        (Prewired.ZERO, 0),
        (NotPrewired.LEFT, 6),  # an int enum of another name is a plain int
        (IndexOnly(6), hv.Pod.from_prewired(6).seed()),
    ],
)
def test_pod_forms(pod, low):
    assert hv.Seed128(0, pod).low() == low


@pytest.mark.parametrize(
    "pod,exc,text",
    [
        (-1, ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
        (2**64, ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
        (3.5, ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
        (hv.Domain("x"), ValueError, "expected a Pod, Prewired enum, int, or str for pod argument"),
        (Prewired.FIFTEEN, ValueError, "invalid Prewired value: 15"),
        (Prewired.NEG, ValueError, "invalid Prewired value: -2"),
        (IndexOnly(2**40), OverflowError, None),
        (IndexOnly("x"), TypeError, None),
    ],
)
def test_pod_refusals(pod, exc, text):
    with pytest.raises(exc) as info:
        hv.Seed128(0, pod)
    if text is not None:
        assert str(info.value) == text


@pytest.mark.parametrize(
    "domain,high",
    [
        (7, 7),
        ("concept", h("concept")),
        ("", 0),
        (hv.Domain("d"), h("d")),
        ((DomainPrefix.NLP, "concept"), hv.Domain.from_prefix_and_name(3, "concept").id()),
        (Sub((DomainPrefix.NLP, "concept")), hv.Domain.from_prefix_and_name(3, "concept").id()),
        ((DomainPrefix.UNKNOWN, "concept"), h("concept")),
        ((DomainPrefix.STAGE, "x"), hv.Domain.from_prefix_and_name(5, "x").id()),
    ],
)
def test_domain_forms(domain, high):
    assert hv.Seed128(domain, 0).high() == high


DOMAIN_MSG = "expected a Domain, (DomainPrefix, str) tuple, int, or str for domain argument"


@pytest.mark.parametrize(
    "domain,exc,text",
    [
        (("x", "y"), ValueError, DOMAIN_MSG),
        ((DomainPrefix.NLP, "x", "y"), ValueError, DOMAIN_MSG),
        ([DomainPrefix.NLP, "x"], ValueError, DOMAIN_MSG),
        ((hv.Domain("d"), hv.Pod("p")), ValueError, DOMAIN_MSG),
        (-5, ValueError, DOMAIN_MSG),
        (hv.Pod("p"), ValueError, DOMAIN_MSG),
        ((DomainPrefix.SIX, "x"), ValueError, "invalid DomainPrefix value: 6"),
        ((DomainPrefix.NLP, 5), TypeError, None),
    ],
)
def test_domain_refusals(domain, exc, text):
    with pytest.raises(exc) as info:
        hv.Seed128(domain, 0)
    if text is not None:
        assert str(info.value) == text


def test_domain_converted_before_pod():
    with pytest.raises(ValueError, match="domain argument"):
        hv.Seed128([1], 3.5)
