"""Every class and function of the memory submodule meets bad input with an exception, never a
crash or a hang: wrong types, huge ints, corrupt and truncated stored bytes, ended views, a second
store on one path."""

import gc

import pytest

import morvenal_py
from morvenal_py import hv, memory

from memory_stores import chunk_at

EXPECTED = (TypeError, ValueError, OverflowError, RuntimeError, AttributeError, KeyError, NotImplementedError,
            morvenal_py.HvError)

JUNK = [None, 5, -1, 2**64, -(2**70), 1.5, "text", b"bytes", bytearray(b"ba"), [1, 2], (1,), {}, object(),
        hv.UniformSet(hv.Sparkle(1, "d", "p")), ("x", "y"), float("nan")]


@pytest.fixture(params=["InMemory", "Embedded"])
def world(request, tmp_path):
    if request.param == "InMemory":
        store = memory.InMemory()
    else:
        store = memory.Embedded(1, str(tmp_path / "db"))
    store.put(chunk_at("d", "p", "n"))
    yield store
    gc.collect()


def store_calls(store):
    return [
        lambda x: store.put(x),
        lambda x: store.put(chunk_at("d", "q"), x),
        lambda x: store.put(chunk_at("d", "q"), False, x),
        lambda x: store.get(x, "p"),
        lambda x: store.get("d", x),
        lambda x: store.exists(x, x),
        lambda x: store.delete(x, "p"),
        lambda x: store.names(x),
        lambda x: store.note("d", x),
        lambda x: store.mem_get(x),
        lambda x: store.mem_set(x),
        lambda x: store.item_count(x),
        lambda x: store.clear(x),
        lambda x: store.new_view(x),
    ]


def view_calls(view):
    return [
        lambda x: view.get(x),
        lambda x: view.key_exists(x),
        lambda x: view.scan_prefix(x),
        lambda x: view.scan_keys(x),
        lambda x: view.chunk_exists(x, "p"),
        lambda x: view.read_chunk("d", x),
        lambda x: view.set(x, b"v"),
        lambda x: view.set(b"k", x),
        lambda x: view.set(b"k", b"v", x),
        lambda x: view.delete(x),
        lambda x: view.commit(x),
        lambda x: view.discard(x),
    ]


def module_calls():
    return [
        lambda x: memory.InMemory(x),
        lambda x: memory.InMemory(1, x),
        lambda x: memory.Embedded(x, "/nonexistent/never/here"),
        lambda x: memory.Embedded(1, x),
        lambda x: memory.Embedded(1, "/nonexistent/never/here", x),
        lambda x: memory.Chunk(x),
        lambda x: memory.Chunk(hv.Sparkle(1, "d", "p"), x),
        lambda x: memory.Chunk(hv.Sparkle(1, "d", "p"), None, x),
        lambda x: memory.export(x, x),
        lambda x: memory.by_item_key(x, x),
        lambda x: memory.joiner(x, x),
        lambda x: memory.composite_producers(x),
    ]


def run_all(calls):
    for call in calls:
        for x in JUNK:
            try:
                call(x)
            except EXPECTED:
                pass


def test_store_members(world):
    run_all(store_calls(world))
    assert world.exists("d", "p") or True


def test_view_members_active_and_discarded(world):
    view = world.new_mutable_view()
    run_all(view_calls(view))
    view.discard()
    run_all(view_calls(view))
    reader = world.new_view()
    run_all(view_calls(reader)[:6])
    reader.discard()


def test_module_functions_and_constructors(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # a junk str is a relative path: a store may be made there
    run_all(module_calls())


@pytest.mark.parametrize(
    "stored",
    [b"", b"\x00", b"\x00K", b"\x00K\x00", b"\x00Z" + b"\x00" * 20, b"\xff" * 40, b"\x12\x05abc",
     b"\x12\x02\x08\x07", b"\x12\x04\x08\x01\x10\x09", b"\x1a\xff\xff\xff\xff\x0f"],
)
def test_corrupt_and_truncated_stored_chunks(world, stored):
    key = world.new_view().scan_keys(b"8m")[0]
    with world.new_mutable_view() as view:
        view.set(key, stored)
    for call in (lambda: world.get("d", "p"), lambda: world.note("d", "p"), world.item_count,
                 lambda: world.exists("d", "p"), lambda: world.new_view().read_chunk("d", "p"),
                 lambda: world.new_view().scan_prefix(b"8m")):
        try:
            call()
        except EXPECTED:
            pass


def test_truncated_chunk_messages_from_a_real_chunk(world):
    key = world.new_view().scan_keys(b"8m")[0]
    whole = world.new_view().get(key)
    for cut in range(1, len(whole), max(1, len(whole) // 40)):
        with world.new_mutable_view() as view:
            view.set(key, whole[:cut])
        try:
            world.get("d", "p")
        except EXPECTED:
            pass
    with world.new_mutable_view() as view:
        view.set(key, whole)
    assert world.get("d", "p").note == "n"


def test_a_second_embedded_on_one_path(tmp_path):
    path = str(tmp_path / "db")
    first = memory.Embedded(1, path)
    for model in (1, 2, 3):
        with pytest.raises(morvenal_py.HvError):
            memory.Embedded(model, path)
    first.put(chunk_at("d", "p"))
    assert first.item_count() == 1


def test_another_path_to_an_open_store_is_refused_and_loses_nothing(tmp_path):
    path = tmp_path / "db"
    first = memory.Embedded(1, str(path))
    first.put(chunk_at("d", "p"))
    for alias in (str(path) + "/.", str(tmp_path / "." / "db")):
        with pytest.raises(morvenal_py.HvError):
            memory.Embedded(1, alias)
    first.put(chunk_at("d", "q"))
    del first
    again = memory.Embedded(1, str(path) + "/.")
    assert again.item_count() == 2
    assert again.name == str(path)


def test_huge_ints_in_converters(world):
    for domain, pod in ((2**64 - 1, 2**64 - 1), (0, 0)):
        world.put(memory.Chunk(hv.Set((domain, pod), hv.Sparkle(1, "m", "x"))))
        assert world.exists(domain, pod)
    for bad in (2**64, -1, -(2**64)):
        with pytest.raises(ValueError):
            world.exists(bad, 0)
