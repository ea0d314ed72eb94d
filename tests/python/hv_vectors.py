"""Hypervector objects for the function tests, built from real hv_pb2 messages through
hv.from_proto_bytes, so that the tests depend only on the wire form of each kind."""

import random

import pytest

from morvenal_py import hv
from morvenal_py.api.v1 import hv_pb2


def has_classes(*names):
    return all(hasattr(hv, n) for n in names)


def needs(*names):
    return pytest.mark.skipif(not has_classes(*names), reason="classes not registered yet: " + ", ".join(names))


def pack(model, offsets):
    """Packed offsets, most significant bit first, b = 2m + 6 bits each."""
    b = 2 * model + 6
    value = 0
    for o in offsets:
        value = (value << b) | (o & ((1 << b) - 1))
    nbits = b * len(offsets)
    return value.to_bytes(nbits // 8, "big")


def raw_message(model, offsets, domain=None, pod=None):
    m = hv_pb2.HyperBinaryProto(hint=hv.HINT_SPARSE_SEGMENTED, model=model, offsets=pack(model, offsets))
    if domain is not None:
        m.domain.name = domain
    if pod is not None:
        m.pod.word = pod
    return m


def raw(model, offsets, **kw):
    return hv.from_proto_bytes(raw_message(model, offsets, **kw).SerializeToString())


def random_raw(model, seed):
    rng = random.Random(seed)
    s = 1 << (2 * model + 6)
    return raw(model, [rng.randrange(s) for _ in range(s)])


def identity(model):
    return hv.from_proto_bytes(hv_pb2.HyperBinaryProto(hint=hv.HINT_SPARSE_SEGMENTED, model=model).SerializeToString())


def sparkle_message(model, domain, word):
    m = hv_pb2.HyperBinaryProto(hint=hv.HINT_SPARKLE, model=model)
    m.domain.name = domain
    m.pod.word = word
    return m


def sparkle(model, domain, word):
    return hv.from_proto_bytes(sparkle_message(model, domain, word).SerializeToString())
