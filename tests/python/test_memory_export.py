"""export: a raw copy of an in-memory store into an embedded store."""

import time

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.api.v1 import hv_pb2

from memory_stores import chunk_at

HvError = morvenal_py.HvError


def cells(store, prefixes=(b"8", b"I", b"r")):
    with store.new_view() as view:
        return [cell for p in prefixes for cell in view.scan_prefix(p)]


@pytest.fixture
def dest(tmp_path):
    return memory.Embedded(1, str(tmp_path / "db"))


def test_an_empty_source_copies_nothing(dest):
    assert memory.export(memory.InMemory(), dest) == 0
    assert cells(dest) == [(b"IN" + bytes.fromhex("68F0D521B0767153") * 2, cells(dest)[0][1])]


def test_a_put_chunk_is_found_in_the_destination(dest):
    source = memory.InMemory()
    source.put(chunk_at("fruits", "apple", "red", hv_pb2.Domain(name="x")))
    assert memory.export(source, dest) == 1 + hv.cardinality(1)
    got = dest.get("fruits", "apple")
    assert got.note == "red" and got.extra_message() == hv_pb2.Domain(name="x")
    assert hv.equal(got.code, source.get("fruits", "apple").code)
    assert dest.names("fruits") == []  # the registry is the destination's own
    assert cells(dest, (b"8i", b"8m")) == cells(source, (b"8i", b"8m"))


def test_expirations_are_dropped_and_expired_cells_skipped(dest):
    source = memory.InMemory()
    soon = int((time.time() + 1.0) * 1e6)
    with source.new_mutable_view() as view:
        view.set(b"raw/soon", b"v", soon)
        view.set(b"raw/gone", b"v", int((time.time() - 10) * 1e6))
    assert memory.export(source, dest) == 1
    time.sleep(max(0.0, soon / 1e6 - time.time()) + 0.05)
    with dest.new_view() as view:
        assert view.get(b"raw/soon") == b"v"
        assert view.get(b"raw/gone") is None


def test_exporting_twice_gives_the_same_cells(dest):
    source = memory.InMemory()
    source.put(chunk_at("d", "a"))
    with dest.new_mutable_view() as view:
        view.set(b"raw/other", b"stays")
    first = memory.export(source, dest)
    after_first = cells(dest)
    assert memory.export(source, dest) == first
    assert cells(dest) == after_first
    assert dest.new_view().get(b"raw/other") == b"stays"


def test_stores_of_different_models_are_refused_before_writing(tmp_path):
    source = memory.InMemory(2)
    source.put(chunk_at("d", "a", model=2))
    dest = memory.Embedded(1, str(tmp_path / "db"))
    with pytest.raises(ValueError, match="model"):
        memory.export(source, dest)
    assert dest.item_count() == 0 and cells(dest, (b"A",)) == []


def test_a_failing_export_writes_nothing(dest):
    source = memory.InMemory()
    source.put(chunk_at("d", "a"))
    with source.new_mutable_view() as view:
        view.set(b"IN" + bytes.fromhex("68F0D521B0767153") * 2, b"not the options")  # staged write refused
    with pytest.raises(HvError):
        memory.export(source, dest)
    assert dest.item_count() == 0 and cells(dest, (b"8",)) == []


@pytest.mark.parametrize(
    "args,param",
    [((5, None), "source"), (("x", None), "source"), ((memory.InMemory(), memory.InMemory()), "dest")],
)
def test_argument_types(args, param):
    with pytest.raises(TypeError, match=param):
        memory.export(*args)


def test_the_source_lock_is_respected(dest):
    source = memory.InMemory()
    view = source.new_mutable_view()
    with pytest.raises(HvError) as info:
        memory.export(source, dest)
    assert info.value.reason == "FailedPrecondition"
    view.discard()
    assert memory.export(source=source, dest=dest) == 0
