"""The time it takes to create and to open an embedded store, through both classes that do, beside
parents of 0, 10,000 and 100,000 other entries.

    PYTHONPATH=build/tests/py python3 bench/py_store_open.py [ROUNDS] [NEIGHBOURS ...]

Each case is timed ROUNDS times (default 40) in this interpreter, the store released after each,
and the median and best are reported in milliseconds:
- `Embedded` creating a store at a new path;
- `LispEnv` creating its store at a new path, and in an existing empty directory (in place);
- `Embedded` and `LispEnv` opening an existing store again.
Every store lies in a directory that also holds NEIGHBOURS other entries (default 0, 10000 and
100000, each a run of its own), so that what an opening or a creation reads of the directory around
the store counts too: the figures should not grow with it. Run it against two builds to compare
them.
"""

import gc
import os
import statistics
import sys
import tempfile
import time

from morvenal_py import memory
from morvenal_py.lisp import LispEnv

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 40
NEIGHBOURS = [int(n) for n in sys.argv[2:]] or [0, 10_000, 100_000]


def timed(make, paths):
    times = []
    for path in paths:
        start = time.perf_counter()
        store = make(path)
        times.append(time.perf_counter() - start)
        del store
        gc.collect()
    return times


def report(name, times):
    ms = [t * 1e3 for t in times]
    print(f"  {name:<44} median {statistics.median(ms):7.2f} ms   best {min(ms):7.2f} ms", flush=True)


def run(neighbours):
    print(f"beside {neighbours} other entries", flush=True)
    with tempfile.TemporaryDirectory() as top:
        for i in range(neighbours):
            os.mkdir(os.path.join(top, f"neighbour{i}"))
        new = lambda name: [os.path.join(top, f"{name}{i}") for i in range(ROUNDS)]

        def empty_directories(name):
            paths = new(name)
            for path in paths:
                os.mkdir(path)
            return paths

        embedded = lambda path: memory.Embedded(1, path, 0)
        lisp = lambda path: LispEnv(1, path)
        report("Embedded, creation at a new path", timed(embedded, new("e")))
        report("LispEnv, creation at a new path", timed(lisp, new("l")))
        report("LispEnv, creation in an empty directory", timed(lisp, empty_directories("d")))
        report("Embedded, opening an existing store", timed(embedded, [os.path.join(top, "e0")] * ROUNDS))
        report("LispEnv, opening an existing store", timed(lisp, [os.path.join(top, "l0")] * ROUNDS))


def main():
    for neighbours in NEIGHBOURS:
        run(neighbours)


if __name__ == "__main__":
    stderr = os.dup(2)
    os.dup2(os.open(os.devnull, os.O_WRONLY), 2)  # the compaction warning of every Embedded(..., 0)
    try:
        main()
    finally:
        os.dup2(stderr, 2)
