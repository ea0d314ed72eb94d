"""Seeded random workloads of listed learners and small learner pools, traced step by step.

Each workload builds Sparkles, raw vectors equal to them, Knots, Darts and Parcels (fresh objects
and objects used again), writes them into a learner or a pool (single writes and multiples), and
in between reads or compacts the vectors and the learner the way a user might. After every step
the trace holds one line: what each learner lists (digest of its wire bytes: entries, weights,
generator state, age), its unique estimate, and which hashes are known, of every entry it lists
and of every vector the workload holds (known hashes decide lazy equality, so they decide what a
later write merges with).

The expected traces in `learner_workloads_expected.txt` were recorded from a build whose learners
searched their entries before composing anything of an observation; they hold one short digest
per step. Run this file with a build on the path to print that build's digests:

    PYTHONPATH=build/tests/py python3 tests/python/learner_workloads.py > traces.txt
"""

import hashlib
import random

from morvenal_py import hv

WORKLOADS = [("learner", seed) for seed in range(10)] + [("pool", seed) for seed in range(10)]
STEPS = 40
WORDS = ["w0", "w1", "w2", "w3"]


def known(vector):
    """Whether the vector's hash is known, asked without composing it: lazy equality with a raw
    vector of the same content, made from a decoded copy that shares nothing with it."""
    return vector.equal_lazy(hv.from_proto_bytes(vector.proto_bytes()).core())


def digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


def bits(vectors):
    return "".join("1" if known(v) else "0" for v in vectors)


class Workload:
    def __init__(self, seed, model=1):
        self.rng = random.Random(seed)
        self.model = model
        self.seed128 = hv.Seed128(hv.Domain("d"), hv.Pod("p"))
        self.held = []  # every vector the workload made, in order

    def keep(self, vector):
        self.held.append(vector)
        return vector

    def sparkle(self, word):
        return hv.Sparkle(self.model, "vocab", word)

    def operand(self, depth=0):
        """A vector to write: one held already, or a new one of a random kind."""
        r = self.rng
        if self.held and r.random() < 0.35:
            return r.choice(self.held)
        choice = r.randrange(6 if depth == 0 else 3)
        word = r.choice(WORDS)
        if choice == 0:
            return self.keep(self.sparkle(word))
        if choice == 1:
            # A raw vector equal to a Sparkle that nothing else holds.
            return self.keep(self.sparkle(word).core())
        if choice == 2:
            held = [v for v in self.held if type(v) is hv.Sparkle]
            # The raw core of a held Sparkle: the user composes that Sparkle here.
            return self.keep(r.choice(held).core() if held else self.sparkle(word).core())
        if choice == 3:
            return self.keep(hv.Knot(self.seed128, self.operand(depth + 1), self.operand(depth + 1)))
        if choice == 4:
            return self.keep(hv.Dart(self.seed128, self.operand(depth + 1), self.operand(depth + 1)))
        pearls = [self.operand(depth + 1), self.operand(depth + 1)]
        if r.random() < 0.5:
            return self.keep(hv.Parcel(self.seed128, *pearls))
        return self.keep(hv.Parcel(self.seed128, *pearls, weights=[1.0, float(r.randrange(1, 4))]))

    def touch(self):
        """A user action that is not a write: compose a held vector, or drop its core."""
        if not self.held:
            return
        vector = self.rng.choice(self.held)
        action = self.rng.randrange(3)
        if action == 0:
            vector.stable_hash()
        elif action == 1:
            vector.core()
        else:
            vector.compact()

    def weight(self, choices=(1, 1, 1, 2, 3, 7)):
        return self.rng.choice(choices)


def learner_line(learner):
    entries = learner.cached_data()
    return "%s u=%g e=%s" % (digest(learner.proto_bytes()), learner.unique_estimated(), bits(entries))


def run_learner(seed):
    w = Workload(seed)
    learner = hv.Learner(w.model, w.seed128)
    lines = []
    for _ in range(STEPS):
        action = w.rng.random()
        if action < 0.6:
            observed, weight = w.operand(), w.weight()
            if weight == 1:
                learner.bundle(observed)
            else:
                learner.bundle_multiple(observed, weight)
        elif action < 0.8:
            w.touch()
        elif action < 0.9 and learner.age():
            [learner.stable_hash, learner.core, lambda: learner.support(w.operand())][w.rng.randrange(3)]()
        else:
            learner.compact()
        lines.append("%s h=%s" % (learner_line(learner), bits(w.held)))
    return lines


def run_pool(seed):
    w = Workload(seed, model=2)
    pool = hv.LearnerPool(w.model, "pool", w.rng.randrange(1, 4), 1, 2)
    pool.init()
    addresses = [w.keep(w.sparkle(word)) for word in WORDS[:2]]
    lines = []
    for _ in range(STEPS):
        action = w.rng.random()
        if action < 0.65:
            address = w.rng.choice(addresses) if w.rng.random() < 0.5 else w.operand()
            try:
                pool.bundle(w.operand(), addr=address, multiple=w.weight((1, 2, 12, 30)))
            except ValueError as refusal:  # a saturated pool
                lines.append(str(refusal))
                continue
        elif action < 0.85:
            w.touch()
        else:
            address = w.rng.choice(addresses)
            [lambda: pool.support(address, w.operand()), lambda: pool.read_members(address)][w.rng.randrange(2)]()
        members = " ".join(learner_line(m) for _, m in pool.member_iter())
        lines.append("%d %s h=%s" % (pool.load(), members, bits(w.held)))
    return lines


def trace(name):
    """The lines of the workload named "learner <seed>" or "pool <seed>"."""
    kind, seed = name.split()
    return {"learner": run_learner, "pool": run_pool}[kind](int(seed))


def step_digests(lines):
    return [hashlib.sha256(line.encode()).hexdigest()[:8] for line in lines]


if __name__ == "__main__":
    for kind, seed in WORKLOADS:
        name = "%s %d" % (kind, seed)
        print("%s: %s" % (name, " ".join(step_digests(trace(name)))))
