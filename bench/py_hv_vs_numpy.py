"""Overlap and binding through the Python API beside the best plain numpy, every model, one run.

Run against a built extension (optionally with the C++ call benchmark of a bench build):
    PYTHONPATH=build/dev/py python3 bench/py_hv_vs_numpy.py [build/bench/bench/hv_calls_bench]

The numpy baseline holds each vector's per-segment offsets as a uint16 array, as a user would,
and uses the fastest plain formulations with preallocated outputs:
    overlap: np.count_nonzero(np.equal(a, b, out=bo))
    bind:    np.bitwise_and(np.add(a, b, out=o), mask, out=o)
Both sides run in the same process, taking turns round by round, so a burst of load on the
machine hits them alike; each figure is the best of several rounds (microseconds per call), the
C++ figures too.

With the path of `hv_calls_bench` (Google Benchmark, built with -DMORVENAL_BUILD_BENCH=ON) the
table also shows the C++ call each Python call wraps and how far above it the Python call is.

Goals: hv.overlap and hv.bind_direct at least 3x faster than numpy at models 1 to 3 and 2x at
models 4 and 5; hv.bind(x, y).core() within 1.2x of hv.bind_direct; no call more than 100 ns
above the C++ call it wraps.
"""

import json
import subprocess
import sys
import timeit

import numpy as np

from morvenal_py import hv

NUMBER = {1: 20_000, 2: 10_000, 3: 4_000, 4: 1_000, 5: 400}
ROUNDS = 9


def best_us_all(stmts, g, number):
    timers = [timeit.Timer(s, globals=g) for s in stmts]
    best = [float("inf")] * len(stmts)
    for _ in range(ROUNDS):
        for i, t in enumerate(timers):
            best[i] = min(best[i], t.timeit(number) / number * 1e6)
    return best


def cpp_figures(binary):
    """Microseconds per C++ call by (benchmark name, model), or {} without a binary."""
    if not binary:
        return {}
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.02",
                          f"--benchmark_repetitions={ROUNDS}"],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name, model = b["run_name"].split("/")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        key = (name, int(model))
        figures[key] = min(figures.get(key, float("inf")), b["real_time"] * scale)
    return figures


def cases_for(model):
    """(label, API statement, numpy statement, C++ benchmark) for one model, checked first."""
    x = hv.Sparkle(model, "bench", "x").core()
    y = hv.Sparkle(model, "bench", "y").core()
    a = np.array(x.offsets(), dtype=np.uint16)
    b = np.array(y.offsets(), dtype=np.uint16)
    g = {"hv": hv, "np": np, "x": x, "y": y, "a": a, "b": b, "seed": hv.Seed128.zero(),
         "o": np.empty_like(a), "bo": np.empty(a.shape, dtype=bool),
         "mask": np.uint16(x.cardinality() - 1)}
    overlap_np = "np.count_nonzero(np.equal(a, b, out=bo))"
    bind_np = "np.bitwise_and(np.add(a, b, out=o), mask, out=o)"
    # Both sides must compute the same thing.
    assert eval(overlap_np, g) == hv.overlap(x, y)
    expect = eval(bind_np, g).tolist()
    binds = [("bind_direct", "hv.bind_direct(x, y)", "BindDirect"),
             ("bind, composed", "hv.bind(x, y).core()", "KnotCore"),
             ("Knot, composed", "hv.Knot(seed, x, y).core()", "KnotCore")]
    for _, stmt, _ in binds:
        assert eval(stmt, g).offsets() == expect, stmt
    cases = [("overlap", "hv.overlap(x, y)", overlap_np, "Overlap")]
    cases += [(label, stmt, bind_np, cpp) for label, stmt, cpp in binds]
    return g, cases


def main():
    cpp = cpp_figures(sys.argv[1] if len(sys.argv) > 1 else None)
    print("| model | operation | hv µs | numpy µs | × numpy | C++ µs | above C++ ns | API call |")
    print("|---:|---|---:|---:|---:|---:|---:|---|")
    for model in range(1, 6):
        g, cases = cases_for(model)
        stmts = [s for case in cases for s in case[1:3]]
        figures = best_us_all(stmts, g, NUMBER[model])
        direct = None
        for i, (label, api, _, bench) in enumerate(cases):
            api_us, np_us = figures[2 * i], figures[2 * i + 1]
            if label == "bind_direct":
                direct = api_us
            ratio = f"{np_us / api_us:.1f}x"
            if label.endswith("composed"):
                ratio += f" ({api_us / direct:.2f}x bind_direct)"
            cpp_us = cpp.get((bench, model))
            cpp_text = f"{cpp_us:.3f}" if cpp_us else "-"
            above = f"{(api_us - cpp_us) * 1e3:.0f}" if cpp_us else "-"
            print(f"| {model} | {label} | {api_us:.3f} | {np_us:.3f} | {ratio} | {cpp_text} | {above} | `{api}` |")


if __name__ == "__main__":
    main()
