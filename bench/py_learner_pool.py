"""Learner bundle and support and learner-pool write and support through Python, beside the same
calls in C++ measured in the same run, to show the binding's share of each call.

    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMORVENAL_BUILD_BENCH=ON -DMORVENAL_BUILD_PYTHON=ON
    cmake --build build/bench -j4
    PYTHONPATH=build/bench/py python3 bench/py_learner_pool.py build/bench/bench/learner_binding_baseline_bench

The C++ figures come from learner_binding_baseline_bench (Google Benchmark, cpu time per iteration); the
Python figures are the best of several timed loops over the same vectors (model-1 Sparkles
"d"/"x<i>" and "a"/"k<i>", composed before timing, 64 in rotation) on objects prepared the same
way. The two sides alternate, so a burst of load on the machine hits both alike.
"""

import json
import subprocess
import sys
import timeit

from morvenal_py import hv

ROTATION = 64
POOL_TOTAL = 1000


def sparkles(domain, prefix):
    out = [hv.Sparkle(1, domain, prefix + str(i)) for i in range(ROTATION)]
    for s in out:
        s.stable_hash()  # composed before timing
    return out


def trained_learner(data):
    l = hv.Learner(1, ("u", "w"))
    for x in data:
        l.bundle(x)
    return l


def ready_pool():
    p = hv.LearnerPool(1, "nlp", POOL_TOTAL, 1, 2)
    p.init()
    return p


def python_cases():
    data, addrs = sparkles("d", "x"), sparkles("a", "k")
    learner = trained_learner(data)
    writer = ready_pool()
    reader = ready_pool()
    for a, x in zip(addrs, data):
        reader.bundle(x, a)
    pairs = list(zip(addrs, data))
    # Each statement runs one call per loop iteration over the 64 prepared operands.
    g = {"learner": learner, "data": data, "writer": writer, "reader": reader, "pairs": pairs}
    return {
        "LearnerBundle": ("for x in data: learner.bundle(x)", g),
        "LearnerSupport": ("for x in data: learner.support(x)", g),
        "PoolWrite": ("for a, x in pairs: writer.bundle(x, a)", g),
        "PoolSupport": ("for a, x in pairs: reader.support(a, x)", g),
    }


def python_loop_overhead():
    """The same loops without the call: what the loop itself costs per item."""
    g = {"data": [object()] * ROTATION, "pairs": [(object(), object())] * ROTATION}
    return {
        1: ("for x in data: x", g),
        2: ("for a, x in pairs: a", g),
    }


def best_ns(stmt, g, number, rounds):
    t = timeit.Timer(stmt, globals=g)
    return min(t.timeit(number) for _ in range(rounds)) / number / ROTATION * 1e9


def cpp_figures(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "min" or (b.get("aggregate_name") == "mean" and b["run_name"] not in figures):
            unit = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            figures[b["run_name"]] = b["cpu_time"] * unit
    return figures


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/learner_binding_baseline_bench"
    cases = python_cases()
    loops = python_loop_overhead()
    py = {name: float("inf") for name in cases}
    loop = {k: float("inf") for k in loops}
    cpp = {}
    for _ in range(3):  # alternate the two sides
        for name, (stmt, g) in cases.items():
            py[name] = min(py[name], best_ns(stmt, g, 200, 5))
        for k, (stmt, g) in loops.items():
            loop[k] = min(loop[k], best_ns(stmt, g, 200, 5))
        for name, ns in cpp_figures(binary).items():
            cpp[name] = min(cpp.get(name, float("inf")), ns)
    print(f"{'call':16s} {'C++ ns':>9s} {'Python ns':>10s} {'binding ns':>11s} {'share':>6s} {'Py/C++':>7s}")
    for name in cases:
        c, p = cpp[name], py[name]
        # What Python adds: the call minus the C++ work minus the bare loop step.
        binding = p - c - loop[2 if name.startswith("Pool") else 1]
        print(f"{name:16s} {c:9.0f} {p:10.0f} {binding:11.0f} {binding / p:6.0%} {p / c:7.2f}")
    print(f"(bare Python loop step per item, subtracted: {loop[1]:.0f} ns / {loop[2]:.0f} ns)")


if __name__ == "__main__":
    main()
