"""Lazy selection from Python beside the whole selection from Python, in one run.

    PYTHONPATH=build/bench/py python3 bench/py_lazy_iter.py

Over an in-memory store of 10,000 chunks of one domain, per pick (microseconds, best of several
rounds, the two sides taking turns): draining `lazy_selector_iter` over `by_item_domain` (each
step builds a Chunk and a SelectorExtra) beside `mem_get` of the same selector (one selection to
its end, then the stored chunk of every pick read back and built as a Chunk). The C++ figure of
the same comparison below the Python objects is `lazy_selection_bench`.
"""

import timeit

from morvenal_py import hv, memory

PICKS = 10_000


def main():
    store = memory.InMemory(1)
    for i in range(PICKS):
        store.put(memory.Chunk(hv.Sparkle(1, "bench", f"p{i}"), "note"))
    selector = memory.by_item_domain("bench")

    def lazy():
        view = store.new_view()
        n = sum(1 for _ in memory.lazy_selector_iter(view, memory.by_item_domain("bench")))
        view.discard()
        assert n == PICKS

    def whole():
        assert len(store.mem_get(selector)) == PICKS

    best = {"lazy_selector_iter": float("inf"), "mem_get": float("inf")}
    for _ in range(5):
        best["lazy_selector_iter"] = min(best["lazy_selector_iter"], timeit.timeit(lazy, number=1))
        best["mem_get"] = min(best["mem_get"], timeit.timeit(whole, number=1))
    base = best["mem_get"]
    print(f"{'side':20s} {'us/pick':>8s} {'ratio':>6s}")
    for name, t in best.items():
        print(f"{name:20s} {t / PICKS * 1e6:8.3f} {t / base:6.2f}")


if __name__ == "__main__":
    main()
