"""The embedded store under faults, through both classes that open one (`Embedded`, `LispEnv`):
a path that holds no store, a path that is a file, a creation that fails, an empty directory (a
mount point among them), a creator killed at any moment (alone, racing, or in an empty directory)
and what it leaves, the log left by a released store, and a damaged log."""

import gc
import os
import random
import shutil
import signal
import subprocess
import sys
import time

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.lisp import LispEnv

from memory_stores import IN_PLACE_CREATOR, kill_child, run_in_mount_namespace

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


def open_error(opener, path):
    """The (code, message) of the error that opening the path raises: `Embedded` raises HvError,
    `LispEnv` a ValueError of "{code}: {message}"."""
    if opener is open_embedded:
        with pytest.raises(HvError) as info:
            opener(path)
        assert str(info.value) == f"{info.value.reason}: {info.value.message}"
        return info.value.reason, info.value.message
    with pytest.raises(ValueError) as info:
        opener(path)
    code, _, message = str(info.value).partition(": ")
    return code, message


def listing(top):
    """Every file and directory under `top`, with the contents of each file."""
    out = {}
    for directory, dirs, files in os.walk(top):
        for name in dirs:
            out[os.path.relpath(os.path.join(directory, name), top) + "/"] = None
        for name in files:
            path = os.path.join(directory, name)
            if os.path.islink(path):  # a link, by where it leads
                out[os.path.relpath(path, top)] = "-> " + os.readlink(path)
                continue
            with open(path, "rb") as f:
                out[os.path.relpath(path, top)] = f.read()
    return out


# ---- a path that holds no store --------------------------------------------------------------


# What a directory holds, by name; the Lisp creates its store in an empty one (below).
CONTENTS = {"empty": {}, "one-user-file": {"notes.txt": b"my own file\n"},
            "damaged-store": {"CURRENT": b"MANIFEST-000001\n"}}


@pytest.mark.parametrize("opener,error,text,contents", [
    pytest.param(*opener.values, contents, id=f"{opener.id}-{name}")
    for opener in OPENERS for name, contents in CONTENTS.items()
    if contents or opener.values[0] is not open_lisp
])
def test_a_directory_without_a_store_is_refused_and_left_as_it_was(tmp_path, opener, error, text, contents):
    folder = tmp_path / "folder"
    folder.mkdir()
    for name, data in contents.items():
        (folder / name).write_bytes(data)
    before = listing(tmp_path)
    for _ in range(2):  # the second open meets the same directory, not one the first has changed
        with pytest.raises(error) as info:
            opener(folder)
        if contents.get("CURRENT"):  # the engine finds no store there: its own failure
            assert "rocksdb open: " in str(info.value)
        else:
            assert str(info.value).endswith(text)
            if error is HvError:
                assert (info.value.reason, info.value.message) == ("NotFound", text)
        assert listing(tmp_path) == before


# ---- a path that is a file -------------------------------------------------------------------


@pytest.mark.parametrize("opener", [open_embedded, open_lisp], ids=["Embedded", "LispEnv"])
@pytest.mark.parametrize("how", ["plain", "through-link", "trailing-slash", "link-to-nowhere"])
def test_a_path_that_is_a_file_fails_as_the_engine_open_and_is_left_untouched(tmp_path, monkeypatch, opener, how):
    monkeypatch.chdir(tmp_path)
    file = tmp_path / "some_file"
    file.write_bytes(b"not a store\n")
    os.utime(file, ns=(1_000_000_000_123_456_789, 1_000_000_000_123_456_789))
    path = "some_file"
    if how == "through-link":
        os.symlink("some_file", "link")
        path = "link"
    elif how == "trailing-slash":  # fails as the file's own name does, naming the path given
        path = "some_file/"
    elif how == "link-to-nowhere":  # an entry all the same: neither replaced nor followed
        os.symlink("nowhere", "link")
        path = "link"
    before = listing(tmp_path)
    stat = os.stat(file)
    for _ in range(2):
        code, message = open_error(opener, path)
        # The engine's open at the path says so.
        assert (code, message) == ("Internal", f"rocksdb open: IO error: `{path}' exists but is not a directory")
        assert message.startswith("rocksdb open: IO error: ") and "exists but is not a directory" in message
    assert listing(tmp_path) == before
    after = os.stat(file)
    assert (after.st_mtime_ns, after.st_size, after.st_ino) == (stat.st_mtime_ns, stat.st_size, stat.st_ino)
    assert after.st_mtime_ns == 1_000_000_000_123_456_789
    assert file.read_bytes() == b"not a store\n"


# ---- a creation that fails -------------------------------------------------------------------


@pytest.mark.parametrize("opener", [open_embedded, open_lisp], ids=["Embedded", "LispEnv"])
def test_creation_failures_name_the_path_given(tmp_path, monkeypatch, opener):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "file").write_bytes(b"x")
    cases = {
        # The engine's text when it makes a database directory there, as before atomic creation.
        "no/such/db": "rocksdb open: IO error: No such file or directory: While mkdir if missing: no/such/db: "
                      "No such file or directory",
        "no/such/db/": "rocksdb open: IO error: No such file or directory: While mkdir if missing: no/such/db/: "
                       "No such file or directory",
        "file/db": "rocksdb open: IO error: While mkdir if missing: file/db: Not a directory",
    }
    if os.geteuid() != 0:  # permissions do not bind the superuser
        (tmp_path / "locked").mkdir(mode=0o555)
        cases["locked/db"] = "rocksdb open: IO error: While mkdir if missing: locked/db: Permission denied"
    before = listing(tmp_path)
    for path, text in cases.items():
        for _ in range(2):  # the same text every time: no temporary name in it
            code, message = open_error(opener, path)
            assert (code, message) == ("Internal", text)
            assert ".creating-" not in message
    assert listing(tmp_path) == before  # nothing left behind


@pytest.mark.parametrize("opener", [open_embedded, open_lisp], ids=["Embedded", "LispEnv"])
def test_an_empty_path_fails_before_anything_is_made(tmp_path, monkeypatch, opener):
    monkeypatch.chdir(tmp_path)
    for _ in range(2):
        assert open_error(opener, "") == (
            "Internal", "rocksdb open: IO error: No such file or directory: While mkdir if missing: No such file or directory")
    assert os.listdir(tmp_path) == []


# ---- an empty directory ----------------------------------------------------------------------


def test_the_lisp_creates_its_store_in_an_empty_directory_and_both_classes_open_it(tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir(mode=0o700)
    inode = os.stat(folder).st_ino
    env = LispEnv(1, str(folder))
    assert env.eval("(DEFINE SECOND (LAMBDA (X) (CAR (CDR X))))") == "NIL"
    assert env.eval("(SECOND (QUOTE (A B C)))") == "B"
    del env
    gc.collect()
    assert os.listdir(tmp_path) == ["folder"]  # created in place: no temporary directory left beside it
    assert "CURRENT" in os.listdir(folder)
    assert os.stat(folder).st_mode & 0o777 == 0o700  # the directory's permissions are kept
    assert os.stat(folder).st_ino == inode  # and the directory itself: created in, not replaced
    again = LispEnv(1, str(folder))
    assert again.eval("(SECOND (QUOTE (D E F)))") == "E"
    del again
    gc.collect()
    store = memory.Embedded(1, str(folder), 0)
    assert store.item_count() > 0
    del store
    gc.collect()
    # It is a store of model 1 now: another model is refused, and the store kept.
    with pytest.raises(ValueError, match="^FailedPrecondition: existing store has model"):
        LispEnv(2, str(folder))
    assert LispEnv(1, str(folder)).eval("(SECOND (QUOTE (G H)))") == "H"


def test_the_lisp_creates_in_an_empty_directory_named_through_a_link(tmp_path):
    (tmp_path / "target").mkdir()
    os.symlink("target", tmp_path / "link")
    env = LispEnv(1, str(tmp_path / "link"))
    assert env.eval("(DEFINE FIRST (LAMBDA (X) (CAR X)))") == "NIL"
    del env
    gc.collect()
    assert os.path.islink(tmp_path / "link") and "CURRENT" in os.listdir(tmp_path / "target")
    assert sorted(os.listdir(tmp_path)) == ["link", "target"]
    assert LispEnv(1, str(tmp_path / "target")).eval("(FIRST (QUOTE (V W)))") == "V"


RACER = r"""
import sys, time
from morvenal_py.lisp import LispEnv
folder, i, start = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
time.sleep(max(0.0, start - time.time()))
deadline = time.time() + 60
while True:
    try:
        env = LispEnv(1, folder)
        break
    except ValueError as error:  # another racer has the store open: wait for it
        if "lock" not in str(error).lower() or time.time() > deadline:
            raise
        time.sleep(0.01)
print(env.eval("(DEFINE F%d (LAMBDA (X) (CONS (QUOTE R%d) X)))" % (i, i)), flush=True)
"""


def test_racing_lisp_creators_in_one_empty_directory_share_one_store(tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    start = time.time() + 1.0
    racers = [subprocess.Popen([sys.executable, "-c", RACER, str(folder), str(i), str(start)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env) for i in range(4)]
    for racer in racers:
        out, err = racer.communicate(timeout=120)
        assert racer.returncode == 0 and out == "NIL\n", err
    # One store, holding every racer's definition: none replaced another's.
    assert os.listdir(tmp_path) == ["folder"]
    lisp = LispEnv(1, str(folder))
    known = "(R0 R1 R2 R3)"  # read here, so that this environment knows the names of the symbols
    assert [lisp.eval(f"(F{i} (QUOTE {known}))") for i in range(4)] == [f"(R{i} R0 R1 R2 R3)" for i in range(4)]


def test_embedded_still_refuses_an_empty_directory(tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    for _ in range(2):
        assert open_error(open_embedded, folder) == ("NotFound", "bootstrap MemoryOpt not found")
        assert os.listdir(folder) == [] and os.listdir(tmp_path) == ["folder"]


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


def test_a_creation_or_an_opening_removes_nothing_it_did_not_make(tmp_path):
    precious = tmp_path / ".db.creating-abc123"
    precious.mkdir()
    (precious / "precious.txt").write_text("mine")
    # A store that another holder has open under a name like a creator's temporary one.
    live = memory.Embedded(1, str(tmp_path / ".db.creating-live01"), 0)
    live.put(memory.Chunk(hv.Sparkle(1, "live", "before"), "before"))
    for _ in range(2):  # a creation at the path beside them, then an opening of its store
        store = open_embedded(tmp_path / "db")
        del store
        gc.collect()
    live.put(memory.Chunk(hv.Sparkle(1, "live", "after"), "after"))
    del live
    gc.collect()
    assert (precious / "precious.txt").read_text() == "mine"
    reopened = open_embedded(tmp_path / ".db.creating-live01")
    assert [reopened.note("live", word) for word in ("before", "after")] == ["before", "after"]


ENGINE_FILES = {"CURRENT": b"MANIFEST-000005\n", "LOCK": b"", "000004.log": b"x", "MANIFEST-000005": b"x"}


def lay_out_store(path, marker=None):
    """A whole store at the path holding one note; with `marker`, the creation marker its creator,
    killed right after renaming it into place, left with that text."""
    store = open_embedded(path)
    store.put(memory.Chunk(hv.Sparkle(1, "kept", "whole"), "whole"))
    del store
    gc.collect()
    if marker is not None:
        (path / ".morvenal-creation").write_bytes(marker)


@pytest.mark.parametrize("opener", [open_embedded, open_lisp], ids=["Embedded", "LispEnv"])
def test_an_opening_or_a_creation_looks_beside_its_path_only_at_its_temporary_name(tmp_path, opener):
    """What a killed creator of the path left at the path's temporary name goes; nothing else
    beside the path is looked at: neither a directory shaped like an earlier version's temporary
    one, nor a store under a name like a temporary one whose creator was killed before its marker
    went (the marker of an earlier version, or of this one naming the store's own name)."""
    folder = tmp_path / "x"
    folder.mkdir()
    lay_out_store(folder / ".db.creating-live01", marker=b"built beside its path\n")
    lay_out_store(folder / ".db.creating-named1", marker=b"built beside its path\n.db.creating-named1\n")
    earlier = folder / ".db.creating-abcdef"  # an earlier version's leftovers: left alone
    earlier.mkdir()
    (earlier / ".morvenal-creation").write_bytes(b"built beside its path\n")
    for name, data in ENGINE_FILES.items():
        (earlier / name).write_bytes(data)
    kept = listing(folder)
    for round in range(3):  # a creation, an opening, and a creation where the store went
        if round == 2:
            shutil.rmtree(folder / "db")
        leftover = folder / ".db.creating"
        leftover.mkdir()
        (leftover / ".morvenal-creation").write_bytes(b"built beside its path\ndb\n")
        for name, data in ENGINE_FILES.items():
            (leftover / name).write_bytes(data)
        store = opener(folder / "db")
        del store
        gc.collect()
        assert not leftover.exists()
        assert {name: data for name, data in listing(folder).items() if not name.startswith("db")} == kept
    for name in (".db.creating-live01", ".db.creating-named1"):
        assert open_embedded(folder / name).note("kept", "whole") == "whole"
        gc.collect()


@pytest.mark.parametrize("opener", [open_embedded, open_lisp], ids=["Embedded", "LispEnv"])
def test_a_name_too_long_for_the_file_system_fails_as_the_rename_and_leaves_nothing(tmp_path, opener):
    folder = tmp_path / "dir"
    folder.mkdir()
    path = str(folder / ("n" * 256))
    for _ in range(2):
        assert open_error(opener, path) == (
            "Internal", f"rocksdb open: IO error: While renaming a new database to {path}: File name too long")
        assert os.listdir(folder) == []


MOUNTED = r"""
import gc, os, sys
from morvenal_py.lisp import LispEnv
volume = sys.argv[1]
print(os.path.ismount(volume), flush=True)
env = LispEnv(1, volume)
print(env.eval("(DEFINE F (LAMBDA (X) (CAR X)))"), flush=True)
del env
gc.collect()
print(LispEnv(1, volume).eval("(F (QUOTE (M N)))"), os.path.ismount(volume), "CURRENT" in os.listdir(volume),
      os.listdir(os.path.dirname(volume)), flush=True)
"""


def test_the_lisp_creates_its_store_on_a_mount_point(tmp_path):
    """A container volume: an empty directory that is a mount point, here a tmpfs mounted in a
    mount namespace of the test's own."""
    volume = tmp_path / "volume"
    volume.mkdir()
    done = run_in_mount_namespace(["sh", "-c", 'mount -t tmpfs volume "$1" && exec "$2" -c "$3" "$1"', "sh",
                                   str(volume), "python3", MOUNTED])
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True\nNIL\nM True True ['volume']\n"
    assert os.listdir(tmp_path) == ["volume"]



@pytest.mark.skipif(not hasattr(signal, "SIGKILL"), reason="needs SIGKILL")
def test_lisp_creators_killed_in_empty_directories(tmp_path):
    """A creator killed at any moment leaves its directory (same inode, nothing beside it) empty,
    holding the whole store, or holding an abandoned creation: `Embedded` opens the store or
    refuses the directory and leaves it as it was, and the next `LispEnv` opens or creates."""
    rng = random.Random(20261215)
    for kill in range(5):
        folder = tmp_path / f"kill{kill}"
        folder.mkdir()
        inodes = {}
        for i in range(300):
            (folder / f"dir{i}").mkdir()
            inodes[f"dir{i}"] = os.stat(folder / f"dir{i}").st_ino
        kill_child(IN_PLACE_CREATOR, folder, delay=rng.uniform(0.0, 0.3))
        touched = [name for name in inodes if os.listdir(folder / name)]
        assert touched and sorted(os.listdir(folder)) == sorted(inodes)
        for name in touched + [f"dir{len(touched)}"]:
            path = folder / name
            before = listing(path)
            try:
                store = open_embedded(path)  # a whole store (killed maybe before the Lisp wrote to it)
                del store
            except HvError as error:
                assert (error.reason, error.message) == ("NotFound", "bootstrap MemoryOpt not found")
                assert listing(path) == before
            gc.collect()
            env = open_lisp(path)
            assert env.eval("(DEFINE G (LAMBDA (X) (CDR X)))") == "NIL"
            del env
            gc.collect()
            assert open_lisp(path).eval("(G (QUOTE (P Q)))") == "(Q)"
            gc.collect()
            assert os.stat(path).st_ino == inodes[name]
        assert sorted(os.listdir(folder)) == sorted(inodes)


RACING_CREATOR = r"""
import sys, time
from morvenal_py import memory
print("ready", flush=True)
store = memory.Embedded(1, sys.argv[1], 0)
time.sleep(60)
"""


@pytest.mark.skipif(not hasattr(signal, "SIGKILL"), reason="needs SIGKILL")
def test_what_killed_racing_creators_leave_goes_with_the_next_opening(tmp_path):
    """Three creators race at one path and are killed at random moments; whether one of them
    finished or none did, the next opening of the path leaves the store alone beside it."""
    rng = random.Random(20261216)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    for round in range(12):
        folder = tmp_path / f"round{round}"
        folder.mkdir()
        racers = [subprocess.Popen([sys.executable, "-c", RACING_CREATOR, str(folder / "db")], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env) for _ in range(3)]
        try:
            for racer in racers:
                assert racer.stdout.readline() == b"ready\n"
            for racer in racers:
                time.sleep(rng.uniform(0.0, 0.03))
                racer.send_signal(signal.SIGKILL)
        finally:
            for racer in racers:
                racer.wait(timeout=30)
                racer.stdout.close()
                racer.stderr.close()
        for _ in range(2):  # created by the first opening where no racer finished, opened by the second
            store = open_embedded(folder / "db")
            del store
            gc.collect()
            assert os.listdir(folder) == ["db"]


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
