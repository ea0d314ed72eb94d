"""The Chunk class: construction, identity, attributes, text forms, and the protobuf Any bridge."""

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.api.v1 import hv_pb2
from google.protobuf import any_pb2
from google.protobuf.message import DecodeError

from memory_stores import chunk_at, code_at

HvError = morvenal_py.HvError


def stored_at_d_p(edit, **chunk_fields):
    """An in-memory store holding one chunk at (d, p) whose stored message `edit` has changed."""
    store = memory.InMemory()
    store.put(chunk_at("d", "p", **chunk_fields))
    key = store.new_view().scan_keys(b"8m")[0]
    stored = hv_pb2.Chunk.FromString(store.new_view().get(key))
    edit(stored)
    with store.new_mutable_view() as view:
        view.set(key, stored.SerializeToString())
    return store


def test_chunk_of_a_code_alone():
    code = code_at("d", "p")
    c = memory.Chunk(code)
    assert c.code is code
    assert (c.note, c.extra, c.payload, c.extra_message(), c.payload_message()) == ("", None, None, None, None)


def test_identity_is_built_anew_on_every_read():
    c = memory.Chunk(code_at("d", "p", 2))
    a, b = c.id, c.id
    assert isinstance(a, hv.Sparkle) and a is not b
    assert hv.equal(a, b) and hv.equal(a, hv.Sparkle(2, "d", "p"))


def test_raw_sparse_segmented_is_accepted_with_its_own_domain_and_pod():
    code = hv.Knot(("rd", "rp"), hv.Sparkle(1, "a", "b")).core()  # a raw vector that keeps its seed
    assert isinstance(code, hv.SparseSegmented)
    c = memory.Chunk(code)
    assert hv.equal(c.id, hv.Sparkle(1, "rd", "rp"))
    with pytest.raises(ValueError, match="SparseSegmented has no domain/pod"):
        memory.InMemory().put(c)


def test_extra_packed_here_and_by_the_core_unpack_alike():
    message = hv_pb2.Domain(name="fruits", prefix=2)
    c = memory.Chunk(code_at("d", "p"), extra=message)
    assert c.extra == message.SerializeToString()
    assert c.extra_message() == message
    # The type URL written here is the standard one: the protobuf runtime unpacks it too.
    store = memory.InMemory()
    store.put(c)
    key = store.new_view().scan_keys(b"8m")[0]
    stored = hv_pb2.Chunk.FromString(store.new_view().get(key))
    assert stored.extra.type_url == "type.googleapis.com/morvenal.api.v1.Domain"
    assert any_pb2.Any(type_url=stored.extra.type_url, value=stored.extra.value).Unpack(hv_pb2.Domain())
    # A core-packed Any ("/" and the full name) and a URL without "/" resolve by name.
    for url in ("/morvenal.api.v1.Domain", "morvenal.api.v1.Domain"):
        stored.extra.type_url = url
        with store.new_mutable_view() as view:
            view.set(key, stored.SerializeToString())
        assert store.get("d", "p").extra_message() == message


def test_payload_is_read_but_never_stored():
    def add_payload(stored):
        stored.payload.type_url = "/morvenal.api.v1.Pod"
        stored.payload.value = hv_pb2.Pod(word="w").SerializeToString()

    store = stored_at_d_p(add_payload)
    read = store.get("d", "p")
    assert read.payload == hv_pb2.Pod(word="w").SerializeToString()
    assert read.payload_message() == hv_pb2.Pod(word="w")
    store.put(read)
    assert store.get("d", "p").payload is None


def test_empty_messages_give_empty_bytes():
    c = memory.Chunk(code_at("d", "p"), extra=hv_pb2.Pod())
    assert c.extra == b""
    assert str(c).endswith(", extra=0 bytes)")
    assert c.extra_message() == hv_pb2.Pod()


def set_extra(url, value):
    def edit(stored):
        stored.extra.type_url = url
        stored.extra.value = value

    return edit


@pytest.mark.parametrize(
    "url,value,error",
    [
        ("type.googleapis.com/no.such.Message", b"\x08\x01", KeyError),  # unknown to the symbol database
        ("", b"\x08\x01", KeyError),
        ("/morvenal.api.v1.Domain", b"\xff\xff", DecodeError),  # bytes that do not parse
    ],
)
def test_runtime_errors_of_unpacking_pass_unchanged(url, value, error):
    store = stored_at_d_p(set_extra(url, value))
    with pytest.raises(error):
        store.get("d", "p").extra_message()


def test_chunk_messages_without_a_code():
    store = stored_at_d_p(lambda stored: stored.ClearField("code"))
    with store.new_view() as reader:
        with pytest.raises(HvError) as info:
            reader.read_chunk("d", "p")
    assert (info.value.reason, info.value.message) == ("FailedPrecondition", "chunk missing code")


# ---- constructor failures ------------------------------------------------------------------------


class NoSerialize:
    DESCRIPTOR = None


class Failing:
    def SerializeToString(self):
        raise ZeroDivisionError("boom")


class TextSerialize:
    def SerializeToString(self):
        return "text"


class BadName:
    class DESCRIPTOR:
        full_name = 5

    def SerializeToString(self):
        return b""


class ListSerialize:
    class DESCRIPTOR:
        full_name = "pkg.Name"

    def SerializeToString(self):
        return [1, 2, 3]


@pytest.mark.parametrize(
    "kwargs,error",
    [
        ({}, TypeError),
        ({"code": hv.Sparkle(1, "d", "p"), "other": 1}, TypeError),
        ({"code": hv.Sparkle(1, "d", "p"), "note": b"bytes"}, TypeError),
        ({"code": 5}, ValueError),
        ({"code": hv.UniformSet(hv.Sparkle(1, "d", "p"))}, ValueError),
        ({"code": hv.Sparkle(1, "d", "p"), "extra": 5}, AttributeError),
        ({"code": 5, "extra": 5}, ValueError),  # the code is converted first
        ({"code": hv.Sparkle(1, "d", "p"), "extra": NoSerialize()}, AttributeError),
        ({"code": hv.Sparkle(1, "d", "p"), "extra": Failing()}, ZeroDivisionError),
        ({"code": hv.Sparkle(1, "d", "p"), "extra": TextSerialize()}, TypeError),
        ({"code": hv.Sparkle(1, "d", "p"), "extra": BadName()}, TypeError),
    ],
)
def test_constructor_failures(kwargs, error):
    with pytest.raises(error):
        memory.Chunk(**kwargs)


def test_note_type_error_names_the_parameter():
    with pytest.raises(TypeError, match="note"):
        memory.Chunk(hv.Sparkle(1, "d", "p"), b"x")


def test_value_error_text_for_a_bad_code():
    with pytest.raises(ValueError, match="^expected a HyperBinary type$"):
        memory.Chunk("not a vector")


def test_serialised_data_as_a_sequence_of_ints_is_accepted():
    c = memory.Chunk(hv.Sparkle(1, "d", "p"), extra=ListSerialize())
    assert c.extra == b"\x01\x02\x03"


# ---- text forms --------------------------------------------------------------------------------


def test_str_and_repr_byte_for_byte():
    code = hv.Sparkle(1, "d", "p")
    c = memory.Chunk(code, 'say "hi"', hv_pb2.Domain(name="xyz"))
    extra_len = len(hv_pb2.Domain(name="xyz").SerializeToString())
    assert str(c) == f'Chunk(code={code}, note="say \\"hi\\"", extra={extra_len} bytes)'
    assert repr(c) == f'Chunk(\n  code={code!r},\n  note="say \\"hi\\"",\n  extra={extra_len} bytes\n)'
    assert str(memory.Chunk(code)) == f'Chunk(code={code}, note="", extra=None)'


@pytest.mark.parametrize(
    "note,shown",
    [
        ('"', '\\"'),
        ("\\", "\\\\"),
        ("\0", "\\0"),
        ("\t\n\r", "\\t\\n\\r"),
        ("it's", "it's"),  # the single quote stays
        ("caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"),
        ("\u00a0", "\u00a0"),  # no-break space: printable
        ("\u200b", "\\u{200b}"),  # zero-width space: a format character
        ("\ufeff", "\\u{feff}"),
        ("e\u0301", "e\u0301"),  # a combining accent prints
        ("\ue000", "\\u{e000}"),  # private use
        ("\U000e0080", "\\u{e0080}"),  # unassigned
        ("\x07\x7f", "\\u{7}\\u{7f}"),
    ],
)
def test_note_escapes(note, shown):
    c = memory.Chunk(hv.Sparkle(1, "d", "p"), note)
    assert str(c).split(", note=")[1].split(", extra=")[0] == f'"{shown}"'
    assert f'  note="{shown}",\n' in repr(c)


def test_errors_of_the_codes_text_forms_pass_unchanged():
    learner = hv.Learner(1, ("d", "p"))
    c = memory.Chunk(learner)
    assert str(c).startswith("Chunk(code=")
