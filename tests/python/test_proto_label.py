import sys

import pytest

import morvenal_py
from morvenal_py import proto_label


def _schema_enums():
    """Every enum of the generated schema modules, with its labels read by the protobuf runtime."""
    import morvenal_py.api.label_pb2 as label_pb2
    import morvenal_py.api.v1.hv_pb2 as hv_pb2
    import morvenal_py.api.v1.memory_enums_pb2 as memory_enums_pb2
    import morvenal_py.nlp.nlp_pb2 as nlp_pb2

    def walk(container):
        for e in container.enum_types_by_name.values():
            yield e
        for m in container.message_types_by_name.values():
            yield from walk_message(m)

    def walk_message(m):
        yield from m.enum_types
        for nested in m.nested_types:
            yield from walk_message(nested)

    out = {}
    for module in (hv_pb2, memory_enums_pb2, nlp_pb2):
        for enum in walk(module.DESCRIPTOR):
            labels = []
            for v in enum.values:
                opts = v.GetOptions()
                if opts.HasExtension(label_pb2.label):
                    labels.append((v.number, opts.Extensions[label_pb2.label]))
            out[enum.full_name] = labels
    return out


SCHEMA = _schema_enums()


def test_module_identity():
    assert proto_label.__name__ == "proto_label"
    assert morvenal_py.proto_label is sys.modules["morvenal_py.proto_label"]
    assert proto_label.__all__ == ["enum_label", "enum_labels"]


@pytest.mark.parametrize("full_name", sorted(SCHEMA))
def test_labels_match_the_protobuf_runtime(full_name):
    expected = sorted(SCHEMA[full_name], key=lambda t: t[0])
    got = proto_label.enum_labels(full_name)
    if not expected:
        assert got in (None, [])
        return
    assert sorted(got, key=lambda t: t[0]) == expected
    outer = full_name.split(".")[-2] if full_name.endswith(".E") else full_name.split(".")[-1]
    for number, label in expected:
        assert proto_label.enum_label(full_name, number) == (outer, label)


@pytest.mark.parametrize(
    "args,expected",
    [
        (("morvenal.api.v1.Prewired.E", 15), None),
        (("morvenal.api.v1.Prewired.E", 0), None),
        (("morvenal.api.v1.Prewired.E", -1), None),
        (("Prewired", 1), None),
        (("morvenal.api.v1.Prewired", 1), None),
        (("not.an.Enum", 1), None),
    ],
)
def test_enum_label_unknowns_are_none(args, expected):
    assert proto_label.enum_label(*args) is expected


def test_enum_label_prewired_outer_name():
    outer, label = proto_label.enum_label("morvenal.api.v1.Prewired.E", 6)
    assert outer == "Prewired" and label


def test_enum_labels_unknown_is_none_and_copies_are_fresh():
    assert proto_label.enum_labels("nope") is None
    first = proto_label.enum_labels("morvenal.api.v1.Prewired.E")
    first.clear()
    assert proto_label.enum_labels("morvenal.api.v1.Prewired.E")


@pytest.mark.parametrize(
    "call,exc,text",
    [
        (lambda: proto_label.enum_label("morvenal.api.v1.Prewired.E", "1"), TypeError, "value_number"),
        (lambda: proto_label.enum_label(5, 1), TypeError, "enum_full_name"),
        (lambda: proto_label.enum_label("x", 2**31), OverflowError, "value_number"),
        (lambda: proto_label.enum_labels(), TypeError, "enum_full_name"),
    ],
)
def test_argument_errors_name_the_parameter(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


def test_keywords():
    assert proto_label.enum_label(value_number=6, enum_full_name="morvenal.api.v1.Prewired.E")[0] == "Prewired"
