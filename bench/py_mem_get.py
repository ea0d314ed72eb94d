"""`mem_get` per pick where a pick may be taken as read and where it is read again.

    PYTHONPATH=build/tests/py python3 bench/py_mem_get.py

Over an in-memory store and an embedded store of 10,000 model-1 chunks of one domain, the cost
per pick (microseconds, best of several rounds) of `mem_get` over selectors whose picks were read
from their own identity's cell (the key scan, the same scan through `range_sel` and
`only_domain`, a near-neighbour search over 20 of the chunks' codes), beside the same chunks
handed over by `with_chunks`, which `mem_get` reads again one by one; and of an attractor over the
key scan, whose first rewritten pick is looked up and not found.
"""

import os
import tempfile
import timeit

import morvenal_py
from morvenal_py import hv, memory

PICKS = 10_000


def selectors(chunks):
    scan = lambda: memory.by_item_domain("bench")  # noqa: E731
    return {
        "by_item_domain": scan,
        "range_sel(only_domain(...))": lambda: memory.range_sel(memory.only_domain("bench", scan()), 0, 0),
        "nns(with_chunks(20 chunks))": lambda: memory.nns(memory.with_chunks(*chunks[:20])),
        "with_chunks (read again)": lambda: memory.with_chunks(*chunks),
        "with_code_modifier (1st)": lambda: memory.with_code_modifier(scan(), hv.Sparkle(1, "m", "m")),
    }


def per_pick(store, make, rounds=5):
    def run():
        try:
            return len(store.mem_get(make()))
        except morvenal_py.HvError:
            return 1
    n = run()
    return min(timeit.timeit(run, number=1) for _ in range(rounds)) / n * 1e6, n


def main():
    with tempfile.TemporaryDirectory() as tmp:
        stores = {"InMemory": memory.InMemory(1), "Embedded": memory.Embedded(1, os.path.join(tmp, "db"), 600)}
        print(f"{'store':9s} {'selector':38s} {'picks':>6s} {'us/pick':>8s}")
        for name, store in stores.items():
            for i in range(PICKS):
                store.mem_set(memory.new_terminal("bench", f"p{i}", note="note"))
            chunks = store.mem_get(memory.by_item_domain("bench"))
            for label, make in selectors(chunks).items():
                us, n = per_pick(store, make)
                print(f"{name:9s} {label:38s} {n:6d} {us:8.3f}")


if __name__ == "__main__":
    main()
