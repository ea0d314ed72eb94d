"""The embedded store under faults, through both classes that open one (`Embedded`, `LispEnv`):
a path that holds no store, a creator killed at any moment, the log left by a released store, and
a damaged log."""

import gc
import os
import random
import signal
import time

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.lisp import LispEnv

from memory_stores import kill_child

HvError = morvenal_py.HvError


def open_embedded(path):
    return memory.Embedded(1, str(path), 0)


def open_lisp(path):
    return LispEnv(1, str(path))


# Each opener, and the text of the error it raises for a directory without a store.
OPENERS = [
    pytest.param(open_embedded, HvError, "bootstrap MemoryOpt not found", id="Embedded"),
    pytest.param(open_lisp, ValueError, "NotFound: bootstrap MemoryOpt not found", id="LispEnv"),
]


def listing(top):
    """Every file and directory under `top`, with the contents of each file."""
    out = {}
    for directory, dirs, files in os.walk(top):
        for name in dirs:
            out[os.path.relpath(os.path.join(directory, name), top) + "/"] = None
        for name in files:
            with open(os.path.join(directory, name), "rb") as f:
                out[os.path.relpath(os.path.join(directory, name), top)] = f.read()
    return out


# ---- a path that holds no store --------------------------------------------------------------


@pytest.mark.parametrize("contents", [{}, {"notes.txt": b"my own file\n"}], ids=["empty", "one-user-file"])
@pytest.mark.parametrize("opener,error,text", OPENERS)
def test_a_directory_without_a_store_is_refused_and_left_as_it_was(tmp_path, opener, error, text, contents):
    folder = tmp_path / "folder"
    folder.mkdir()
    for name, data in contents.items():
        (folder / name).write_bytes(data)
    before = listing(tmp_path)
    for _ in range(2):  # the second open meets the same directory, not one the first has changed
        with pytest.raises(error) as info:
            opener(folder)
        assert str(info.value).endswith(text)
        if error is HvError:
            assert (info.value.reason, info.value.message) == ("NotFound", text)
        assert listing(tmp_path) == before


# ---- creators killed at any moment -----------------------------------------------------------

CREATOR = r"""
import sys
from morvenal_py import hv, memory
from morvenal_py.lisp import LispEnv
folder, kind = sys.argv[1], sys.argv[2]
print("ready", flush=True)
for i in range(10**6):
    store = memory.Embedded(1, "%s/db%d" % (folder, i), 0) if kind == "Embedded" else LispEnv(1, "%s/db%d" % (folder, i))
    del store
"""


@pytest.mark.skipif(not hasattr(signal, "SIGKILL"), reason="needs SIGKILL")
@pytest.mark.parametrize("opener", [open_embedded, open_lisp], ids=["Embedded", "LispEnv"])
def test_creators_killed_at_any_moment_leave_paths_that_open(tmp_path, opener):
    rng = random.Random(20261214)
    kind = "Embedded" if opener is open_embedded else "LispEnv"
    for kill in range(6):
        folder = tmp_path / f"kill{kill}"
        folder.mkdir()
        kill_child(CREATOR, folder, kind, delay=rng.uniform(0.0, 0.3))
        made = [name for name in os.listdir(folder) if name.startswith("db")]
        # Every store the child got to, and the one it was making when killed, opens or is created.
        for i in range(len(made) + 1):
            store = opener(folder / f"db{i}")
            del store
        gc.collect()
        # The temporary directories of the killed creator went with the creations that followed.
        assert sorted(os.listdir(folder)) == sorted(f"db{i}" for i in range(len(made) + 1))


# ---- the log of a released store -------------------------------------------------------------


def log_bytes(path):
    return sum(os.path.getsize(path / name) for name in os.listdir(path) if name.endswith(".log"))


def test_a_released_store_leaves_no_log_to_replay(tmp_path):
    path = tmp_path / "db"
    store = open_embedded(path)
    for i in range(300):
        store.put(memory.Chunk(hv.Sparkle(1, "wal", f"p{i}"), f"n{i}"))
    assert log_bytes(path) > 300 * hv.cardinality(1) * 16  # every posting went through the log
    del store
    gc.collect()
    assert log_bytes(path) < 4096
    store = open_embedded(path)
    assert store.item_count() == 300
    assert [store.note("wal", f"p{i}") for i in range(300)] == [f"n{i}" for i in range(300)]



@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_forked_child_releases_an_inherited_store_without_flushing_it(tmp_path):
    store = open_embedded(tmp_path / "db")
    store.put(memory.Chunk(hv.Sparkle(1, "wal", "p"), "n"))
    pid = os.fork()
    if pid == 0:  # the child has none of the engine's threads: a flush would wait for ever
        del store
        gc.collect()
        os._exit(7)
    for _ in range(600):
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the child hung releasing the store")
    assert os.waitstatus_to_exitcode(status) == 7
    assert store.note("wal", "p") == "n"

# ---- a damaged log -----------------------------------------------------------------------------

PUTTER = r"""
import sys, time
from morvenal_py import hv, memory
store = memory.Embedded(1, sys.argv[1], 0)
for i in range(100):
    store.put(memory.Chunk(hv.Sparkle(1, "wal", "p%d" % i), "n%d" % i))
print("ready", flush=True)
time.sleep(60)
"""


@pytest.mark.skipif(not hasattr(signal, "SIGKILL"), reason="needs SIGKILL")
@pytest.mark.parametrize(
    "flip,cut",
    [
        (lambda size: size // 3, 0),
        (lambda size: size // 2, 0),
        (lambda size: 3, 0),  # the first record's checksum
        (lambda size: size - 1, 0),  # inside the last record
        (None, 1),  # a torn last record, as a crash can leave it
        (None, 5000),
    ],
    ids=["flip-third", "flip-half", "flip-first-checksum", "flip-last-byte", "torn-1", "torn-5000"],
)
def test_a_damaged_log_fails_the_open_and_a_torn_tail_is_dropped(tmp_path, flip, cut):
    path = tmp_path / "db"
    kill_child(PUTTER, path, delay=0)
    log = max((path / name for name in os.listdir(path) if name.endswith(".log")), key=os.path.getsize)
    data = bytearray(log.read_bytes())
    assert len(data) > 100 * hv.cardinality(1) * 16  # the hundred puts are in this log
    if flip:
        data[flip(len(data))] ^= 0x5A
    log.write_bytes(bytes(data[:len(data) - cut]))
    torn = cut > 0
    try:
        store = open_embedded(path)
    except HvError as error:
        assert not torn
        assert error.reason == "Internal" and error.message.startswith("rocksdb open: Corruption: "), error.message
        return
    found = [store.exists("wal", f"p{i}") for i in range(100)]
    if torn:  # the chunks before the torn record, a hundred less the one or few it held
        assert found == sorted(found, reverse=True) and 90 <= sum(found) < 100
    else:
        assert all(found)
