"""The generated schema modules: full names, packed lists and the label options of enum values."""

import importlib


def _modules():
    return [
        importlib.import_module(name)
        for name in (
            "morvenal_py.api.v1.hv_pb2",
            "morvenal_py.api.v1.memory_enums_pb2",
            "morvenal_py.nlp.nlp_pb2",
        )
    ]


def _all_enums(file_desc):
    def walk(msg):
        yield from msg.enum_types
        for nested in msg.nested_types:
            yield from walk(nested)

    yield from file_desc.enum_types_by_name.values()
    for msg in file_desc.message_types_by_name.values():
        yield from walk(msg)


def test_message_full_names():
    hv, _, nlp = _modules()
    assert hv.HyperBinaryProto.DartPayload.DESCRIPTOR.full_name == "morvenal.api.v1.HyperBinaryProto.DartPayload"
    assert hv.LearnerPoolProto.DESCRIPTOR.full_name == "morvenal.api.v1.LearnerPoolProto"
    assert hv.Chunk.DESCRIPTOR.fields_by_name["extra"].message_type.full_name == "google.protobuf.Any"
    assert nlp.FeatsProto.DESCRIPTOR.full_name == "morvenal.nlp.FeatsProto"
    assert len(nlp.FeatsProto.DESCRIPTOR.fields) == 38


def test_label_options_cover_the_labelled_values():
    from morvenal_py.api import label_pb2

    rows = {}
    for module in _modules():
        for enum in _all_enums(module.DESCRIPTOR):
            labels = [
                (v.number, v.GetOptions().Extensions[label_pb2.label])
                for v in enum.values
                if v.GetOptions().HasExtension(label_pb2.label)
            ]
            if labels:
                rows[enum.full_name] = labels
    assert len(rows) == 44
    assert sum(len(v) for v in rows.values()) == 440
    assert dict(rows["morvenal.api.v1.Prewired.E"])[6].encode() == b"\xe2\xac\x85\xef\xb8\x8f"
    assert dict(rows["morvenal.nlp.DependencyLabel.E"])[245] == "iboj:agent"
    assert rows["morvenal.nlp.Typo.E"] == [(2, "Yes")]


def test_canonical_bytes_of_small_messages():
    hv, _, nlp = _modules()
    assert hv.Pod(prewired=6, seed=1).SerializeToString() == bytes.fromhex("1006190100000000000000")
    assert nlp.FeatsProto(text="abc").SerializeToString() == bytes.fromhex("1a03616263")
