"""A process that forks after opening an embedded store gives a child that exits normally.

Each case runs in its own interpreter (bounded in time, so a hang fails the test): a store is
opened (with its background compaction thread) and written, then either kept open or released,
and the process forks. The child either exits at once through `sys.exit`, or first tries to use the
store it inherited and to open another one, which must fail with a clear error. The parent then
keeps using its store. Workers started by "spawn" or "forkserver", which the error names, open
stores while the parent has one open."""

import multiprocessing
import os
import subprocess
import sys

import pytest

FORKED = ('embedded stores can be neither used nor opened in a child forked after this process opened one; '
          'use the "spawn" or "forkserver" start method of multiprocessing for workers that need them')

SCRIPT = r"""
import gc, os, sys
import morvenal_py
from morvenal_py import hv, memory

path, variant, action = sys.argv[1:4]

def chunk(word):
    return memory.Chunk(hv.Set(("d", word), hv.Sparkle(1, "m", word)))

store = memory.Embedded(1, path, 1)
store.put(chunk("a"))
view = store.new_view()
if variant == "released":
    del store, view
    gc.collect()

pid = os.fork()
if pid == 0:
    if action == "exit":
        sys.exit(0)
    calls = [lambda: memory.Embedded(1, path + "-child", 600)]
    if variant == "open":
        calls += [lambda: store.exists("d", "a"), lambda: store.put(chunk("c")), store.item_count,
                  lambda: view.get(b"8m"), lambda: view.chunk_exists("d", "a")]
    for call in calls:
        try:
            call()
            print("child: a call answered", flush=True)
            sys.exit(1)
        except morvenal_py.HvError as error:
            if (error.reason, error.message) != ("FailedPrecondition", FORKED):
                print("child:", error, flush=True)
                sys.exit(1)
    sys.exit(3)

_, status = os.waitpid(pid, 0)
print("child", os.waitstatus_to_exitcode(status), flush=True)
if variant == "released":
    store = memory.Embedded(1, path, 1)
store.put(chunk("b"))
assert store.exists("d", "a") and store.exists("d", "b") and store.item_count() == 2
print("parent ok", flush=True)
""".replace("FORKED", repr(FORKED))


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
@pytest.mark.parametrize("variant", ["open", "released"])
@pytest.mark.parametrize("action,code", [("exit", 0), ("use", 3)])
def test_a_child_forked_after_a_store_was_opened(tmp_path, variant, action, code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", SCRIPT, str(tmp_path / "db"), variant, action],
                          capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0 and done.stdout == f"child {code}\nparent ok\n", (done.stdout, done.stderr)
    assert not os.path.exists(tmp_path / "db-child")


WORKERS = r"""
import sys
import multiprocessing
from morvenal_py import hv, memory


def work(path):
    store = memory.Embedded(1, path, 0)
    store.put(memory.Chunk(hv.Sparkle(1, "m", "w"), "from a worker"))
    return store.note("m", "w")


if __name__ == "__main__":
    folder, method = sys.argv[1:3]
    parent = memory.Embedded(1, folder + "/parent", 1)  # open while the workers start
    with multiprocessing.get_context(method).Pool(2) as pool:
        print(pool.map(work, [folder + "/w0", folder + "/w1"]), flush=True)
    print(parent.item_count(), flush=True)
"""


@pytest.mark.parametrize("method", ["spawn", "forkserver"])
@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_spawn_and_forkserver_workers_can_open_embedded_stores(tmp_path, method):
    # What the error text above tells a forked child's caller to use instead.
    if method not in multiprocessing.get_all_start_methods():
        pytest.skip(f"no {method} start method here")
    script = tmp_path / "workers.py"
    script.write_text(WORKERS)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, str(script), str(tmp_path), method],
                          capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0 and done.stdout == "['from a worker', 'from a worker']\n0\n", (done.stdout, done.stderr)


LAZY = r"""
import os, sys
import morvenal_py
from morvenal_py import hv, memory

store = memory.Embedded(1, sys.argv[1], 0)
for i in range(8):
    store.mem_set(memory.new_terminal("d", "w%d" % i))
view = store.new_view()
it = memory.lazy_selector_iter(view, memory.by_item_domain("d"))
first = next(it)[0].note
pid = os.fork()
if pid == 0:
    try:
        rest = [chunk.note for chunk, _ in it]
        print("child: handed over", rest, flush=True)
        os._exit(1)
    except morvenal_py.HvError as error:
        print("child:", error.reason, error.message == FORKED, flush=True)
        os._exit(0 if next(it, None) is None else 2)
_, status = os.waitpid(pid, 0)
print("child", os.waitstatus_to_exitcode(status), flush=True)
print("parent", len([first] + [chunk.note for chunk, _ in it]), flush=True)
""".replace("FORKED", repr(FORKED))


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_lazy_selection_started_before_a_fork_ends_in_the_child(tmp_path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", LAZY, str(tmp_path / "db")], capture_output=True, text=True,
                          timeout=120, env=env)
    assert done.returncode == 0, (done.stdout, done.stderr)
    # The child hands over nothing and ends with the fork error, written to standard error as
    # every failure of a lazy selection; the parent's selection goes on with the other 7.
    assert done.stdout == "child: FailedPrecondition True\nchild 0\nparent 8\n", (done.stdout, done.stderr)
    assert done.stderr.endswith(f"\nselector_iter: select() failed: FailedPrecondition: {FORKED}\n")
