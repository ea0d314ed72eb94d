"""UniformSet and WeightedSet: constructors, weights, members, text forms and YAML reprs."""

import re

import pytest
import yaml

from morvenal_py import hv

NOT_HB = "expected a HyperBinary type"


def sp(word, model=1):
    return hv.Sparkle(model, "d", word)


A, B, C = sp("a"), sp("b"), sp("c")


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda: hv.UniformSet(), ValueError, "UniformSet requires at least one member"),
        (lambda: hv.UniformSet(A, sp("x", 2)), ValueError, "UniformSet: inconsistent model"),
        (lambda: hv.UniformSet(A, "x"), ValueError, NOT_HB),
        (lambda: hv.UniformSet(A, hv.UniformSet(A)), ValueError, NOT_HB),
        (lambda: hv.UniformSet(A, hv.Seed128.zero()), ValueError, NOT_HB),
        (lambda: hv.UniformSet(members=A), TypeError, "members"),
        (lambda: hv.UniformSet(A).append(sp("x", 2)), ValueError, "UniformSet: inconsistent model"),
        (lambda: hv.UniformSet(A).prepend(sp("x", 3)), ValueError, "UniformSet: inconsistent model"),
        (lambda: hv.UniformSet(A).append(5), ValueError, NOT_HB),
        (lambda: hv.UniformSet(A).append(), TypeError, "'member'"),
        (lambda: hv.WeightedSet([]), ValueError, "WeightedSet requires at least one member"),
        (lambda: hv.WeightedSet([1]), ValueError, "WeightedSet requires at least one member"),
        (lambda: hv.WeightedSet(weights=[1]), ValueError, "WeightedSet requires at least one member"),
        (lambda: hv.WeightedSet([1, 2, 3], A, B), ValueError, "weights length (3) != members length (2)"),
        (lambda: hv.WeightedSet([1], A, B), ValueError, "weights length (1) != members length (2)"),
        (lambda: hv.WeightedSet([1, 1], A, sp("x", 2)), ValueError, "WeightedSet: inconsistent model"),
        (lambda: hv.WeightedSet([1, 1], A, 3), ValueError, NOT_HB),
        (lambda: hv.WeightedSet("12", A, B), TypeError, "'weights'"),
        (lambda: hv.WeightedSet(3, A), TypeError, "'weights'"),
        (lambda: hv.WeightedSet([1, "x"], A, B), TypeError, "'weights'"),
        (lambda: hv.WeightedSet(A, weights=[1]), TypeError, "weights"),
        (lambda: hv.WeightedSet(), TypeError, "'weights'"),
    ],
)
def test_refusals(call, error, text):
    with pytest.raises(error, match=re.escape(text)):
        call()


@pytest.mark.parametrize(
    "weights,stored",
    [
        ([1, 1], [0.5, 0.5]),
        ([0.5, 0.5], [0.5, 0.5]),
        ([3, -1], [1.5, -0.5]),
        ((2, 6), [0.25, 0.75]),
        ([True, 1], [0.5, 0.5]),
    ],
)
def test_weight_normalisation(weights, stored):
    w = hv.WeightedSet(weights, A, B)
    assert w.weights() == stored


def test_weights_summing_to_one_are_kept_bit_for_bit():
    w = hv.WeightedSet([0.1, 0.2, 0.7], A, B, C)
    assert sum([0.1, 0.2, 0.7]) == 1.0 and w.weights() == [0.1, 0.2, 0.7]


@pytest.mark.parametrize("weights,stored", [
    ([1e308, 1e308], [0.5, 0.5]),
    ([1e308, 1e308, -1e308], [1.0, 1.0, -1.0]),
    ([1.5e308, 1.5e308, 1.5e308, 1.5e308], [0.25] * 4),
])
def test_weights_whose_sum_overflows_are_scaled_first(weights, stored):
    assert hv.WeightedSet(weights, *[A] * len(weights)).weights() == stored


def test_zero_sum_gives_non_finite_weights():
    ws = hv.WeightedSet([1, -1], A, B).weights()
    assert all(w != w or abs(w) == float("inf") for w in ws)


def test_count_len_model_members():
    u = hv.UniformSet(A, B, A)
    assert u.count() == len(u) == 3 and u.model() == 1
    members = u.members()
    assert [type(m) for m in members] == [hv.Sparkle] * 3
    assert all(m.equal(x) for m, x in zip(members, [A, B, A]))
    assert u.members()[0] is not members[0]
    w = hv.WeightedSet([1, 2], hv.Knot(("k", 0), A), B)
    assert w.count() == len(w) == 2 and type(w.members()[0]) is hv.Knot


def test_append_and_prepend_return_new_sets():
    u = hv.UniformSet(A)
    longer = u.append(B)
    front = u.prepend(member=C)
    assert (len(u), len(longer), len(front)) == (1, 2, 2)
    assert front.members()[0].equal(C) and longer.members()[1].equal(B)


@pytest.mark.parametrize(
    "make,text",
    [
        (lambda: hv.UniformSet(A), "UniformSet{  item 00: ✨:🔗d,🌱a}"),
        (lambda: hv.UniformSet(A, B), "UniformSet{  item 00: ✨:🔗d,🌱a\n  item 01: ✨:🔗d,🌱b}"),
        (lambda: hv.WeightedSet([1, 2], A, B), "WeightedSet{  item 00 (w=0.33): ✨:🔗d,🌱a\n  item 01 (w=0.67): ✨:🔗d,🌱b}"),
    ],
)
def test_text_forms(make, text):
    assert str(make()) == text


def test_indices_from_100_have_three_digits():
    u = hv.UniformSet(*[A] * 101)
    assert str(u).splitlines()[-1] == "  item 100: ✨:🔗d,🌱a}"


@pytest.mark.parametrize(
    "make,hint,weights",
    [
        (lambda: hv.UniformSet(A, B, hv.Set(("yes", "null"), A)), "UNIFORM_SET", None),
        (lambda: hv.WeightedSet([1, 3], A, hv.Knot(("123", "~"), B)), "WEIGHTED_SET", [0.25, 0.75]),
    ],
)
def test_yaml_repr(make, hint, weights):
    s = make()
    doc = yaml.safe_load(repr(s))
    assert doc["hint"] == hint and doc["model"] == "MODEL_64K_8BIT" and doc["count"] == len(s)
    assert doc.get("weights") == weights
    assert [m["hint"] for m in doc["contains"]] == [
        {"Sparkle": "SPARKLE", "Set": "SET", "Knot": "KNOT"}[type(m).__name__] for m in s.members()]
    last = doc["contains"][-1]
    assert isinstance(last["domain"]["name"], str) and isinstance(last["pod"]["word"], str)
