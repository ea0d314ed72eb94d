"""Opening an embedded store where another process or another user has a say, through both classes
that open one (`Embedded`, `LispEnv`): waiting for another creator of the directory (the other
threads run, Ctrl-C ends the wait), the owner of a directory opening after a superuser's creator
died there, and directories the caller may not read or enter."""

import gc
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

import pytest

from morvenal_py import memory
from morvenal_py.lisp import LispEnv

from memory_stores import IN_PLACE_CREATOR, kill_child

MARKER = ".morvenal-creation"
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def child_env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))


def listing(top):
    """Every entry under `top` with its owner and, for files, its contents."""
    out = {}
    for directory, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            data = None if name in dirs else open(path, "rb").read()
            out[os.path.relpath(path, top)] = (info.st_uid, data)
    return out


# ---- waiting for another creator -------------------------------------------------------------

# Holds the directory's lock as a creator in place does, having written its marker.
HOLDER = r"""
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
fcntl.flock(fd, fcntl.LOCK_EX)
with open(os.path.join(sys.argv[1], ".morvenal-creation"), "w") as marker:
    marker.write("created in place\n")
print("holding", flush=True)
time.sleep(600)
"""

# Opens the directory on the main thread while a second thread beats: it says "beating" once it
# has beaten five times during the opening, which it can only while the opening lets it run.
WAITER = r"""
import sys, threading, time
from morvenal_py import memory
from morvenal_py.lisp import LispEnv
path, kind = sys.argv[1], sys.argv[2]
opening = threading.Event()
def beat():
    opening.wait()
    for _ in range(5):
        time.sleep(0.01)
    print("beating", flush=True)
threading.Thread(target=beat, daemon=True).start()
opening.set()
try:
    memory.Embedded(1, path, 0) if kind == "Embedded" else LispEnv(1, path)
    print("opened", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""


@pytest.mark.parametrize("kind", ["Embedded", "LispEnv"])
def test_a_wait_for_another_creator_lets_other_threads_run_and_ends_on_ctrl_c(tmp_path, kind):
    """The wait lasts up to a minute; the other thread beats during it, and SIGINT ends it with
    KeyboardInterrupt long before, leaving the directory as the other creator has it."""
    folder = tmp_path / "folder"
    folder.mkdir()
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(folder)], stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == b"holding\n"
        before = listing(folder)
        waiter = subprocess.Popen([sys.executable, "-c", WAITER, str(folder), kind], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=child_env())
        try:
            assert waiter.stdout.readline() == b"beating\n"  # (a wait holding the interpreter: after a minute)
            waiter.send_signal(signal.SIGINT)
            out, _ = waiter.communicate(timeout=20)
        finally:
            waiter.kill()
            waiter.wait()
        assert out == b"KeyboardInterrupt\n"
        assert listing(folder) == before
    finally:
        holder.kill()
        holder.wait()
        holder.stdout.close()


# ---- another user's directory ----------------------------------------------------------------

needs_root = pytest.mark.skipif(
    not hasattr(os, "geteuid") or os.geteuid() != 0 or shutil.which("setpriv") is None,
    reason="needs root and setpriv")


@pytest.fixture
def shared_dir():
    """A directory that the user nobody can reach (the test's own temporary one cannot be)."""
    top = tempfile.mkdtemp(prefix="morvenal-access-")
    os.chmod(top, 0o755)
    yield top
    for directory, dirs, _ in os.walk(top):
        for name in dirs:
            os.chmod(os.path.join(directory, name), 0o755)
    shutil.rmtree(top)


def as_nobody(code, *args):
    """Runs `code` as the user nobody; its standard output."""
    done = subprocess.run(NOBODY + [sys.executable, "-c", code, *args], capture_output=True, text=True, timeout=120,
                          env=child_env())
    assert done.returncode == 0, done.stderr
    return done.stdout


def nobodys(path, mode=0o700):
    os.mkdir(path)
    os.chown(path, 65534, 65534)
    os.chmod(path, mode)
    return path


# Opens each directory twice as its owner: defines a function, then uses it.
OWNER = r"""
import gc, sys
from morvenal_py.lisp import LispEnv
for path in sys.argv[1:]:
    try:
        env = LispEnv(1, path)
        print(env.eval("(DEFINE G (LAMBDA (X) (CDR X)))"), end=" ")
        del env
        gc.collect()
        print(LispEnv(1, path).eval("(G (QUOTE (P Q)))"))
    except Exception as error:
        print(path, error)
    gc.collect()
"""


@needs_root
def test_the_owner_opens_its_directory_after_a_superusers_creator_died_there(shared_dir):
    """Root creates Lisp stores into empty directories of nobody's and dies: at a chosen moment (its
    marker written, empty or whole; every engine file written, the marker still there), and killed at
    random moments. The owner's first `LispEnv` in each directory creates or opens its store."""
    scratch = os.path.join(shared_dir, "scratch")
    os.mkdir(scratch)
    LispEnv(1, os.path.join(scratch, "whole"))
    gc.collect()
    chosen = {"marker": [(MARKER, b"created in place\n")], "empty-marker": [(MARKER, b"")],
              "whole-database": [(MARKER, b"created in place\n")] +
                                [(name, None) for name in os.listdir(os.path.join(scratch, "whole"))]}
    paths = []
    for moment, files in chosen.items():
        path = nobodys(os.path.join(shared_dir, moment))
        for name, data in files:
            if data is None:
                shutil.copy(os.path.join(scratch, "whole", name), os.path.join(path, name))
            else:
                with open(os.path.join(path, name), "wb") as f:
                    f.write(data)
        assert os.stat(os.path.join(path, MARKER)).st_uid == 0
        paths.append(path)
    rng = random.Random(20261217)
    for kill in range(3):
        folder = os.path.join(shared_dir, f"kill{kill}")
        os.mkdir(folder)
        for i in range(200):
            nobodys(os.path.join(folder, f"dir{i}"))
        kill_child(IN_PLACE_CREATOR, folder, delay=rng.uniform(0.0, 0.2))
        touched = [name for name in sorted(os.listdir(folder), key=lambda n: int(n[3:])) if os.listdir(os.path.join(folder, name))]
        paths += [os.path.join(folder, name) for name in touched[-2:]]
    assert as_nobody(OWNER, *paths) == "NIL (Q)\n" * len(paths)
    for path in paths[:len(chosen)]:  # the creation there was the owner's
        assert {uid for uid, _ in listing(path).values()} == {65534}, path


# Opens each path with each class: "{class} {code} {message}" or "{class} opened".
OPENER = r"""
import sys, morvenal_py
from morvenal_py import memory
from morvenal_py.lisp import LispEnv
for path in sys.argv[1:]:
    for kind in ("Embedded", "LispEnv"):
        try:
            memory.Embedded(1, path, 0) if kind == "Embedded" else LispEnv(1, path)
            print(kind, "opened")
        except morvenal_py.HvError as error:
            print(kind, error.reason, error.message)
        except ValueError as error:
            print(kind, *str(error).split(": ", 1))
"""


@needs_root
@pytest.mark.parametrize("mode", [0o700, 0o000, 0o666, 0o711, 0o311])
@pytest.mark.parametrize("holds", ["store", "empty"])
def test_a_directory_the_caller_may_not_read_or_enter_is_refused_as_such(shared_dir, mode, holds):
    """Root's directory, a store or empty, that nobody may not list, read or enter (0711 and 0311:
    enter but not list, so the engine finds by name what it can): both classes fail with the
    engine's open error and the file system's "Permission denied", not as if no store were there,
    and the directory stays as it was."""
    path = os.path.join(shared_dir, holds)
    if holds == "store":
        LispEnv(1, path)
        gc.collect()
    else:
        os.mkdir(path)
    os.chmod(path, mode)
    before = listing(path)
    lines = as_nobody(OPENER, path).splitlines()
    assert [line.split(" ", 2)[:2] for line in lines] == [["Embedded", "Internal"], ["LispEnv", "Internal"]]
    for line in lines:
        message = line.split(" ", 2)[2]
        assert message.startswith("rocksdb open: IO error: ") and message.endswith(": Permission denied")
        assert path in message
        if holds == "empty" and mode & 0o001:  # entered, not listed: the engine's listing of it fails
            assert message == f"rocksdb open: IO error: While open directory: {path}: Permission denied"
    assert listing(path) == before


@needs_root
def test_a_readable_directory_without_a_store_is_still_not_found(shared_dir):
    """Root's empty directory that nobody may read and enter but not write to."""
    path = os.path.join(shared_dir, "empty")
    os.mkdir(path)
    assert as_nobody(OPENER, path).splitlines()[0] == "Embedded NotFound bootstrap MemoryOpt not found"
    assert os.listdir(path) == []


# Root's leftovers at the temporary name of "db" in a directory that nobody may create in: what is
# there, the directory's mode, and why nobody cannot clear it.
LEFTOVERS = [
    ("empty", 0o1777, "Operation not permitted"),  # a shared directory: only root may remove it
    ("abandoned", 0o1777, "Permission denied"),  # its files are in root's directory
    ("empty", 0o755, "Permission denied"),
]


@needs_root
@pytest.mark.parametrize("leftover,mode,reason", LEFTOVERS)
def test_another_users_leftover_temporary_directory_is_named_with_why_it_stays(shared_dir, leftover, mode, reason):
    """Root's creation of "db" beside the path died and left its temporary directory, which nobody
    may not remove: both classes fail naming that directory and the system's reason, and leave
    everything as it was; root's next opening removes it and creates the store."""
    parent = os.path.join(shared_dir, "shared")
    os.mkdir(parent)
    os.chmod(parent, mode)
    temporary = os.path.join(parent, ".db.creating")
    if leftover == "empty":
        os.mkdir(temporary)
    else:
        LispEnv(1, temporary)
        gc.collect()
        with open(os.path.join(temporary, MARKER), "w") as marker:
            marker.write("built beside its path\ndb\n")
    before = listing(parent)
    path = os.path.join(parent, "db")
    expected = (f"Internal rocksdb open: IO error: While creating a database at {path}: its temporary directory "
                f"{temporary} cannot be cleared: {reason}")
    assert as_nobody(OPENER, path).splitlines() == [f"Embedded {expected}", f"LispEnv {expected}"]
    assert listing(parent) == before
    assert as_nobody(OPENER, path).splitlines() == [f"Embedded {expected}", f"LispEnv {expected}"]
    memory.Embedded(1, path, 0)
    gc.collect()
    assert sorted(os.listdir(parent)) == ["db"]
