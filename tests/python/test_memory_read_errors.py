"""A read the embedded store cannot answer is raised, never taken for absence.

A store of a few hundred chunks is written, its tables are damaged by one flipped byte inside the
first data block of one partition's table file, and the store is opened again: the engine finds the
damage when it reads that block. Every read path then either answers as before the damage or raises
`HvError` Internal with the engine's "Corruption" text; none answers "absent" (False, None, a
"not found" ValueError, a short count)."""

import gc
import os

import pytest

import morvenal_py
from morvenal_py import hv, memory

HvError = morvenal_py.HvError
CHUNKS = 300


def write_store(path):
    """Writes the chunks; the second opening replays the engine's log into table files."""
    store = memory.Embedded(1, path, 600)
    for i in range(CHUNKS):
        store.put(memory.Chunk(hv.Set(("d", f"p{i}"), hv.Sparkle(1, "m", str(i))), f"n{i}"))
    keys = store.new_view().scan_keys(b"8m")
    del store
    gc.collect()
    memory.Embedded(1, path, 600)
    gc.collect()
    return keys


def damage_table(path, partition):
    """Flips one byte in the first data block (which starts the file) of the partition's largest
    table (the one holding the chunks; a later, smaller one may hold the store's own record)."""
    mark = b"name" + partition.encode()  # the partition name in the table's property block
    tables = [os.path.join(path, f) for f in os.listdir(path) if f.endswith(".sst")]
    table = max((t for t in tables if mark in open(t, "rb").read()), key=os.path.getsize)
    with open(table, "r+b") as f:
        f.seek(40)
        byte = f.read(1)
        f.seek(40)
        f.write(bytes([byte[0] ^ 0x20]))


def answers(call, expected):
    """Runs a read: the answer it gave before the damage, or an engine error. Returns whether it raised."""
    try:
        got = call()
    except HvError as error:
        assert error.reason == "Internal" and "Corruption" in error.message, error
        return True
    assert got == expected
    return False


@pytest.fixture
def damaged(tmp_path):
    def make(partition):
        path = str(tmp_path / "db")
        keys = write_store(path)
        damage_table(path, partition)
        return memory.Embedded(1, path, 600), keys

    yield make
    gc.collect()


def pods():
    return [f"p{i}" for i in range(CHUNKS)]


def test_item_reads_raise_the_engine_error(damaged):
    store, keys = damaged("items")
    view = store.new_view()
    reads = {
        "exists": lambda p: (lambda: store.exists("d", p), True),
        "get": lambda p: (lambda: store.get("d", p).note, "n" + p[1:]),
        "note": lambda p: (lambda: store.note("d", p), "n" + p[1:]),
        "chunk_exists": lambda p: (lambda: view.chunk_exists("d", p), True),
        "read_chunk": lambda p: (lambda: view.read_chunk("d", p).note, "n" + p[1:]),
        "mem_get": lambda p: (lambda: [c.note for c in store.mem_get(memory.by_item_key("d", p))], ["n" + p[1:]]),
    }
    for name, read in reads.items():
        raised = [answers(*read(p)) for p in pods()]
        assert 0 < sum(raised) < CHUNKS, name  # the damaged block holds some of the chunks, not all
    for name, read in {"key_exists": view.key_exists, "view get": lambda k: view.get(k) is not None}.items():
        raised = [answers(lambda: read(k), True) for k in keys]
        assert 0 < sum(raised) < CHUNKS, name
    for call in [store.item_count, lambda: view.scan_keys(b"8m"), lambda: store.mem_get(memory.by_item_domain("d"))]:
        assert answers(call, None)


def test_posting_reads_raise_the_engine_error(damaged):
    store, _keys = damaged("index")
    searches = [memory.nns(memory.with_sparkle("d", p)) for p in pods()]
    raised = [answers(lambda: len(store.mem_get(s)) > 0, True) for s in searches]
    assert 0 < sum(raised), "no search met the damaged block"
    # A failed fill leaves nothing cached: the same searches fail again.
    assert [answers(lambda: len(store.mem_get(s)) > 0, True) for s in searches] == raised
    assert answers(lambda: store.new_view().scan_keys(b"8i"), None)
