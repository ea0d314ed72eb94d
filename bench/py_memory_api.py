"""The Python memory API beside the same store operations through the C++ API, in one run.

    PYTHONPATH=build/bench/py python3 bench/py_memory_api.py build/bench/bench/memory_api_bench

For each operation (put, get, exists, a view's scan_prefix over 64 stored chunks) and each store
(InMemory, Embedded), on a fresh store of 64 chunks, the script times the Python call (best of
several rounds, microseconds per call) and runs the C++ program `memory_api_bench`, which does
what the Python call does below the binding layer. The two sides take turns, operation by
operation, several times over, and each keeps its best figure, so that a burst of load on a shared
machine hits both alike. The last column is the Python cost over the C++ cost; goal: at most 1.20
for every operation that touches the store.
"""

import json
import subprocess
import sys
import tempfile
import timeit

from morvenal_py import hv, memory

STORED = 64
KINDS = ["InMemory", "Embedded"]
# Statements, not lambdas: a lambda would add a Python call to every figure.
CASES = {
    "put": "store.put(chunk)",
    "get": 'store.get("bench", "p7")',
    "exists": 'store.exists("bench", "p7")',
    "scan_prefix": 'view.scan_prefix(b"8m")',
}


def python_figure(op, kind, rounds=5, number=200):
    with tempfile.TemporaryDirectory() as directory:
        store = memory.InMemory(1) if kind == "InMemory" else memory.Embedded(1, f"{directory}/db", 600)
        for i in range(STORED):
            store.put(memory.Chunk(hv.Sparkle(1, "bench", f"p{i}"), "note"))
        names = {"store": store, "chunk": memory.Chunk(hv.Sparkle(1, "bench", "p0"), "note")}
        if op == "scan_prefix":
            names["view"] = store.new_view()
        timer = timeit.Timer(CASES[op], globals=names)
        best = min(timer.timeit(number) for _ in range(rounds)) / number * 1e6
        if "view" in names:
            names["view"].discard()
        del store, names
    return best


def cpp_figure(program, op, kind):
    name = f"BM_{op}/{KINDS.index(kind)}"
    out = subprocess.run(
        [program, "--benchmark_format=json", "--benchmark_min_time=0.1", "--benchmark_repetitions=3",
         f"--benchmark_filter=^{name}$"],
        check=True, capture_output=True, text=True,
    ).stdout
    unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3}
    return min(b["real_time"] * unit[b["time_unit"]] for b in json.loads(out)["benchmarks"]
               if b.get("run_type") == "iteration")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    best = {}
    for _ in range(3):
        for op in CASES:
            for kind in KINDS:
                c = cpp_figure(program, op, kind)
                p = python_figure(op, kind)
                old = best.get((op, kind), (float("inf"), float("inf")))
                best[(op, kind)] = (min(old[0], c), min(old[1], p))
    print(f"{'operation':14s} {'store':9s} {'C++ us':>9s} {'Python us':>10s} {'Python/C++':>11s}")
    for (op, kind), (c, p) in best.items():
        print(f"{op:14s} {kind:9s} {c:9.2f} {p:10.2f} {p / c:11.2f}")


if __name__ == "__main__":
    main()
