"""Helpers of the memory API tests: one fixture giving each store class, and small builders."""

import gc
import itertools
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

from morvenal_py import hv, memory

_paths = itertools.count()


@pytest.fixture(params=["InMemory", "Embedded"])
def make_store(request, tmp_path):
    """A factory of empty stores of the class under test: make_store(model=1)."""
    made = []

    def make(model=1):
        if request.param == "InMemory":
            store = memory.InMemory(model)
        else:
            store = memory.Embedded(model, str(tmp_path / f"db{next(_paths)}"), 600)
        made.append(store)
        return store

    make.kind = request.param
    yield make
    made.clear()
    gc.collect()


def code_at(domain, pod, model=1, *members):
    """A Set code at (domain, pod): a storable hypervector."""
    members = members or (hv.Sparkle(model, "m", "x"),)
    return hv.Set((domain, pod), *members)


def chunk_at(domain, pod, note=None, extra=None, model=1):
    return memory.Chunk(code_at(domain, pod, model), note, extra)


def kill_child(code, *args, delay):
    """Runs `code` in a child interpreter with `args` as its arguments, waits for the line "ready",
    lets the child go on for `delay` seconds and kills it with SIGKILL."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", code, *map(str, args)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env)
    try:
        line = child.stdout.readline()
        assert line == b"ready\n", child.stderr.read()
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
    finally:
        child.wait(timeout=30)
        child.stdout.close()
        child.stderr.close()
    assert child.returncode == -signal.SIGKILL


def run_in_mount_namespace(command, timeout=120):
    """Runs the command (its words) in a mount namespace of its own, where it may mount file
    systems that no other process sees and that go with it, with this interpreter's module path.
    Skips the calling test where such a namespace cannot be made or mounting is not permitted."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if shutil.which("unshare") is None or subprocess.run(namespace + ["true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace can be made here")
    if subprocess.run(namespace + ["mount", "-t", "tmpfs", "probe", "/mnt"], capture_output=True).returncode != 0:
        pytest.skip("mounting is not permitted here")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    command = [sys.executable if word == "python3" else word for word in command]
    return subprocess.run(namespace + command, capture_output=True, text=True, timeout=timeout, env=env)


# A child that creates Lisp stores in place, one empty directory after another
# ("{folder}/dir{i}", made by the caller), until it is killed; it says "ready" first.
IN_PLACE_CREATOR = r"""
import sys
from morvenal_py.lisp import LispEnv
folder = sys.argv[1]
print("ready", flush=True)
for i in range(10**6):
    env = LispEnv(1, "%s/dir%d" % (folder, i))
    del env
"""
