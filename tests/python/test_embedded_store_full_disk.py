"""The embedded store on a full file system: opening, creation (beside a new path and in an empty
directory), commits, the flush when the last reference goes and the Lisp each fail with an ordinary
error, never an abort of the interpreter; a failed creation leaves nothing of its creator's; once
space is freed the store opens with every acknowledged write and takes writes again.

Each case runs in a process of its own in a mount namespace of the test's own, on small tmpfs file
systems it mounts there (skipped where mounting is not permitted), and reports what it saw as JSON."""

import json
import os

import pytest

from memory_stores import run_in_mount_namespace

# Runs inside the namespace, as root: `mount` makes and resizes the small file systems.
SCENARIOS = r"""
import gc, json, os, subprocess, sys
import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.lisp import LispEnv

top, case = sys.argv[1], sys.argv[2]
report = {}

def mount(path, size):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "small", path], check=True)

def resize(path, size):
    subprocess.run(["mount", "-o", "remount,size=%s" % size, path], check=True)

def fill(volume):
    # Writes a file until not one more byte fits.
    with open(os.path.join(volume, "filler"), "ab", buffering=0) as f:
        for block in (1 << 16, 4096, 512, 1):
            try:
                while True:
                    f.write(b"\0" * block)
            except OSError:
                pass

def free(volume):
    os.remove(os.path.join(volume, "filler"))

def failure(call):
    # The text of the ordinary error the call raises.
    try:
        call()
    except (morvenal_py.HvError, ValueError) as error:
        gc.collect()
        return str(error)
    gc.collect()
    return None

def chunk(i):
    return memory.Chunk(hv.Sparkle(1, "disk", "p%d" % i), "n%d" % i)

def held(volume):
    return sorted(os.listdir(volume))

def stored(path):
    store = memory.Embedded(1, path, 0)
    count = store.item_count()
    notes = [store.note("disk", "p%d" % i) for i in range(count)]
    del store
    gc.collect()
    return count, notes

if case == "open":
    # A store of 50 chunks, its file system then filled to the last byte by another file.
    volume = top + "/v"
    mount(volume, "4M")
    path = volume + "/db"
    store = memory.Embedded(1, path, 0)
    for i in range(50):
        store.put(chunk(i))
    del store
    gc.collect()
    before = {name: os.path.getsize(os.path.join(path, name)) for name in os.listdir(path)}
    fill(volume)
    report["embedded"] = failure(lambda: memory.Embedded(1, path, 0))
    report["lisp"] = failure(lambda: LispEnv(1, path))
    report["kept"] = all(os.path.exists(os.path.join(path, name)) for name in before)
    free(volume)
    report["after"] = stored(path)
    store = memory.Embedded(1, path, 0)
    store.put(chunk(50))
    del store
    gc.collect()
    report["written"] = stored(path)[0]

elif case == "create":
    # Creation on file systems too small for a store: at a new path (built beside it) and in an
    # empty directory that is a mount point (created in place), by both classes.
    report["tries"] = []
    for size in ("4k", "16k", "64k", "128k"):
        volume = top + "/beside-" + size
        mount(volume, size)
        made = failure(lambda: memory.Embedded(1, volume + "/db", 0))
        lisp = failure(lambda: LispEnv(1, volume + "/lisp"))
        left = held(volume)
        place = top + "/place-" + size
        mount(place, size)
        in_place = failure(lambda: LispEnv(1, place))
        report["tries"].append([size, made, lisp, in_place, left, held(place)])
        # Once there is room, each creation works where the failed one was tried.
        resize(volume, "16M")
        resize(place, "16M")
        store = memory.Embedded(1, volume + "/db", 0)
        store.put(chunk(0))
        del store
        env = LispEnv(1, place)
        env.eval("(DEFINE TWICE (LAMBDA (X) (CONS X X)))")
        del env
        gc.collect()
        report.setdefault("then", []).append([stored(volume + "/db"), LispEnv(1, place).eval("(TWICE 1)")])

elif case == "writes":
    # Commits that fill the file system, then the flush when the last reference goes.
    volume = top + "/v"
    mount(volume, "4M")
    path = volume + "/db"
    store = memory.Embedded(1, path, 0)
    acknowledged = 0
    error = None
    while error is None and acknowledged < 100000:
        try:
            store.put(chunk(acknowledged))
            acknowledged += 1
        except morvenal_py.HvError as e:
            error = str(e)
    report["commit"] = error
    report["acknowledged"] = acknowledged
    report["again"] = failure(lambda: store.put(chunk(acknowledged)))
    del store          # the last reference goes on a full file system
    gc.collect()
    failure(lambda: memory.Embedded(1, path, 0))  # reopened while full: an error or a store, never an abort
    resize(volume, "64M")
    count, notes = stored(path)
    report["kept_all"] = count >= acknowledged and notes[:acknowledged] == ["n%d" % i for i in range(acknowledged)]
    store = memory.Embedded(1, path, 0)
    store.put(memory.Chunk(hv.Sparkle(1, "disk", "after"), "later"))
    del store
    gc.collect()
    store = memory.Embedded(1, path, 0)
    report["after"] = store.note("disk", "after")

elif case == "lisp":
    # Definitions that fill the file system.
    volume = top + "/v"
    mount(volume, "4M")
    env = LispEnv(1, volume + "/lisp")
    defined = 0
    error = None
    while error is None and defined < 100000:
        try:
            env.eval("(DEFINE F%d (LAMBDA (X) (CONS X (QUOTE F%d))))" % (defined, defined))
            defined += 1
        except ValueError as e:
            error = str(e)
    report["eval"] = error
    del env
    gc.collect()
    resize(volume, "64M")
    env = LispEnv(1, volume + "/lisp")
    report["lost"] = [i for i in range(defined) if env.eval("(F%d 1)" % i) != "(1 . F%d)" % i]
    report["defined"] = defined
    env.eval("(DEFINE AFTER (LAMBDA (X) X))")
    report["after"] = env.eval("(AFTER 7)")

print(json.dumps(report))
"""

NO_SPACE = "No space left on device"


def run_case(tmp_path, case):
    done = run_in_mount_namespace(["python3", "-c", SCENARIOS, str(tmp_path), case], timeout=600)
    assert done.returncode == 0, done.stderr[-4000:]
    return json.loads(done.stdout.splitlines()[-1])


def test_opening_a_store_on_a_full_file_system_fails_and_opens_once_space_is_freed(tmp_path):
    report = run_case(tmp_path, "open")
    assert report["embedded"].startswith("Internal: rocksdb open: IO error: ") and NO_SPACE in report["embedded"]
    assert report["lisp"].startswith("Internal: rocksdb open: IO error: ") and NO_SPACE in report["lisp"]
    assert report["kept"]
    assert report["after"] == [50, [f"n{i}" for i in range(50)]]
    assert report["written"] == 51


def test_creation_without_room_fails_and_leaves_nothing_of_the_creator_or_a_whole_store(tmp_path):
    report = run_case(tmp_path, "create")
    for size, beside, lisp, in_place, left_beside, left_in_place in report["tries"]:
        # A file system too small for the first files fails each creation; a larger one may take
        # the store and fail the first commit after it.
        for text in (beside, lisp, in_place):
            assert text is None or (text.startswith("Internal: rocksdb ") and NO_SPACE in text), (size, text)
        # No temporary directory, no partial store: nothing, or stores that open below.
        assert left_beside in ([], ["db"]) and (beside is None) <= (left_beside == ["db"]), size
        assert left_in_place == [] or ("CURRENT" in left_in_place and ".morvenal-creation" not in left_in_place), size
    assert [size for size, *_, left_in_place in report["tries"] if not left_in_place] != []
    # Once there is room, each path opens (or is created) and keeps what is written.
    assert report["then"] == [[[1, ["n0"]], "(1 . 1)"]] * 4


def test_commits_that_fill_the_file_system_fail_and_every_acknowledged_write_stays(tmp_path):
    report = run_case(tmp_path, "writes")
    assert report["acknowledged"] > 0
    assert NO_SPACE in report["commit"] and report["again"] is not None
    assert report["kept_all"]
    assert report["after"] == "later"


def test_lisp_definitions_that_fill_the_file_system_fail_and_are_kept(tmp_path):
    report = run_case(tmp_path, "lisp")
    assert report["defined"] > 0 and NO_SPACE in report["eval"]
    assert report["lost"] == []
    assert report["after"] == "7"
