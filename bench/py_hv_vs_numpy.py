"""Overlap and binding of sparse block codes through the Python API beside a numpy baseline.

Run against a built extension:
    PYTHONPATH=build/tests/py python3 bench/py_hv_vs_numpy.py
The baseline is what a user would write with numpy for the same codes: the per-segment offsets
as uint16 arrays, overlap as `(a == b).sum()`, binding as the segment-wise sum modulo the segment
size. Both sides run in the same process, taking turns round by round, so a burst of load on the
machine hits them alike; each figure is the best of several repeats (microseconds per call).
Goal: faster than the baseline at every model, at least 3x at model 3.
"""

import timeit

import numpy as np

from morvenal_py import hv


def best_us_all(stmts, g, number, rounds=15):
    timers = [timeit.Timer(s, globals=g) for s in stmts]
    best = [float("inf")] * len(stmts)
    for _ in range(rounds):
        for i, t in enumerate(timers):
            best[i] = min(best[i], t.timeit(number) / number * 1e6)
    return best


def cases_for(model):
    so = hv.SparseOperation(model, 1, 2)
    x = hv.Sparkle.random("bench", so).core()
    y = hv.Sparkle.random("bench", so).core()
    size = x.cardinality()
    a = np.array(x.offsets(), dtype=np.uint16)
    b = np.array(y.offsets(), dtype=np.uint16)
    mask = np.uint16(size - 1)
    g = {"hv": hv, "np": np, "x": x, "y": y, "a": a, "b": b, "size": np.uint16(size), "mask": mask}

    # The numpy baseline must compute what the API computes.
    assert int((a == b).sum()) == x.overlap(y)
    out = []
    if hasattr(hv, "overlap"):
        out.append(("overlap", "hv.overlap(x, y)", "(a == b).sum()"))
    else:
        out.append(("overlap", "x.overlap(y)", "(a == b).sum()"))
    # Binding figures always include the composition: `bind` and `Knot` build a lazy Knot, so
    # its core is asked for; `bind_direct` binds the raw cores at once.
    expect = ((a + b) % size).tolist()
    binds = []
    if hasattr(hv, "bind_direct"):
        binds.append(("bind_direct", "hv.bind_direct(x, y)"))
    if hasattr(hv, "bind"):
        binds.append(("bind, composed", "hv.bind(x, y).core()"))
    g["seed"] = hv.Seed128.zero()
    binds.append(("Knot, composed", "hv.Knot(seed, x, y).core()"))
    for label, stmt in binds:
        assert eval(stmt, g).offsets() == expect
        out.append((label, stmt, "(a + b) % size"))
    return g, out


def main():
    print(f"{'model':>5s} {'operation':18s} {'API us':>9s} {'numpy us':>9s} {'speed-up':>9s}  API call")
    for model in (1, 2, 3):
        g, cases = cases_for(model)
        for label, api, base in cases:
            api_us, np_us = best_us_all([api, base], g, number=20_000 if model < 3 else 5_000)
            print(f"{model:5d} {label:18s} {api_us:9.3f} {np_us:9.3f} {np_us / api_us:8.1f}x  {api}")


if __name__ == "__main__":
    main()
