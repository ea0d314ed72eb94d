"""The method family that every hypervector class carries, run on each kind."""

import re
import weakref

import pytest
import yaml

from morvenal_py import hv
from morvenal_py.api.v1 import hv_pb2

NOT_HB = "expected a HyperBinary type"
FAMILY = [
    "model", "width", "cardinality", "stable_hash", "core", "power", "compact", "equal_lazy",
    "equal", "exponent", "seed128", "proto_bytes", "render_svg", "to_yaml", "string",
]
COMPOSITE_POWER0 = "{} has no identity-vector concept: Power(0) unsupported"


def _raw(model=1, base=0):
    card = hv.cardinality(model) if hasattr(hv, "cardinality") else 1 << (2 * model + 6)
    return hv.SparseSegmented.from_offsets(model, [(i * 7 + base) % card for i in range(card)])


# One fresh object per kind (model 1), built from nothing else than its own constructors.
def _a():
    return hv.Sparkle(1, "dom", "a")


def _b():
    return hv.Sparkle(1, "dom", "b")


SEED = ("seed", "pod")
SAMPLES = {
    "SparseSegmented": lambda: _raw(),
    "Sparkle": lambda: hv.Sparkle(1, "dom", "word"),
    "Knot": lambda: hv.Knot(SEED, _a(), _b()),
    "Parcel": lambda: hv.Parcel(SEED, _a(), _b(), weights=[1, 3]),
    "Set": lambda: hv.Set(SEED, _a(), _b(), _raw()),
    "Sequence": lambda: hv.Sequence(SEED, _a(), _b(), start=-2),
    "Octopus": lambda: hv.Octopus(SEED, ["k1", 0], _a(), _b()),
    "Dart": lambda: hv.Dart(SEED, _a(), hv.Knot(SEED, _a(), _b())),
    "Cyclone": lambda: hv.Cyclone(1, ("dom", "pod"), 16),
}
COMPOSITES = {"Knot", "Parcel", "Set", "Sequence", "Octopus", "Dart", "Cyclone"}


def _sample_ids():
    return sorted(SAMPLES)


@pytest.fixture(params=_sample_ids())
def kind(request):
    return request.param


def test_every_class_carries_one_shared_table():
    for name in SAMPLES:
        cls = getattr(hv, name)
        for method in FAMILY:
            assert method in vars(cls), (name, method)
    # The same table entries serve every class: the descriptors wrap one C function per method.
    docs = {name: getattr(hv, name).power.__doc__ for name in SAMPLES}
    assert len(set(docs.values())) == 1


def test_str_is_string_and_repr_is_yaml(kind):
    obj = SAMPLES[kind]()
    assert str(obj) == obj.string()
    assert repr(obj) == obj.to_yaml()


def test_yaml_parses_to_the_message(kind):
    for obj in [SAMPLES[kind](), SAMPLES[kind]().power(-3)]:
        doc = yaml.safe_load(obj.to_yaml())
        msg = hv_pb2.HyperBinaryProto.FromString(obj.proto_bytes())
        assert doc["hint"] == hv_pb2.HyperBinaryProto.Hint.Name(msg.hint)
        assert doc["model"] == hv_pb2.Model.Name(msg.model)
        assert doc.get("exponent", 1) == (msg.exponent if msg.HasField("exponent") else 1)
        if msg.domain.name:
            assert doc["domain"]["name"] == msg.domain.name


@pytest.mark.parametrize("word", ["yes", "123", "null", "~", "1.5", "TRUE", "", "a: b", "- x", "🫧 \"q\"", "#c"])
def test_yaml_of_tricky_names_reads_back_as_text(word):
    s = hv.Sparkle(1, word or 0, word or 5)
    for obj in [s, hv.Set((word, word), s)]:
        doc = yaml.safe_load(repr(obj))
        if word:
            assert doc["domain"]["name"] == word and doc["pod"]["word"] == word


def test_render_svg(kind):
    svg = SAMPLES[kind]().render_svg()
    assert svg.startswith("<svg") and svg.rstrip().endswith("</svg>")


@pytest.mark.parametrize(
    "model,width,card",
    [(1, 65536, 256), (2, 1 << 20, 1024), (3, 1 << 24, 4096), (4, 1 << 28, 16384), (5, 4294967296, 65536)],
)
def test_model_parameters_read_metadata_only(model, width, card):
    s = hv.Sparkle(model, "d", "p")
    objs = [s, hv.Cyclone(model, ("d", "p"), 2), hv.SparseSegmented.identity(model), hv.Knot(SEED, s), hv.Set(SEED, s)]
    for obj in objs:
        assert (obj.model(), obj.width(), obj.cardinality()) == (model, width, card)


def test_equal_and_equal_lazy_with_itself(kind):
    obj = SAMPLES[kind]()
    assert obj.equal(obj) and obj.equal_lazy(obj)
    assert obj.equal(other=obj)


def test_equal_with_own_core(kind):
    obj = SAMPLES[kind]()
    assert obj.equal(obj.core())
    assert obj.core().equal(obj)


@pytest.mark.parametrize("other", ["text", 3, None, hv.Seed128("a", "b"), hv.UniformSet(hv.Sparkle(1, "d", "u"))])
@pytest.mark.parametrize("method", ["equal", "equal_lazy"])
def test_equal_refuses_non_hypervectors(kind, method, other):
    with pytest.raises(ValueError, match=f"^{NOT_HB}$"):
        getattr(SAMPLES[kind](), method)(other)


def test_equal_lazy_does_not_compose_across_kinds():
    s = hv.Sparkle(1, "d", "p")
    raw = hv.Sparkle(1, "d", "p").core()  # a twin composes its own core only
    assert not s.equal_lazy(raw)
    assert s.equal(raw)  # composes s
    assert s.equal_lazy(raw)


def test_composition_stays_in_the_shared_core():
    # A composition forced through one call serves later calls; compact keeps the known hash.
    for obj in [hv.Sparkle(1, "d", "q"), hv.Cyclone(1, ("d", "q"), 8)]:
        raw = type(obj)(*_ctor_args(obj)).core()
        assert not obj.equal_lazy(raw)
        h = obj.stable_hash()
        assert obj.equal_lazy(raw)
        assert obj.compact() is None
        assert obj.equal_lazy(raw) and obj.stable_hash() == h
        assert obj.core().offsets() == raw.offsets()


def _ctor_args(obj):
    if isinstance(obj, hv.Sparkle):
        return (obj.model(), obj.domain(), obj.pod())
    return (obj.model(), obj.seed128(), obj.period())


@pytest.mark.parametrize("steps,exponent", [([], 1), ([3], 3), ([3, -2], -6), ([-1], -1), ([1 << 31, 2], 0)])
def test_power_multiplies_the_exponent(steps, exponent):
    obj = hv.Sparkle(1, "d", "p")
    for p in steps:
        obj = obj.power(p)
    assert type(obj) is hv.Sparkle
    if exponent == 0:  # the product wrapped to 0: the identity Sparkle of the same name
        assert obj.core().is_identity() and obj.exponent() == 1
        assert obj.seed128().high() == hv.Domain("d").id()
    else:
        assert obj.exponent() == exponent


def test_power_keeps_the_class(kind):
    obj = SAMPLES[kind]()
    powered = obj.power(p=3)
    assert type(powered) is type(obj)
    assert powered.exponent() == 3
    assert powered.equal(hv.SparseSegmented.from_offsets(1, [(3 * o) % 256 for o in obj.core().offsets()]))
    assert obj.exponent() == 1


# 0, and non-zero exponents whose product with 1 wraps to 0.
@pytest.mark.parametrize("p", [0, 1 << 32, -(1 << 63), 5 << 32])
def test_power_zero(kind, p):
    obj = SAMPLES[kind]()
    if kind in COMPOSITES:
        with pytest.raises(ValueError, match=f"^{re.escape(COMPOSITE_POWER0.format(kind))}$"):
            obj.power(p)
        return
    zero = obj.power(p)
    assert type(zero) is type(obj)
    assert zero.core().is_identity() and zero.exponent() == 1
    assert zero.seed128().high() == obj.seed128().high()


@pytest.mark.parametrize("bad,error", [(1.5, TypeError), ("2", TypeError), (None, TypeError), (1 << 63, OverflowError)])
def test_power_argument_parsing(kind, bad, error):
    with pytest.raises(error, match="'p'"):
        SAMPLES[kind]().power(bad)


def test_seed128_and_core_are_new_objects(kind):
    obj = SAMPLES[kind]()
    assert obj.seed128() is not obj.seed128()
    assert obj.core() is not obj.core()
    assert type(obj.core()) is hv.SparseSegmented
    assert obj.core().exponent() == obj.exponent()


def test_core_carries_the_name():
    s = hv.Sparkle(1, "dom", "word")
    seed = s.core().seed128()
    assert (seed.high(), seed.low()) == (hv.Domain("dom").id(), hv.Pod("word").seed())


def test_proto_bytes_reserialised_identically_by_the_protobuf_runtime(kind):
    for obj in [SAMPLES[kind](), SAMPLES[kind]().power(-3)]:
        data = obj.proto_bytes()
        msg = hv_pb2.HyperBinaryProto.FromString(data)
        assert msg.SerializeToString() == data
        assert msg.model == obj.model()
        if kind != "SparseSegmented":  # a raw vector's wire form carries no exponent
            assert (msg.exponent if msg.HasField("exponent") else 1) == obj.exponent()


@pytest.mark.parametrize(
    "obj,hint",
    [
        (lambda: _raw(), hv_pb2.HyperBinaryProto.SPARSE_SEGMENTED),
        (lambda: hv.SparseSegmented.identity(2), hv_pb2.HyperBinaryProto.SPARSE_SEGMENTED),
        (lambda: hv.Sparkle(1, "d", "p"), hv_pb2.HyperBinaryProto.SPARKLE),
        (lambda: hv.Sparkle.identity(1), hv_pb2.HyperBinaryProto.SPARSE_SEGMENTED),
        (lambda: hv.Cyclone(3, ("d", 7), 64), hv_pb2.HyperBinaryProto.CYCLONE),
    ],
)
def test_proto_content(obj, hint):
    obj = obj()
    msg = hv_pb2.HyperBinaryProto.FromString(obj.proto_bytes())
    assert msg.hint == hint
    if hint == hv_pb2.HyperBinaryProto.SPARSE_SEGMENTED:
        assert msg.stable_hash == obj.stable_hash()
        raw = obj.core()
        assert len(msg.offsets) == (0 if raw.is_identity() else raw.cardinality() * (2 * raw.model() + 6) // 8)
    else:
        assert not msg.offsets and msg.stable_hash == 0
        assert msg.domain.name == obj.domain().name()
    if isinstance(obj, hv.Cyclone):
        assert msg.cyclone.period == obj.period()


def test_from_proto_bytes_reads_back(kind):
    if not hasattr(hv, "from_proto_bytes"):
        pytest.skip("from_proto_bytes not available")
    obj = SAMPLES[kind]()
    back = hv.from_proto_bytes(obj.proto_bytes())
    assert type(back) is type(obj) and back.equal(obj) and back.string() == obj.string()


# (build the container from an inner vector, get the copy of the inner vector back out)
COPY_PATHS = {
    "Set.member": (lambda v: hv.Set(SEED, v, _a()), lambda c: c.member(0)),
    "Sequence.member": (lambda v: hv.Sequence(SEED, _a(), v), lambda c: c.member(1)),
    "Octopus.value_by_key": (lambda v: hv.Octopus(SEED, ["k"], v), lambda c: c.value_by_key("k")),
    "Dart.tail": (lambda v: hv.Dart(SEED, v, _a()), lambda c: c.tail()),
    "Dart.head": (lambda v: hv.Dart(SEED, _a(), v), lambda c: c.head()),
    "UniformSet.members": (lambda v: hv.UniformSet(_a(), v), lambda c: c.members()[1]),
    "WeightedSet.members": (lambda v: hv.WeightedSet([1], v), lambda c: c.members()[0]),
}
INNER = {
    "Sparkle": lambda: hv.Sparkle(1, "inner", "v"),
    "Knot": lambda: hv.Knot(("k", 1), hv.Sparkle(1, "inner", "v"), hv.Sparkle(1, "inner", "w")),
    "Set": lambda: hv.Set(("s", 2), hv.Sparkle(1, "inner", "v"), hv.Sparkle(1, "inner", "w")),
}


@pytest.mark.parametrize("inner", sorted(INNER))
@pytest.mark.parametrize("path", sorted(COPY_PATHS))
def test_copies_share_the_composed_core(path, inner):
    build, get = COPY_PATHS[path]
    original = INNER[inner]()
    container = build(original)
    raw = INNER[inner]().core()  # a twin, composed on its own
    copy = get(container)
    assert type(copy) is type(original) and copy is not original
    assert not copy.equal_lazy(raw) and not original.equal_lazy(raw)
    original.stable_hash()  # composing the original composes the copy
    assert copy.equal_lazy(raw)
    later = get(container)  # and every copy taken later
    assert later.equal_lazy(raw)


def test_composing_through_a_copy_serves_the_original():
    original = INNER["Knot"]()
    container = hv.Set(SEED, original)
    raw = INNER["Knot"]().core()
    container.member(0).core()
    assert original.equal_lazy(raw)


def test_reset_to_the_same_start_shares_the_core():
    seq = hv.Sequence(SEED, _a(), _b(), start=3)
    raw = hv.Sequence(SEED, _a(), _b(), start=3).core()
    same = seq.reset(3)
    same.stable_hash()
    assert seq.equal_lazy(raw)


def test_instances_have_no_dict_no_weakref_and_no_value_comparison(kind):
    obj = SAMPLES[kind]()
    with pytest.raises(AttributeError):
        obj.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)
    assert obj != SAMPLES[kind]() and hash(obj) == object.__hash__(obj)


# Members that answer from the metadata, the member lists or the wire form without composing.
NOT_COMPOSING = ["model", "width", "cardinality", "exponent", "seed128", "proto_bytes", "to_yaml", "string"]
OWN_NOT_COMPOSING = {
    "Sparkle": ["domain", "pod"],
    "Knot": ["domain", "pod", "expand"],
    "Parcel": ["domain", "pod"],
    "Set": ["domain", "pod", "count", "member"],
    "Sequence": ["domain", "pod", "count", "start", "member", "reset", "append", "prepend"],
    "Octopus": ["domain", "pod", "count", "keys", "value_by_key"],
    "Dart": ["domain", "pod", "tail", "head"],
    "Cyclone": ["domain", "pod", "period"],
}
OWN_ARGS = {"member": (0,), "reset": (9,), "value_by_key": ("k1",)}


@pytest.mark.parametrize("kind", sorted(OWN_NOT_COMPOSING))
def test_metadata_readers_never_compose(kind):
    twin = SAMPLES[kind]().core()  # known hash: equal_lazy is True only once the object composed
    for method in NOT_COMPOSING + OWN_NOT_COMPOSING[kind] + ["power", "__str__", "__repr__"]:
        obj = SAMPLES[kind]()
        args = (2,) if method == "power" else OWN_ARGS.get(method, ())
        getattr(obj, method)(*args)
        assert not obj.equal_lazy(twin), method
    obj = SAMPLES[kind]()
    obj.stable_hash()
    assert obj.equal_lazy(twin)


@pytest.mark.parametrize(
    "make",
    [
        lambda: hv.Knot(SEED, _a(), _b()).power(3).expand(_a()),
        lambda: hv.Sequence(SEED, _a(), _b()).power(3).reset(4),
        lambda: hv.Dart(SEED, hv.Set(SEED, _a(), _b()), hv.Knot(SEED, _a())),
        lambda: hv.Octopus(SEED, ["k", 0], hv.Parcel(SEED, _a(), _b(), weights=[1, 3]), _b()),
        lambda: hv.Set(SEED, hv.Sequence(SEED, _a(), _b(), start=-3), _a()),
        lambda: hv.Cyclone(1, SEED, 8).power(-1),
        lambda: hv.Sparkle(1, "d", "x").power(5),
        lambda: _raw(),
    ],
    ids=["Knot.expand", "Sequence.reset", "Dart", "Octopus", "Set", "Cyclone", "Sparkle", "SparseSegmented"],
)
def test_compact_changes_no_result(make):
    obj = make()
    before = (obj.stable_hash(), obj.core().offsets(), str(obj), repr(obj), obj.proto_bytes())
    assert obj.compact() is None
    assert (obj.stable_hash(), obj.core().offsets(), str(obj), repr(obj), obj.proto_bytes()) == before


def test_expand_without_parts_shares_the_core():
    knot = hv.Knot(SEED, _a(), _b())
    raw = hv.Knot(SEED, _a(), _b()).core()
    same = knot.expand()
    knot.stable_hash()
    assert same.equal_lazy(raw)
