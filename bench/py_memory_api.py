"""The Python memory API beside the same store operations through the C++ API, in one run.

    PYTHONPATH=build/bench/py python3 bench/py_memory_api.py build/bench/bench/memory_api_bench

For each operation (put, get, exists, a view's scan_prefix over 64 stored chunks) and each store
(InMemory, Embedded) the script times the Python call (best of several rounds, microseconds per
call) and runs the C++ program `memory_api_bench`, which does what the Python call does below the
binding layer. The last column is the Python cost over the C++ cost; goal: at most 1.20 for every
operation that touches the store.
"""

import json
import subprocess
import sys
import tempfile
import timeit

from morvenal_py import hv, memory

STORED = 64


def make_store(kind, directory):
    if kind == "InMemory":
        return memory.InMemory(1)
    return memory.Embedded(1, f"{directory}/db", 600)


def code_at(i):
    return hv.Sparkle(1, "bench", f"p{i}")


def python_figures(rounds, number):
    # Statements, not lambdas: a lambda would add a Python call to every figure.
    cases = {
        "put": "store.put(chunk)",
        "get": 'store.get("bench", "p7")',
        "exists": 'store.exists("bench", "p7")',
        "scan_prefix": 'view.scan_prefix(b"8m")',
    }
    figures = {}
    for arg, kind in enumerate(["InMemory", "Embedded"]):
        for op, statement in cases.items():
            # A fresh store of 64 chunks per operation, as each C++ benchmark has.
            with tempfile.TemporaryDirectory() as directory:
                store = make_store(kind, directory)
                for i in range(STORED):
                    store.put(memory.Chunk(code_at(i), "note"))
                names = {"store": store, "chunk": memory.Chunk(code_at(0), "note")}
                if op == "scan_prefix":
                    names["view"] = store.new_view()
                timer = timeit.Timer(statement, globals=names)
                figures[(op, arg)] = min(timer.timeit(number) for _ in range(rounds)) / number * 1e6
                if "view" in names:
                    names["view"].discard()
                del store, names
    return figures


def cpp_figures(program):
    out = subprocess.run(
        [program, "--benchmark_format=json", "--benchmark_min_time=0.2", "--benchmark_repetitions=5"],
        check=True, capture_output=True, text=True,
    ).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name, arg = b["run_name"].split("/")
        op = name.removeprefix("BM_")
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        value = b["real_time"] * unit
        key = (op, int(arg))
        figures[key] = min(figures.get(key, float("inf")), value)
    return figures


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    # Best of the C++ runs before and after the Python run, and best of many Python rounds: on a
    # shared machine the minimum is the figure least disturbed by other work.
    cpp = cpp_figures(sys.argv[1])
    py = python_figures(rounds=15, number=200)
    cpp = {k: min(v, w) for (k, v), w in zip(cpp.items(), cpp_figures(sys.argv[1]).values())}
    print(f"{'operation':14s} {'store':9s} {'C++ us':>9s} {'Python us':>10s} {'Python/C++':>11s}")
    for op in ["put", "get", "exists", "scan_prefix"]:
        for arg, kind in enumerate(["InMemory", "Embedded"]):
            c, p = cpp[(op, arg)], py[(op, arg)]
            print(f"{op:14s} {kind:9s} {c:9.2f} {p:10.2f} {p / c:11.2f}")


if __name__ == "__main__":
    main()
