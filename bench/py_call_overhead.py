"""Per-call overhead of the extension's calls beside a builtin and a pure-Python call.

Run against a built extension:
    PYTHONPATH=build/tests/py python3 bench/py_call_overhead.py
Each figure is the best of several repeats of a timed loop (nanoseconds per call); the ratio to
`len` (a builtin taking one object) is measured in the same run, so it is stable on a busy
machine. Goal: a trivial method within 1.5x of `len`.
"""

import timeit

from morvenal_py import hv


def py_function(x):
    return x


def best_ns_all(stmts, setup_globals, number=100_000, rounds=15):
    """Best time per call of each statement; the statements take turns round by round, so a
    burst of load on the machine hits all of them alike."""
    timers = [timeit.Timer(s, globals=setup_globals) for s in stmts]
    best = [float("inf")] * len(stmts)
    for _ in range(rounds):
        for i, t in enumerate(timers):
            best[i] = min(best[i], t.timeit(number) / number * 1e9)
    return best


def main():
    exp = hv.Exp(3)
    data = [1, 2, 3]
    g = {"hv": hv, "exp": exp, "data": data, "py_function": py_function}
    cases = [
        ("builtin len(list)", "len(data)"),
        ("pure-Python function", "py_function(data)"),
        ("trivial method Exp.exponent()", "exp.exponent()"),
        ("constructor Exp(3)", "hv.Exp(3)"),
        ("constructor by keyword Exp(exp=3)", "hv.Exp(exp=3)"),
    ]
    if hasattr(hv, "Domain"):
        g.update(dom=hv.Domain("concept"), pod=hv.Pod("word"))
        cases += [
            ("trivial method Domain.id()", "dom.id()"),
            ("two objects Seed128(dom, pod)", "hv.Seed128(dom, pod)"),
        ]
    try:  # the binding layer's test module, when the test tree is on the path
        import _morvenal_bind_probe as probe

        g.update(c1=probe.Cell(1), c2=probe.Cell(2))
        cases.append(("two objects, shared holds Cell.add(c2)", "c1.add(c2)"))
    except ImportError:
        pass
    if hasattr(hv, "equal") and hasattr(hv, "Sparkle"):
        g.update(a=hv.Sparkle(1, "d", "a"), b=hv.Sparkle(1, "d", "b"))
        cases.append(("two vectors hv.equal(a, b)", "hv.equal(a, b)"))
    figures = best_ns_all([stmt for _, stmt in cases], g)
    base = figures[0]
    print(f"{'call':40s} {'ns/call':>9s} {'x len':>7s}")
    for (label, _), ns in zip(cases, figures):
        print(f"{label:40s} {ns:9.1f} {ns / base:7.2f}")


if __name__ == "__main__":
    main()
