"""The write-ahead log an embedded store leaves on disk, and the time its next open takes.

    PYTHONPATH=build/tests/py python3 bench/py_wal_reopen.py [CHUNKS ...]

For each count (default 20000 and 100000) a child process creates a fresh store, writes that many
model-1 terminal chunks through `mem_set`, reports the bytes of the log files (*.log) in the store
directory while the store is still open, and releases the store cleanly. The parent then reports
the bytes of the log files and of the table files (*.sst) left in the store directory, and the
time the constructor `Embedded(1, path)` takes in a fresh interpreter: the first reopen (which
replays whatever log was left), then the best of two more. Goal: at 20000 chunks, at most 16 MiB of log and a reopen under 1 s.
"""

import os
import subprocess
import sys
import tempfile
import time

WRITE = r"""
import os, sys
from morvenal_py import memory
path, count = sys.argv[1], int(sys.argv[2])
store = memory.Embedded(1, path, 0)
for i in range(count):
    store.mem_set(memory.new_terminal("bench", "t%d" % i))
print(sum(os.path.getsize(os.path.join(path, n)) for n in os.listdir(path) if n.endswith(".log")))
del store
"""

REOPEN = r"""
import sys, time
from morvenal_py import memory
start = time.perf_counter()
store = memory.Embedded(1, sys.argv[1], 0)
elapsed = time.perf_counter() - start
assert store.exists("bench", "t%d" % (int(sys.argv[2]) - 1))
del store
print(elapsed)
"""


def bytes_of(path, suffix):
    return sum(os.path.getsize(os.path.join(path, name)) for name in os.listdir(path) if name.endswith(suffix))


def run(code, *args):
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


def main():
    counts = [int(a) for a in sys.argv[1:]] or [20_000, 100_000]
    print(f"{'chunks':>8} {'write s':>8} {'open log':>8} {'log MiB':>8} {'sst MiB':>8} {'reopen s':>9}")
    for count in counts:
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "db")
            start = time.perf_counter()
            open_log = int(run(WRITE, path, count))
            written = time.perf_counter() - start
            log, sst = bytes_of(path, ".log"), bytes_of(path, ".sst")
            # The first reopen replays whatever log was left; later ones see the result.
            reopen = [float(run(REOPEN, path, count)) for _ in range(3)]
            print(f"{count:>8} {written:>8.1f} {open_log / 2**20:>8.1f} {log / 2**20:>8.1f} {sst / 2**20:>8.1f} "
                  f"{reopen[0]:>9.3f}  (then {min(reopen[1:]):.3f})", flush=True)


if __name__ == "__main__":
    main()
