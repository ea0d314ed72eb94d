"""SparseSegmented: the raw vector, its static constructors, offset readers and measures."""

import re

import pytest

from morvenal_py import hv


def ramp(model, step=1, base=0):
    card = 1 << (2 * model + 6)
    return [(base + i * step) % card for i in range(card)]


def test_no_constructor():
    with pytest.raises(TypeError):
        hv.SparseSegmented()


@pytest.mark.parametrize(
    "model,offsets,error,text",
    [
        (1, list(range(255)), ValueError, "expected 256 offsets, got 255"),
        (1, list(range(257)), ValueError, "expected 256 offsets, got 257"),
        (2, [], ValueError, "expected 1024 offsets, got 0"),
        (9, [0] * 256, ValueError, "invalid model: 9"),
        (0, [0] * 256, ValueError, "invalid model: 0"),
        (1, "a" * 256, TypeError, "'offsets'"),
        (1, 5, TypeError, "'offsets'"),
        (1, [0] * 255 + [-1], OverflowError, "'offsets'"),
        (1, [0] * 255 + [1 << 32], OverflowError, "'offsets'"),
        (1, [0] * 255 + [1.0], TypeError, "'offsets'"),
        ("1", [0] * 256, TypeError, "'model'"),
        (1 << 31, [0] * 256, OverflowError, "'model'"),
    ],
)
def test_from_offsets_refusals(model, offsets, error, text):
    with pytest.raises(error, match=re.escape(text)):
        hv.SparseSegmented.from_offsets(model, offsets)


def test_from_offsets_zeros_is_identity():
    v = hv.SparseSegmented.from_offsets(1, [0] * 256)
    assert v.is_identity() and str(v) == "🍡IDENT" and v.exponent() == 1
    assert v.equal(hv.SparseSegmented.identity(1))


def test_from_offsets_drops_high_bits_and_takes_any_sequence():
    low = hv.SparseSegmented.from_offsets(1, ramp(1, 3))
    high = hv.SparseSegmented.from_offsets(model=1, offsets=tuple(256 + k for k in ramp(1, 3)))
    assert low.equal(high) and low.stable_hash() == high.stable_hash()
    assert low.offsets() == ramp(1, 3)
    assert re.fullmatch(r"🍡H0x\.\.[0-9a-f]{4}", str(low))
    assert str(low)[-4:] == f"{low.stable_hash() & 0xFFFF:04x}"


@pytest.mark.parametrize("model", [1, 2, 3])
def test_offsets_and_on_agree(model):
    b = 2 * model + 6
    v = hv.SparseSegmented.from_offsets(model, ramp(model, 5, 1))
    offs = v.offsets()
    assert len(offs) == 1 << b
    for s in [0, 1, (1 << b) - 1]:
        assert v.offset(s) == offs[s]
        assert v.on((s << b) + offs[s])
        assert not v.on((s << b) + (offs[s] + 1) % (1 << b))


def test_identity_accessors():
    v = hv.SparseSegmented.identity(1)
    assert [v.on(i) for i in (0, 256, 512, 1)] == [True, True, True, False]
    assert v.offset(1000) == 0 and v.offset(seg=1 << 63) == 0
    ident3 = hv.SparseSegmented.identity(3)
    assert ident3.offsets() == [0] * 4096 and ident3.exponent() == 1
    seed = ident3.seed128()
    assert (seed.high(), seed.low()) == (0, 0)


@pytest.mark.parametrize(
    "vector,call,text",
    [
        (lambda: hv.SparseSegmented.identity(1), lambda v: v.on(65536), "index (65536) out of range, expects (0, 65536)"),
        (lambda: hv.SparseSegmented.from_offsets(1, ramp(1)), lambda v: v.on(1 << 40), None),
        (lambda: hv.SparseSegmented.from_offsets(1, ramp(1)), lambda v: v.offset(256), None),
        (lambda: hv.SparseSegmented.from_offsets(1, ramp(1)), lambda v: v.offset(1 << 63), None),
        (lambda: hv.SparseSegmented.from_offsets(2, ramp(2)), lambda v: v.offset(1024), None),
    ],
)
def test_out_of_range_accessors_raise_index_error(vector, call, text):
    with pytest.raises(IndexError) as info:
        call(vector())
    if text is not None:
        assert str(info.value) == text


def test_last_segment_offset():
    v = hv.SparseSegmented.from_offsets(1, ramp(1, 1, 9))
    assert v.offset(255) == (9 + 255) % 256


@pytest.mark.parametrize("bad,error", [(-1, OverflowError), (1 << 64, OverflowError), ("1", TypeError)])
def test_accessor_argument_parsing(bad, error):
    v = hv.SparseSegmented.identity(1)
    with pytest.raises(error, match="'idx'"):
        v.on(bad)
    with pytest.raises(error, match="'seg'"):
        v.offset(bad)


@pytest.mark.parametrize(
    "a,b,overlap",
    [
        (ramp(1), ramp(1), 256),
        (ramp(1), ramp(1, 1, 1), 0),
        ([0] * 256, ramp(1), 1),
        ([0] * 128 + [1] * 128, [0] * 256, 128),
    ],
)
def test_overlap_and_hamming(a, b, overlap):
    x = hv.SparseSegmented.from_offsets(1, a)
    y = hv.SparseSegmented.from_offsets(1, b)
    assert x.overlap(y) == y.overlap(other=x) == overlap
    assert x.hamming(y) == 2 * (256 - overlap)


def test_overlap_composes_other_kinds():
    s = hv.Sparkle(1, "d", "w")
    raw = hv.Sparkle(1, "d", "w").core()
    assert raw.overlap(s) == 256 and raw.hamming(s) == 0


@pytest.mark.parametrize("other,error,text", [
    (lambda: hv.SparseSegmented.identity(2), ValueError, "model mismatch"),
    (lambda: hv.Sparkle(2, "d", "w"), ValueError, "model mismatch"),
    (lambda: "x", ValueError, "expected a HyperBinary type"),
    (lambda: hv.Pod("x"), ValueError, "expected a HyperBinary type"),
])
@pytest.mark.parametrize("method", ["overlap", "hamming"])
def test_measure_refusals(method, other, error, text):
    with pytest.raises(error, match=f"^{text}$"):
        getattr(hv.SparseSegmented.identity(1), method)(other())


@pytest.mark.parametrize("p", [0, 256, 1 << 32])
def test_power_to_identity(p):
    v = hv.SparseSegmented.from_offsets(1, ramp(1, 1, 1))
    z = v.power(p)
    assert z.is_identity() and z.exponent() == 1


def test_power_multiplies_offsets():
    v = hv.SparseSegmented.from_offsets(1, ramp(1, 1, 1))
    assert v.power(1).equal(v)
    assert v.power(-1).offsets() == [(-o) % 256 for o in ramp(1, 1, 1)]
    assert v.power(3).exponent() == 3
    assert hv.SparseSegmented.identity(1).power(7).is_identity()
