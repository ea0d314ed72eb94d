"""The view classes: reads, scans, raw writes, commit, discard and the context-manager protocol."""

import time

import pytest

import morvenal_py
from morvenal_py import memory

from memory_stores import chunk_at, make_store  # noqa: F401 - fixture

HvError = morvenal_py.HvError
FAR = int((time.time() + 3600) * 1e6)
PAST = int((time.time() - 3600) * 1e6)


def test_repr_and_discard_twice(make_store):
    store = make_store()
    for make, name in ((store.new_view, "SubstrateView"), (store.new_mutable_view, "MutableSubstrateView")):
        view = make()
        assert repr(view) == f"{name}(active)"
        assert view.discard() is None
        assert view.discard() is None
        assert repr(view) == str(view) == f"{name}(discarded)"
        assert view.__exit__(None) is False


DISCARDED_CALLS = [
    ("key_exists", lambda v: v.key_exists(b"k")),
    ("get", lambda v: v.get(b"k")),
    ("scan_prefix", lambda v: v.scan_prefix(b"8")),
    ("scan_keys", lambda v: v.scan_keys(b"8")),
    ("chunk_exists", lambda v: v.chunk_exists("d", "p")),
    ("read_chunk", lambda v: v.read_chunk("d", "p")),
    ("__enter__", lambda v: v.__enter__()),
    ("malformed domain", lambda v: v.chunk_exists(3.5, "p")),  # the discarded check comes first
]
MUTABLE_DISCARDED_CALLS = [
    ("set", lambda v: v.set(b"k", b"v")),
    ("delete", lambda v: v.delete(b"k")),
    ("commit", lambda v: v.commit()),
]


@pytest.mark.parametrize("label,call", DISCARDED_CALLS + MUTABLE_DISCARDED_CALLS,
                         ids=[c[0] for c in DISCARDED_CALLS + MUTABLE_DISCARDED_CALLS])
def test_discarded_views_refuse_every_call(make_store, label, call):
    store = make_store()
    makers = [store.new_mutable_view] + ([store.new_view] if (label, call) in DISCARDED_CALLS else [])
    for make in makers:
        view = make()
        view.discard()
        with pytest.raises(ValueError, match="^view already discarded$"):
            call(view)


@pytest.mark.parametrize("call", [lambda v: v.get(bytearray(b"k")), lambda v: v.scan_keys("8m"),
                                  lambda v: v.set(b"k", b"v", 2**63)])
def test_conversion_errors_come_before_the_discarded_check(make_store, call):
    view = make_store().new_mutable_view()
    view.discard()
    with pytest.raises((TypeError, OverflowError)):
        call(view)


def test_read_view_context_manager_discards(make_store):
    store = make_store()
    with store.new_view() as view:
        assert isinstance(view, memory.SubstrateView)
        assert view.get(b"absent") is None
    assert repr(view) == "SubstrateView(discarded)"
    with pytest.raises(ValueError, match="view already discarded"):
        view.get(b"k")
    with pytest.raises(KeyError):
        with store.new_view() as view:
            raise KeyError("goes on")
    assert repr(view) == "SubstrateView(discarded)"


def test_mutable_context_manager_commits_or_rolls_back(make_store):
    store = make_store()
    with pytest.raises(KeyError):
        with store.new_mutable_view() as view:
            view.set(b"rolled", b"back")
            raise KeyError("goes on")
    assert repr(view) == "MutableSubstrateView(discarded)"
    with store.new_mutable_view() as view:
        view.set(b"first", b"1")
        view.commit()
        view.set(b"second", b"2")
    with store.new_view() as reader:
        assert reader.scan_prefix(b"f") == [(b"first", b"1")]
        assert reader.get(b"second") == b"2"
        assert reader.get(b"rolled") is None


@pytest.mark.parametrize(
    "exc_type,commits",
    [(None, True), (KeyError, False), ("anything", False), (0, False)],
)
def test_mutable_exit_table(make_store, exc_type, commits):
    store = make_store()
    view = store.new_mutable_view()
    view.set(b"k", b"v")
    assert view.__exit__(exc_type, "ignored", "ignored") is False
    assert repr(view) == "MutableSubstrateView(discarded)"
    assert view.__exit__(exc_type) is False
    with store.new_view() as reader:
        assert reader.key_exists(b"k") is commits


def test_views_never_change_the_bootstrap_record(tmp_path):
    path = str(tmp_path / "db")
    store = memory.Embedded(1, path)
    bootstrap = b"IN" + bytes.fromhex("68F0D521B0767153") * 2
    view = store.new_mutable_view()
    for call in (lambda: view.set(bootstrap, b"x"), lambda: view.delete(bootstrap)):
        with pytest.raises(HvError) as info:
            call()
        assert info.value.reason == "FailedPrecondition"
    with pytest.raises(HvError):
        with view:
            view.set(b"ok", b"v")
            view.delete(bootstrap)
    assert repr(view) == "MutableSubstrateView(discarded)"  # the block raised: rolled back
    with store.new_mutable_view() as view:
        view.set(b"INside", b"v")
    with store.new_view() as reader:
        assert reader.get(b"ok") is None
        assert reader.scan_keys(b"IN") == [bootstrap, b"INside"]
    del store, view, reader
    again = memory.Embedded(1, path)
    assert again.item_count() == 0


def test_reads_see_staged_changes(make_store):
    store = make_store()
    view = store.new_mutable_view()
    view.set(b"key", b"")
    assert view.get(b"key") == b""  # an empty value, not None
    assert view.key_exists(b"key") and view.scan_keys(b"ke") == [b"key"]
    view.delete(b"key")
    assert view.get(b"key") is None and view.scan_keys(b"ke") == []
    view.discard()


def test_expirations(make_store):
    store = make_store()
    with store.new_mutable_view() as view:
        view.set(b"past", b"v", PAST)
        view.set(b"future", b"v", expiration=FAR)
    with store.new_view() as reader:
        assert reader.get(b"past") is None and reader.key_exists(b"past") is False
        assert reader.get(b"future") == b"v"


@pytest.mark.parametrize(
    "prefix",
    [b"ab", bytearray(b"ab"), memoryview(b"ab"), [97, 98], (97, 98)],
)
def test_prefix_forms(make_store, prefix):
    store = make_store()
    with store.new_mutable_view() as view:
        view.set(prefix, b"v")
        view.set(b"abc", bytearray(b"w"))
        view.set(b"b", [1, 2, 3])
    with store.new_view() as reader:
        assert reader.scan_prefix(prefix) == [(b"ab", b"v"), (b"abc", b"w")]
        assert reader.scan_keys(prefix) == [b"ab", b"abc"]
        assert reader.get(b"b") == b"\x01\x02\x03"
        assert reader.scan_prefix(b"zz") == []


@pytest.mark.parametrize(
    "call,param",
    [
        (lambda v: v.get(bytearray(b"k")), "key"),
        (lambda v: v.key_exists("k"), "key"),
        (lambda v: v.delete([1]), "key"),
        (lambda v: v.scan_prefix("8m"), "prefix"),
        (lambda v: v.scan_keys([256]), "prefix"),
        (lambda v: v.scan_keys([-1]), "prefix"),
        (lambda v: v.set("k", b"v"), "key"),
        (lambda v: v.set(b"k", 5), "value"),
        (lambda v: v.set(b"k", b"v", 1.5), "expiration"),
    ],
)
def test_byte_parameters_are_checked(make_store, call, param):
    view = make_store().new_mutable_view()
    with pytest.raises(TypeError, match=param):
        call(view)
    view.discard()


def test_empty_prefix(make_store):
    store = make_store()
    store.put(chunk_at("d", "a"))
    with store.new_view() as reader:
        if make_store.kind == "InMemory":
            assert len(reader.scan_keys(b"")) == 1 + 256
        else:
            with pytest.raises(HvError) as info:
                reader.scan_keys(b"")
            assert (info.value.reason, info.value.message) == ("FailedPrecondition", "empty prefix not supported")


def test_chunks_by_domain_and_pod(make_store):
    store = make_store()
    store.put(chunk_at("d", "a", "n"))
    with store.new_view() as reader:
        assert reader.chunk_exists("d", "a") is True
        assert reader.read_chunk("d", "a").note == "n"
        assert reader.chunk_exists("d", "b") is False
        with pytest.raises(HvError) as info:
            reader.read_chunk("d", "b")
        assert (info.value.reason, info.value.message) == ("NotFound", "item not found")
        with pytest.raises(ValueError, match="expected a Domain"):
            reader.read_chunk(3.5, "b")
        assert reader.read_chunk("d", "a").code is not reader.read_chunk("d", "a").code


def test_a_view_held_during_a_call_refuses_exclusive_members(make_store):
    """Exclusive members (set, delete, commit, discard, __exit__) fail at once while the view is held
    shared, as a live lazy iterator holds it; reads go on. A shared hold is taken here by a read
    whose key conversion runs Python code."""
    view = make_store().new_mutable_view()

    class Key(bytes):
        pass

    results = []

    class Sneaky:
        def __iter__(self):
            for call in (lambda: view.set(b"k", b"v"), lambda: view.commit(), lambda: view.discard(),
                         lambda: view.__exit__(None)):
                try:
                    call()
                    results.append("ran")
                except RuntimeError as e:
                    results.append(str(e))
            results.append(view.get(b"k"))
            return iter([104])

        def __len__(self):
            return 1

        def __getitem__(self, i):
            return 104

    # scan_prefix takes shared access before it converts its prefix.
    view.scan_prefix(Sneaky())
    assert results[:4] == ["Already borrowed"] * 4
    assert results[4] is None
    assert repr(view) == "MutableSubstrateView(active)"
    view.discard()


def test_reads_during_an_exclusive_call_are_refused(make_store):
    """`set` holds the view exclusively while it converts its key: a read of the view from that
    conversion fails at once with "Already mutably borrowed", and the write still goes through."""
    view = make_store().new_mutable_view()
    seen = []

    class Key:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i > 0:
                raise IndexError
            try:
                view.get(b"k")
            except RuntimeError as e:
                seen.append(str(e))
            return 107

    view.set(Key(), b"v")
    assert seen == ["Already mutably borrowed"]
    assert view.get(b"k") == b"v"
    view.discard()
