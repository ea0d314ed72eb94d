"""The LearnerPool class of `hv` and the access-circle function."""

import gc

import pytest

from morvenal_py import hv

from hv_vectors import needs, sparkle

pytestmark = needs("LearnerPool", "Learner", "Sparkle", "SparseSegmented", "Dart")

NOT_INIT = "FailedPrecondition: pool not initialized: call init or hydrate first"


def pool(total=10, domain="nlp", seeds=(1, 2), model=1):
    return hv.LearnerPool(model, domain, total, *seeds)


@pytest.mark.parametrize("total,tau", [(1, 1), (2, 2), (10, 3), (100, 5), (1000, 6)])
def test_new_pool(total, tau):
    p = pool(total)
    assert (p.initialized(), p.member_iter(), p.base_tau(), p.total(), p.model()) == (False, [], tau, total, 1)
    with pytest.raises(ValueError) as info:
        p.load()
    assert str(info.value) == NOT_INIT


@pytest.mark.parametrize("total,tau,want", [
    (1000, 0, 1000), (1000, 1, 632), (1000, 2, 264), (1000, 3, 80), (1000, 19, 0), (1000, 40, 0),
    (0, 1, 0), (2**64 - 1, 0, 2**64 - 1),
])
def test_expected_access_circle_size(total, tau, want):
    assert hv.expected_access_circle_size(total, tau) == want


@pytest.mark.parametrize("total,tau", [(-1, 1), (1, -1), (1, 2**32), (2**64, 1)])
def test_expected_access_circle_size_ranges(total, tau):
    with pytest.raises(OverflowError):
        hv.expected_access_circle_size(total, tau)


def test_empty_pool():
    p = pool(0)
    assert p.load() == 0  # no member slot to miss, even before init
    p.init()
    assert p.load() == 0 and p.member_iter() == []
    x = sparkle(1, "d", "x")
    assert p.support(x, x) == 0 and p.read_members(x) == []
    with pytest.raises(ValueError) as info:
        p.bundle(x)
    assert str(info.value) == "ResourceExhausted: LearnerPool saturated: all 0 members full"


def test_repr_and_metadata_round_trip():
    p = hv.LearnerPool(2, "nlp", 64, 7, 9)
    assert repr(p) == "LearnerPool{🔗nlp,total=64}"
    q = hv.LearnerPool.from_proto_bytes(p.to_proto_bytes())
    assert (q.model(), q.total(), q.initialized()) == (2, 64, False)
    assert q.member_domain().id() == p.member_domain().id() and q.to_proto_bytes() == p.to_proto_bytes()


@pytest.mark.parametrize("data,text", [
    (b"", "unknown model"),
    (b"\x08\x01", "unknown RNG hint"),
    (b"\x08\x01\x10\x05", "unknown RNG hint"),
    (b"\x0a", "proto decode: "),
])
def test_from_proto_bytes_refusals(data, text):
    with pytest.raises(ValueError) as info:
        hv.LearnerPool.from_proto_bytes(data)
    assert str(info.value).startswith(text)
    if not text.endswith(": "):
        assert str(info.value) == text


@pytest.mark.parametrize("args,exc", [
    ((0, "d", 1, 1, 1), ValueError),
    ((1, 1.5, 1, 1, 1), ValueError),
    ((1, "d", -1, 1, 1), OverflowError),
    ((1, "d", 2**32, 1, 1), OverflowError),
    ((1, "d", 1, 2**64, 1), OverflowError),
])
def test_constructor_refusals(args, exc):
    with pytest.raises(exc):
        hv.LearnerPool(*args)


@pytest.mark.parametrize("model,total,tau", [(1, 2**32 - 1, 13), (5, 2**32 - 1, 13), (5, 2**20, 10)])
def test_construction_is_metadata_and_init_refuses_what_cannot_be_allocated(model, total, tau):
    for p in (hv.LearnerPool(model, "d", total, 1, 1), hv.LearnerPool(model, "d", total, 1, 1)):
        assert (p.total(), p.base_tau(), p.initialized(), p.member_iter()) == (total, tau, False, [])
        assert repr(p) == f"LearnerPool{{🔗d,total={total}}}"
    text = f"ResourceExhausted: LearnerPool of {total} members cannot be allocated"
    for call in (p.init, lambda: p.hydrate(lambda d, pod: None)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == text
        assert not p.initialized() and p.member_iter() == []
        with pytest.raises(ValueError) as info:
            p.load()
        assert str(info.value) == NOT_INIT
    x = sparkle(model, "d", "x")
    with pytest.raises(ValueError) as info:
        p.bundle(x)
    assert str(info.value) == NOT_INIT


def test_load_never_wraps():
    p = pool(8)
    p.init()
    x, y, z = (sparkle(1, "d", w) for w in "xyz")
    p.bundle(x, addr=y, multiple=2**63)
    before = [l.proto_bytes() for _, l in p.member_iter()]
    with pytest.raises(ValueError) as info:
        p.bundle(x, addr=z, multiple=2**63)
    assert str(info.value) == f"OutOfRange: weight {2**63} would overflow the load {2**63}"
    assert [l.proto_bytes() for _, l in p.member_iter()] == before and p.load() == 2**63
    p.bundle(x, addr=z, multiple=2**63 - 1)
    assert p.load() == 2**64 - 1
    with pytest.raises(ValueError):
        p.bundle(y, multiple=1)
    p.bundle(y, multiple=0)
    assert p.load() == 2**64 - 1


def test_load_of_hydrated_members_saturates():
    def loader(d, pod):
        return hv.Learner.full(1, (d, pod), 2**63, bytes(range(256)))

    p = pool(3)
    p.hydrate(loader)
    assert p.load() == 2**64 - 1
    with pytest.raises(ValueError) as info:
        p.bundle(sparkle(1, "d", "x"))
    assert str(info.value) == f"OutOfRange: weight 1 would overflow the load {2**64 - 1}"


def test_write_and_read_back():
    p = pool(10)
    x = sparkle(1, "d", "x")
    with pytest.raises(ValueError) as info:
        p.bundle(x)
    assert str(info.value) == NOT_INIT
    for call in (lambda: p.support(x, x), lambda: p.read_members(x)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == NOT_INIT
    p.init()
    assert p.initialized() and p.load() == 0
    p.bundle(x)
    assert p.support(x, x) > 0 and p.load() == 1
    addr, data = sparkle(1, "a", "k"), sparkle(1, "d", "v")
    p.bundle(data, addr, multiple=3)
    assert p.load() == 4
    got = p.read_members(addr)
    assert any(type(v) is hv.Sparkle and hv.equal(v, data) for v in got)
    assert p.support(addr, data) > p.support(addr, sparkle(1, "d", "other"))
    assert p.unique_estimated() >= 2.0


def test_other_models_are_refused():
    p = pool(10)
    p.init()
    y = sparkle(2, "d", "y")
    for call in (lambda: p.bundle(y), lambda: p.support(y, y), lambda: p.read_members(y),
                 lambda: p.support(sparkle(1, "d", "x"), y)):
        with pytest.raises(ValueError):
            call()
    assert p.load() == 0


def test_init_twice_keeps_members():
    p = pool(5)
    p.init()
    p.bundle(sparkle(1, "d", "x"))
    p.init()
    assert p.load() == 1
    p.hydrate(lambda d, pod: pytest.fail("loader called after init"))


def test_hydrate_blank_matches_init():
    seen = []

    def loader(d, p):
        seen.append((type(d), d.id(), type(p), p.seed(), p.word(), p.prewired()))
        return None

    a, b = pool(6), pool(6)
    a.hydrate(loader)
    b.init()
    assert len(seen) == 6
    assert all(t is hv.Domain and i == hv.Domain("nlp").id() and q is hv.Pod and w == "" and pw == 0
               for t, i, q, _, w, pw in seen)
    ma, mb = a.member_iter(), b.member_iter()
    assert [i for i, _ in ma] == list(range(6))
    assert [(l.pod().seed(), l.age()) for _, l in ma] == [(l.pod().seed(), 0) for _, l in mb]
    assert [s[3] for s in seen] == [l.pod().seed() for _, l in mb]


def test_pod_seeds_depend_on_domain_only():
    def seeds(p):
        out = []
        p.hydrate(lambda d, pod: out.append(pod.seed()))
        return out

    assert seeds(pool(4, seeds=(1, 2))) == seeds(pool(4, seeds=(3, 4)))
    assert seeds(pool(4, domain="a")) != seeds(pool(4, domain="b"))


def test_hydrate_with_trained_learners():
    trained = {}

    def loader(d, pod):
        l = hv.Learner(1, (d, pod), sparkle(1, "d", "x%d" % pod.seed()))
        trained[pod.seed()] = l
        return l

    p = pool(4)
    p.hydrate(loader)
    assert p.load() == 4
    for _, l in p.member_iter():
        assert l.age() == 1 and l.stable_hash() == trained[l.pod().seed()].stable_hash()
    # Members are copies: training the loaded objects changes nothing in the pool.
    for l in trained.values():
        l.bundle(sparkle(1, "d", "more"))
    assert p.load() == 4


class Boom(KeyError):
    pass


@pytest.mark.parametrize("result,exc,text", [
    ("raise", Boom, None),
    ("int", TypeError, "Learner"),
    ("sparkle", TypeError, "Learner"),
    ("other pod", ValueError, "FailedPrecondition: pod mismatch"),
    ("other model", ValueError, "FailedPrecondition: model mismatch"),
])
def test_hydrate_failures_keep_earlier_members(result, exc, text):
    calls = []

    def loader(d, pod):
        calls.append(pod.seed())
        if len(calls) < 3:
            return None
        if result == "raise":
            raise Boom("mine")
        if result == "int":
            return 7
        if result == "sparkle":
            return sparkle(1, "d", "x")
        if result == "other pod":
            return hv.Learner(1, (d, "someone else"))
        return hv.Learner(2, (d, pod))

    p = pool(6)
    with pytest.raises(exc) as info:
        p.hydrate(loader)
    if result == "raise":
        assert info.value.args == ("mine",)
    elif exc is ValueError:
        assert str(info.value) == text
    else:
        assert text in str(info.value)
    assert len(calls) == 3
    assert p.initialized() and [i for i, _ in p.member_iter()] == [0, 1]
    with pytest.raises(ValueError) as e:
        p.load()
    assert str(e.value) == NOT_INIT
    p.hydrate(lambda d, pod: pytest.fail("loader called again"))
    p.init()
    assert [i for i, _ in p.member_iter()] == [0, 1]


def test_loader_touching_the_pool_gets_the_borrow_error():
    p = pool(3)
    errors = []

    def loader(d, pod):
        for call in (p.total, p.init, lambda: repr(p)):
            try:
                call()
            except RuntimeError as e:
                errors.append(str(e))
        return None

    p.hydrate(loader)
    assert errors == ["Already mutably borrowed", "Already borrowed", "Already mutably borrowed"] * 3
    assert p.total() == 3 and p.load() == 0


def test_loader_raising_the_borrow_error_propagates():
    p = pool(3)
    with pytest.raises(RuntimeError, match="Already borrowed"):
        p.hydrate(lambda d, pod: p.init())


def test_pool_survives_a_loader_dropping_references():
    holder = {"p": pool(3)}

    def loader(d, pod):
        holder.clear()
        gc.collect()
        return None

    p = holder["p"]
    p.hydrate(loader)
    del p
    gc.collect()


def test_saturation_changes_nothing():
    # Learners made by Learner.full carry a diversity margin of 0: every member is full.
    import random
    rng = random.Random(5)
    p = pool(3)
    p.hydrate(lambda d, pod: hv.Learner.full(1, (d, pod), 2, bytes(rng.randrange(256) for _ in range(256))))
    before = [l.proto_bytes() for _, l in p.member_iter()]
    with pytest.raises(ValueError) as info:
        p.bundle(sparkle(1, "d", "x"), multiple=2)
    assert str(info.value) == "ResourceExhausted: LearnerPool saturated: all 3 members full"
    assert [l.proto_bytes() for _, l in p.member_iter()] == before and p.load() == 6


SIGNATURES = {
    hv.Learner: ["Learner(model, seed, initial=None)", "from_seed(model, seed)", "full(model, seed, age, buffer)",
                 "random(so)", "model($self)", "domain($self)", "pod($self)", "unique_estimated($self)",
                 "has_cached_data($self)", "cached_data($self)", "compact($self)", "age($self)", "core($self)",
                 "power($self, p)", "stable_hash($self)", "support($self, probe)", "weight($self, probe)",
                 "bundle($self, observed)", "bundle_multiple($self, observed, weight)", "revitalize($self, age)",
                 "proto_bytes($self)", "string($self)"],
    hv.LearnerPool: ["LearnerPool(model, member_domain, total, seed_hi, seed_lo)", "init($self)",
                     "initialized($self)", "bundle($self, data, addr=None, multiple=1)",
                     "support($self, addr, probe)", "read_members($self, addr)", "total($self)",
                     "base_tau($self)", "load($self)", "unique_estimated($self)", "model($self)",
                     "member_domain($self)", "member_iter($self)", "to_proto_bytes($self)",
                     "from_proto_bytes(data)", "hydrate($self, loader)"],
    hv.Replacement: ["Replacement(old, new)"],
}


@pytest.mark.parametrize("cls", list(SIGNATURES), ids=lambda c: c.__name__)
def test_class_signatures_and_method_order(cls):
    import inspect
    lines = SIGNATURES[cls]
    assert cls.__name__ + str(inspect.signature(cls)) == lines[0]
    methods = [n for n in vars(cls) if not n.startswith("__")]
    assert methods == [line.split("(")[0] for line in lines[1:]]
    for line in lines[1:]:
        name = line.split("(")[0]
        want = line[len(name):].replace("($self)", "(self, /)").replace("($self, ", "(self, /, ")
        assert str(inspect.signature(getattr(cls, name))) == want


def test_writes_without_an_address_merge():
    # The Dart from data to itself is the identity vector whatever data is: a write without an
    # address coalesces into whatever identity Dart its member already lists, so reading the data
    # back as its own address finds only the first data written there. Addresses keep them apart.
    data = [sparkle(1, "d", f"w{i}") for i in range(40)]

    def released(addresses):
        p = pool(64)
        p.init()
        for d, a in zip(data, addresses):
            p.bundle(d, a)
        listed = sum(len(m.cached_data()) for _, m in p.member_iter())
        found = sum(any(r.equal(d) for r in p.read_members(a if a is not None else d))
                    for d, a in zip(data, addresses))
        return p.load(), listed, found

    load, listed, found = released([None] * len(data))
    assert load == len(data) and found == listed < len(data)
    assert released([sparkle(1, "a", f"k{i}") for i in range(len(data))]) == (len(data),) * 3
    assert "Writes without an address merge with one another" in hv.LearnerPool.bundle.__doc__


def test_a_member_compares_each_write_as_it_was_given():
    # The third write lands without the pool composing it (the member is no longer roomy): its
    # Dart over a Sparkle whose hash is unknown stays apart from the entry over the Sparkle's raw
    # vector, and the write leaves that hash unknown.
    a, y, x = (sparkle(2, "vocab", w) for w in ("a0", "y0", "x0"))
    p = pool(1, model=2)
    p.init()
    p.bundle(y, a)
    p.bundle(sparkle(2, "vocab", "x0").core(), a)
    p.bundle(x, a, multiple=100)
    member = dict(p.member_iter())[0]
    assert (member.unique_estimated(), member.age()) == (3.0, 102)
    assert not x.equal_lazy(sparkle(2, "vocab", "x0").core())
