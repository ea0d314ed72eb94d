"""SparseOperation and Exp."""

import pytest
import xxhash

from morvenal_py import hv

FIGURES = [
    (1, 65536, 256, 0.00390625),
    (2, 1048576, 1024, 0.0009765625),
    (3, 16777216, 4096, 0.000244140625),
    (4, 268435456, 16384, 0.00006103515625),
    (5, 4294967296, 65536, 0.0000152587890625),
]


@pytest.mark.parametrize("model,width,card,sparsity", FIGURES)
def test_model_figures(model, width, card, sparsity):
    so = hv.SparseOperation(model, 1, 2)
    assert so.model() == model
    assert (so.width(), so.cardinality(), so.sparsity()) == (width, card, sparsity)
    assert repr(so) == str(so) == so.string() == f"SparseOperation(model={model})"


@pytest.mark.parametrize("hint", [1, 2, 3, 4])
def test_same_inputs_same_draws_and_fixed_seed(hint):
    a = hv.SparseOperation(2, "concept", "word", rng_hint=hint)
    b = hv.SparseOperation(2, hv.Domain("concept"), hv.Pod("word"), rng_hint=hint)
    assert a.rng_hint() == hint
    assert [a.uint64() for _ in range(10)] == [b.uint64() for _ in range(10)]
    seed = a.seed()
    assert seed.high() == xxhash.xxh64_intdigest(b"concept")
    assert seed.low() == xxhash.xxh64_intdigest(b"word")
    assert seed.domain().name() == "" and seed.pod().word() == ""


def test_default_hint_is_the_process_default():
    default = hv.SparseOperation(1, 5, 6)
    explicit = hv.SparseOperation(1, 5, 6, rng_hint=default.rng_hint())
    none = hv.SparseOperation(1, 5, 6, rng_hint=None)
    assert 1 <= default.rng_hint() <= 4
    assert [default.uint64() for _ in range(5)] == [explicit.uint64() for _ in range(5)]
    assert none.rng_hint() == default.rng_hint()


def test_kinds_differ():
    draws = {tuple(hv.SparseOperation(1, 5, 6, rng_hint=k).uint64() for _ in range(3)) for k in (1, 2, 3, 4)}
    assert len(draws) == 4


@pytest.mark.parametrize(
    "args,kwargs,exc,text",
    [
        ((0, 1, 2), {}, ValueError, "invalid model: 0"),
        ((6, 1, 2), {}, ValueError, "invalid model: 6"),
        ((0, [], []), {}, ValueError, "invalid model: 0"),  # the model is checked before any seed
        ((1, hv.Pod("a"), 2), {}, ValueError, "seed_high must be Domain, int, or str"),
        ((1, hv.Seed128.zero(), 2), {}, ValueError, "seed_high must be Domain, int, or str"),
        ((1, -1, 2), {}, ValueError, "seed_high must be Domain, int, or str"),
        ((1, 1.0, 2), {}, ValueError, "seed_high must be Domain, int, or str"),
        ((1, 1, hv.Domain("a")), {}, ValueError, "seed_low must be Pod, int, or str"),
        ((1, 1, 2**64), {}, ValueError, "seed_low must be Pod, int, or str"),
        ((1, 1, 2), {"rng_hint": 0}, ValueError, "unknown RNG hint 0; use an hv.RNG_* constant"),
        ((1, 1, 2), {"rng_hint": 5}, ValueError, "unknown RNG hint 5; use an hv.RNG_* constant"),
        ((1, [], 2), {"rng_hint": 9}, ValueError, "seed_high must be Domain, int, or str"),
        (("1", 1, 2), {}, TypeError, None),
        ((1, 1, 2), {"rng_hint": "x"}, TypeError, None),
        ((2**31, 1, 2), {}, OverflowError, None),
        ((1, 1, 2), {"rng_hint": -(2**31) - 1}, OverflowError, None),
        ((1, 1, 2, 3), {}, TypeError, None),  # rng_hint is keyword-only
    ],
)
def test_constructor_refusals(args, kwargs, exc, text):
    with pytest.raises(exc) as info:
        hv.SparseOperation(*args, **kwargs)
    if text is not None:
        assert str(info.value) == text
    if exc in (TypeError, OverflowError):
        assert "argument" in str(info.value) or "positional" in str(info.value)


def test_uint64_is_unsigned_and_advances():
    so = hv.SparseOperation(1, 1, 2)
    values = [so.uint64() for _ in range(100)]
    assert all(0 <= v < 2**64 for v in values)
    assert len(set(values)) == 100


@pytest.mark.parametrize("value", [-3, 0, 2**63 - 1, -(2**63)])
def test_exp(value):
    e = hv.Exp(value)
    assert e.exponent() == value
    assert repr(e) == str(e) == f"Exp({value})"


@pytest.mark.parametrize("value,exc", [(2**63, OverflowError), (-(2**63) - 1, OverflowError), (1.5, TypeError), ("3", TypeError)])
def test_exp_refusals(value, exc):
    with pytest.raises(exc, match="argument 'exp'"):
        hv.Exp(value)


@pytest.mark.parametrize("setting,hint", [("PCG", 2), ("Xoroshiro++", 4), ("xoshiro++", 1), ("mt19937", 3), (None, 3)])
def test_process_default_kind_follows_the_environment(setting, hint):
    import os
    import subprocess
    import sys

    env = {k: v for k, v in os.environ.items() if k != "MORVENAL_RNG"}
    if setting is not None:
        env["MORVENAL_RNG"] = setting
    code = "from morvenal_py import hv; print(hv.SparseOperation(1, 1, 2).rng_hint())"
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert int(out.stdout) == hint
