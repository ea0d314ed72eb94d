"""A Lisp cell the embedded store cannot read is raised, never taken for something absent.

An environment store holds sixty definitions, written and released so that they sit in table
files. Copies of it are damaged by one flipped byte inside a data block of the table file of the
items or of the index, and an environment opened on each copy evaluates and prints the same
expressions as on the undamaged store. Every answer is either the one given before the damage or a
ValueError carrying the engine's error: a cell that cannot be read is never taken for an atom, a
missing definition, the end of a list or a vector that no stored identity is near."""

import concurrent.futures
import gc
import json
import os
import shutil
import subprocess
import sys

import pytest

from morvenal_py.lisp import LispEnv

FUNCTIONS = 60
CALLED = (1, 18, 35, 52)

# Damaged copies: the partition whose table is damaged, and where in the table file (a fraction of
# its size, within the data blocks that fill all but its last few kilobytes).
DAMAGE = [(partition, at) for partition in ("items", "index") for at in (0.02, 0.3, 0.6)]

# Evaluates the expressions (method, text) given as JSON in an environment over the directory, and
# prints each answer, or the text of the ValueError it raised, as JSON.
EVALUATE = r"""
import json, sys
from morvenal_py.lisp import LispEnv
env = LispEnv(1, sys.argv[1])
out = []
for method, text in json.loads(sys.argv[2]):
    try:
        out.append(["answer", getattr(env, method)(text)])
    except ValueError as error:
        out.append(["raised", str(error)])
print(json.dumps(out))
"""


def expressions():
    out = []
    for i in CALLED:
        call = f"(G{i} (QUOTE Z))"
        out += [
            ("parse_display", f"(A{i} (B{i} C{i}) D{i} E{i})"),  # also teaches the new environment the names
            ("eval", f"(ATOM {call})"),
            ("eval", call),
            ("eval", f"(CAR (CDR {call}))"),
            ("eval_full", call),
        ]
    return out


def evaluated(path):
    """The outcomes of the expressions over the store at the path, in a process of its own: the
    engine's block cache is shared by every store of a process and keyed by the table files' own
    identities, which copies share, so a block read from one copy would stand in for the damaged
    block of another."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", EVALUATE, str(path), json.dumps(expressions())], env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    return [tuple(outcome) for outcome in json.loads(done.stdout)]


def damage(path, partition, at):
    """Flips one byte of the partition's largest table file (the one holding the definitions; a
    smaller one may hold the store's own record)."""
    mark = b"name" + partition.encode()  # the partition name in the table's property block
    tables = [os.path.join(path, f) for f in os.listdir(path) if f.endswith(".sst")]
    table = max((t for t in tables if mark in open(t, "rb").read()), key=os.path.getsize)
    with open(table, "r+b") as f:
        position = int(os.path.getsize(table) * at)
        f.seek(position)
        byte = f.read(1)
        f.seek(position)
        f.write(bytes([byte[0] ^ 0x20]))


@pytest.fixture(scope="module")
def store(tmp_path_factory):
    path = tmp_path_factory.mktemp("lisp") / "db"
    env = LispEnv(1, str(path))
    for i in range(FUNCTIONS):
        assert env.eval(f"(DEFINE G{i} (LAMBDA (Y) (QUOTE (A{i} (B{i} C{i}) D{i} E{i}))))") == "NIL"
    del env
    gc.collect()
    return path


def test_every_answer_over_a_damaged_store_is_the_undamaged_one_or_an_error(store, tmp_path):
    copies = []
    for n, (partition, at) in enumerate(DAMAGE):
        copy = tmp_path / f"copy{n}"
        shutil.copytree(store, copy)
        damage(copy, partition, at)
        copies.append(copy)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        expected, *damaged = pool.map(evaluated, [store, *copies])
    listed = ("answer", "(A1 (B1 C1) D1 E1)")
    assert expected[:5] == [listed, ("answer", "F"), listed, ("answer", "(B1 C1)"), listed]
    assert all(kind == "answer" for kind, _ in expected), expected
    raised = {}
    for (partition, at), outcomes in zip(DAMAGE, damaged):
        for (method, text), before, after in zip(expressions(), expected, outcomes):
            if after[0] == "raised":
                assert after[1].startswith(("eval error: Internal: ", "display error: Internal: ")), after
                assert "Corruption" in after[1], after
                if method == "parse_display":
                    assert after[1].startswith("display error: "), after
                raised[partition] = raised.get(partition, 0) + 1
            else:
                assert after == before, (partition, at, method, text)
    # The damaged blocks were read: the engine's errors came through from both partitions.
    assert raised.get("items", 0) > 0 and raised.get("index", 0) > 0, raised
