"""Rules every class and function of the extension shares."""

import inspect
import weakref

import pytest

import morvenal_py
from morvenal_py import hv


def _classes():
    return [getattr(hv, n) for n in hv.__all__ if isinstance(getattr(hv, n), type)]


def _functions():
    mods = [hv, morvenal_py.proto_label]
    return [getattr(m, n) for m in mods for n in getattr(m, "__all__", []) if inspect.isbuiltin(getattr(m, n))]


# One instance per class that can be built without other vectors.
def _samples():
    out = {"Exp": hv.Exp(3)}
    if hasattr(hv, "Domain"):
        out["Domain"] = hv.Domain("concept")
        out["Pod"] = hv.Pod("word")
        out["Seed128"] = hv.Seed128("a", "b")
    if hasattr(hv, "SparseOperation"):
        out["SparseOperation"] = hv.SparseOperation(1, 1, 2)
    return out


SAMPLES = _samples()


@pytest.mark.parametrize("cls", _classes(), ids=lambda c: c.__name__)
def test_class_is_builtins_final_and_immutable(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    assert repr(cls) == f"<class 'builtins.{cls.__name__}'>"
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        cls.extra = 1
    assert cls.__eq__ is object.__eq__ and cls.__hash__ is object.__hash__


@pytest.mark.parametrize("name", sorted(SAMPLES))
def test_instances_have_no_dict_and_no_weakref(name):
    obj = SAMPLES[name]
    assert str(type(obj)) == f"<class 'builtins.{name}'>"
    with pytest.raises(AttributeError):
        obj.arbitrary = 1
    assert not hasattr(obj, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(obj)


CLASS_SIGNATURES = {
    "Domain": "Domain(name)",
    "Pod": "Pod(word)",
    "Seed128": "Seed128(domain, pod)",
    "Exp": "Exp(exp)",
    "SparseOperation": "SparseOperation(model, seed_high, seed_low, *, rng_hint=None)",
    "SparseSegmented": None,
    "Sparkle": "Sparkle(model, domain, pod)",
    "Knot": "Knot(seed, *parts)",
    "Parcel": "Parcel(seed, *pearls, weights=None)",
    "Set": "Set(seed, *members)",
    "Sequence": "Sequence(seed, *members, start=0)",
    "Octopus": "Octopus(seed, keys, *values)",
    "Dart": "Dart(seed, tail, head)",
    "Cyclone": "Cyclone(model, seed, period)",
    "Learner": "Learner(model, seed, initial=None)",
    "Replacement": "Replacement(old, new)",
    "UniformSet": "UniformSet(*members)",
    "WeightedSet": "WeightedSet(weights, *members)",
    "LearnerPool": "LearnerPool(model, member_domain, total, seed_hi, seed_lo)",
}

FUNCTION_SIGNATURES = {
    "expected_access_circle_size": "(total, tau)",
    "d0": "()",
    "p0": "()",
    "bind": "(*operands)",
    "bind_direct": "(*operands, domain=None, pod=None)",
    "bundle": "(seed, *operands)",
    "release": "(composite, role)",
    "replace_single": "(tmpl, old, new)",
    "replace": "(tmpl, seed, reps)",
    "overlap": "(x, y)",
    "hamming": "(x, y)",
    "jaccard_distance": "(x, y)",
    "jaccard_index": "(x, y)",
    "is_identity": "(x)",
    "equal": "(x, y)",
    "inverse": "(x)",
    "frame_inner_product": "(hc0, hc1)",
    "frame_cross": "(hc0, hc1)",
    "frame_correlation": "(hc0, hc1)",
    "frame_cross_noise": "(hc0, hc1)",
    "frame_coefficient": "(hc, probe)",
    "width": "(model)",
    "cardinality": "(model)",
    "sparsity": "(model)",
    "segment_size": "(model)",
    "width_bits": "(model)",
    "sparsity_bits": "(model)",
    "offsets_total_byte": "(model)",
    "segment_mask": "(model)",
    "thres_noise": "(model)",
    "random_overlap": "(model)",
    "from_proto_bytes": "(data)",
    "to_message": "(obj)",
    "from_message": "(msg)",
    "format_to_yaml": "(proto_bytes)",
    "render_svg_overlap": "(*vectors, palette=None)",
    "hash64_from_string": "(s)",
    "hash64_from_bytes": "(raw)",
    "curr_time_as_seed": "()",
    "morvenal_studio_seed": "()",
    "global_env": "()",
    "enum_label": "(enum_full_name, value_number)",
    "enum_labels": "(enum_full_name)",
}


@pytest.mark.parametrize("cls", _classes(), ids=lambda c: c.__name__)
def test_class_signature_is_docstring_first_line(cls):
    expected = CLASS_SIGNATURES[cls.__name__]
    if expected is None:  # no constructor: no signature line, cannot be called
        assert cls.__text_signature__ is None
        with pytest.raises(TypeError):
            cls()
        return
    assert f"{cls.__name__}{inspect.signature(cls)}" == expected


@pytest.mark.parametrize("fn", _functions(), ids=lambda f: f.__name__)
def test_function_signature_is_docstring_first_line(fn):
    assert str(inspect.signature(fn)) == FUNCTION_SIGNATURES[fn.__name__]


@pytest.mark.parametrize(
    "cls,meth",
    [(c, m) for c in _classes() for m, v in vars(c).items() if callable(v) and not m.startswith("__")],
    ids=lambda x: getattr(x, "__name__", x),
)
def test_method_signatures(cls, meth):
    descriptor = vars(cls)[meth]
    func = getattr(cls, meth)
    sig = func.__text_signature__
    assert sig is not None, f"{cls.__name__}.{meth} has no signature line"
    params = inspect.signature(func)
    if isinstance(descriptor, staticmethod) or inspect.isbuiltin(func) and func.__self__ is None:
        assert str(params) == sig
    else:
        assert sig.startswith("($self")
        assert list(params.parameters)[0] == "self"
