"""A writer killed with SIGKILL at random moments never leaves a commit half applied.

A child process writes through `Embedded`: chunks with `put` (the item and its postings in one
commit) and groups of raw cells in one mutable-view commit each. The parent kills it at a random
moment, reopens the store and checks that every commit is whole or absent. MORVENAL_CRASH_KILLS
sets the number of kills (default 50); the whole test is bounded in time."""

import collections
import gc
import os
import random
import signal
import time

import pytest

from morvenal_py import hv, memory
from morvenal_py.api.v1 import hv_pb2

from memory_stores import kill_child

KILLS = int(os.environ.get("MORVENAL_CRASH_KILLS", "50"))
TIME_BUDGET_SECS = 240
GROUP = 16

WRITER = r"""
import sys
from morvenal_py import hv, memory
path, start = sys.argv[1], int(sys.argv[2])
store = memory.Embedded(1, path, 600)
print("ready", flush=True)
k = start
while True:
    store.put(memory.Chunk(hv.Set(("crash", "c%d" % k), hv.Sparkle(1, "m", str(k))), str(k)))
    with store.new_mutable_view() as view:
        for i in range(GROUP):
            view.set(b"t/%010d/%02d" % (k, i), str(k).encode())
    k += 1
""".replace("GROUP", str(GROUP))


def check_store(path):
    """Opens the store and checks every commit; returns the number of chunks found."""
    store = memory.Embedded(1, path, 600)
    try:
        with store.new_view() as view:
            items = view.scan_prefix(b"8m")
            postings = view.scan_keys(b"8i")
            raw = view.scan_prefix(b"t/")
        for _key, value in items:
            chunk = hv_pb2.Chunk.FromString(value)
            assert chunk.HasField("code") and chunk.note.isdigit()
        # Every chunk came with all of its postings, and no posting without its chunk.
        assert len(postings) == hv.cardinality(1) * len(items)
        groups = collections.Counter(key.split(b"/")[1] for key, _ in raw)
        assert all(n == GROUP for n in groups.values()), groups
        assert store.item_count() == len(items)
        return len(items)
    finally:
        del store
        gc.collect()


@pytest.mark.skipif(not hasattr(signal, "SIGKILL"), reason="needs SIGKILL")
def test_killed_writers_leave_whole_commits(tmp_path):
    path = str(tmp_path / "db")
    rng = random.Random(20261214)
    deadline = time.monotonic() + TIME_BUDGET_SECS
    kills = 0
    chunks = 0
    while kills < KILLS and time.monotonic() < deadline:
        kill_child(WRITER, path, kills * 1_000_000, delay=rng.uniform(0.0, 0.08))
        kills += 1
        chunks = check_store(path)
    assert kills >= min(KILLS, 50)
    assert chunks > 0  # the writers got as far as committing
