"""Writing model-1 terminal chunks through the Python API, beside the write floor in the same process.

    PYTHONPATH=build/tests/py python3 bench/py_store_write.py build/tests/bench/libstore_write_floor.so \
        [--stores InMemory,Embedded] [--runs CHUNKS:PER_COMMIT,...]

A chunk is what `memory.new_terminal("bench", f"p{i}")` writes: one item cell and the 256 Id-band
postings of its identity. Each run fills a fresh store with CHUNKS chunks, either one commit per
chunk (`store.mem_set(producer)`, PER_COMMIT 1) or PER_COMMIT chunks run by `producer.produce(view)`
into one mutable view, then `view.commit()`. The producers are made before the timing. The floor
(bench/store_write_floor.h, loaded from the shared library given as the first argument) writes the
same chunks' postings as 32-bit ordinals into per-slot std::vectors and their item cells into a
hash map, right after the store's run. Columns: microseconds of thread CPU time per chunk for the
store and the floor (on a shared machine wall time mostly measures the other work; the embedded
engine's background threads are not counted), their ratio, and for the in-memory store the
resident bytes added per chunk while it was filled (a run after others may reuse their freed
memory: measure bytes with one run per process).
"""

import argparse
import ctypes
import os
import tempfile
import time

from morvenal_py import memory

DEFAULT_RUNS = "20000:1,20000:1000,20000:4000,100000:1,100000:1000"


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def new_store(kind, directory):
    if kind == "InMemory":
        return memory.InMemory(1)
    return memory.Embedded(1, os.path.join(directory, "db"), 600)


def store_run(kind, chunks, per_commit):
    """Microseconds per chunk and resident bytes added per chunk."""
    producers = [memory.new_terminal("bench", f"p{i}") for i in range(chunks)]
    with tempfile.TemporaryDirectory() as directory:
        store = new_store(kind, directory)
        before = resident_bytes()
        start = time.thread_time()
        if per_commit == 1:
            for p in producers:
                store.mem_set(p)
        else:
            for at in range(0, chunks, per_commit):
                view = store.new_mutable_view()
                for p in producers[at:at + per_commit]:
                    p.produce(view)
                view.commit()
                view.discard()
        took = time.thread_time() - start
        grown = resident_bytes() - before
        del store
    return took / chunks * 1e6, grown / chunks


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("floor_library")
    parser.add_argument("--stores", default="InMemory")
    parser.add_argument("--runs", default=DEFAULT_RUNS)
    args = parser.parse_args()
    floor = ctypes.CDLL(os.path.abspath(args.floor_library))
    floor.morvenal_write_floor_us.restype = ctypes.c_double
    floor.morvenal_write_floor_us.argtypes = [ctypes.c_int, ctypes.c_int]
    print(f"{'store':9s} {'chunks':>7s} {'per commit':>10s} {'us/chunk':>9s} {'floor us':>9s} {'x floor':>8s} "
          f"{'bytes/chunk':>11s}")
    for kind in args.stores.split(","):
        for run in args.runs.split(","):
            chunks, per_commit = (int(x) for x in run.split(":"))
            us, grown = store_run(kind, chunks, per_commit)
            floor_us = floor.morvenal_write_floor_us(1, chunks)
            bytes_text = f"{grown:11.0f}" if kind == "InMemory" else f"{'':11s}"
            print(f"{kind:9s} {chunks:7d} {per_commit:10d} {us:9.1f} {floor_us:9.2f} {us / floor_us:8.1f} {bytes_text}",
                  flush=True)


if __name__ == "__main__":
    main()
