"""Trains end to end on both stores through the train functions, and learner-pool loading."""

import pytest

import morvenal_py
from morvenal_py import hv, memory
from morvenal_py.api.v1 import hv_pb2

from memory_stores import chunk_at, make_store  # noqa: F401 - fixture

HvError = morvenal_py.HvError
TAKEN = "Selector already consumed (passed to nns or similar)"


def msg(word):
    return hv_pb2.Pod(word=word)


def payload_words(store, selector):
    with store.new_view() as view:
        return [hv_pb2.Pod.FromString(c.payload).word for c, _ in memory.lazy_selector_iter(view, selector)]


def empty(store, domain):
    with store.new_view() as view:
        return memory.train_is_empty(view, domain)


def test_inline_train_insertions_and_walks(make_store):
    store = make_store()
    assert empty(store, "tasks")
    for word in ["b", "c"]:
        store.mem_set(memory.train_appender("tasks", msg(word), note=word))
    assert not empty(store, "tasks")
    store.mem_set(memory.train_prepender("tasks", msg("a")))
    sentinel = lambda: memory.train_carriage("tasks")  # noqa: E731
    assert payload_words(store, memory.train_forward(sentinel())) == ["a", "b", "c"]
    assert payload_words(store, memory.train_backward(sentinel())) == ["c", "b", "a"]
    # a carriage found by walking becomes a reference: insert after the first one
    with store.new_view() as view:
        first = memory.first_picked(view, memory.train_next(sentinel()))
    domain, pod = first.code.domain(), first.code.pod()
    store.mem_set(memory.train_insert_after(memory.train_carriage(domain, pod), msg("a2")))
    store.mem_set(memory.train_insert_before(memory.train_carriage(domain, pod), msg("a0")))
    assert payload_words(store, memory.train_forward(sentinel())) == ["a0", "a", "a2", "b", "c"]
    assert payload_words(store, memory.train_forward(memory.train_carriage(domain, pod))) == ["a", "a2", "b", "c"]
    stop = memory.train_carriage(domain, pod)
    assert payload_words(store, memory.train_backward(sentinel(), stop)) == ["c", "b", "a2"]
    assert payload_words(store, memory.train_prev(memory.train_carriage(domain, pod))) == ["a0"]
    # the same message again lands on the same place: refused
    with pytest.raises(HvError) as info:
        store.mem_set(memory.train_appender("tasks", msg("c")))
    assert info.value.reason == "AlreadyExists"


def test_reference_payloads_and_children(make_store):
    store = make_store()
    for word in ["x", "y", "z"]:
        store.put(chunk_at("items", word, word))
    for word in ["x", "y", "z"]:
        store.mem_set(memory.train_appender("kids", memory.by_item_key("items", word)))
    with store.new_view() as view:
        got = [c.note for c, _ in memory.lazy_selector_iter(view, memory.train_forward(memory.train_carriage("kids")))]
    assert got == ["x", "y", "z"]
    store.mem_set(memory.train_appender("parents", msg("p"), children_begin=memory.train_carriage("kids")))
    with store.new_view() as view:
        parent = memory.train_next(memory.train_carriage("parents"))
        kids = memory.train_children(memory.train_carriage("parents", memory.first_picked(view, parent).code.pod()))
        assert [c.note for c, _ in memory.lazy_selector_iter(view, kids)] == ["x", "y", "z"]


def test_children_that_cannot_be_rebuilt_are_refused_when_built():
    parent = memory.train_children(memory.train_carriage("t"))
    with pytest.raises(HvError):
        memory.train_appender("t", msg("p"), children_begin=parent)
    with pytest.raises(ValueError, match="consumed"):
        memory.nns(parent)


def test_handles_of_train_functions():
    # inline and reference payloads
    assert repr(memory.train_appender("tasks", msg("a"))) == "TrainAppender(tasks)"
    assert repr(memory.train_prepender(5, msg("a"))) == "TrainPrepender()"
    payload = memory.by_item_key("i", "x")
    memory.train_appender("tasks", payload)
    with pytest.raises(ValueError, match=TAKEN.replace("(", r"\(").replace(")", r"\)")):
        memory.nns(payload)
    with pytest.raises(AttributeError, match="SerializeToString"):
        memory.train_appender("tasks", None)
    # one handle as children_begin and payload: taken as children, then seen held and packed
    both = memory.by_item_key("i", "x")
    with pytest.raises(AttributeError):
        memory.train_appender("tasks", both, children_begin=both)
    with pytest.raises(ValueError, match="consumed"):
        memory.nns(both)
    # insertion next to a reference: a later failure empties the reference
    ref = memory.by_item_key("i", "r")
    with pytest.raises(AttributeError):
        memory.train_insert_after(ref, msg("a"), extra=object())
    with pytest.raises(ValueError, match="consumed"):
        memory.train_insert_after(ref, msg("a"))
    assert repr(memory.train_insert_before(memory.by_item_key("i", "r"), msg("a"))) == "TrainInsertBefore"
    with pytest.raises(TypeError, match="note"):
        memory.train_appender("tasks", msg("a"), note=3)
    with pytest.raises(TypeError, match="children_end"):
        memory.train_appender("tasks", msg("a"), children_end="x")
    # walks: an empty start leaves the stop alone; an empty stop empties the start
    start, stop = memory.by_item_key("i", "a"), memory.by_item_key("i", "b")
    memory.nns(start)
    with pytest.raises(ValueError, match="consumed"):
        memory.train_forward(start, stop)
    assert repr(memory.train_backward(stop)) == "TrainBackward"
    start, stop = memory.by_item_key("i", "a"), memory.by_item_key("i", "b")
    memory.nns(stop)
    with pytest.raises(ValueError, match="consumed"):
        memory.train_forward(start, stop)
    with pytest.raises(ValueError, match="consumed"):
        memory.nns(start)
    texts = [repr(f(memory.by_item_key("i", "a"))) for f in (memory.train_children, memory.train_next,
                                                              memory.train_prev, memory.train_forward)]
    assert texts == ["TrainChildren", "TrainNext", "TrainPrev", "TrainForward"]
    assert repr(memory.train_carriage("tasks")) == "TrainEntry(tasks, )"
    assert repr(memory.train_carriage("tasks", "c1")) == "TrainEntry(tasks, c1)"
    assert repr(memory.train_carriage(3, 4)) == "TrainEntry(, )"


def test_train_is_empty_checks(make_store):
    store = make_store()
    with pytest.raises(ValueError, match="^expected SubstrateView or MutableSubstrateView$"):
        memory.train_is_empty(42, "tasks")
    with pytest.raises(ValueError, match="expected a Domain"):
        memory.train_is_empty(42, object())  # the domain is converted first
    view = store.new_view()
    view.discard()
    with pytest.raises(ValueError, match="^view already discarded$"):
        memory.train_is_empty(view, "tasks")


def test_train_is_empty_raises_an_unreadable_sentinel():
    store = memory.InMemory()
    store.mem_set(memory.train_appender("tasks", msg("a")))
    with store.new_view() as view:
        key = [k for k, v in view.scan_prefix(b"8m") if hv_pb2.Chunk.FromString(v).HasField("code")
               and hv_pb2.Chunk.FromString(v).code.pod.ByteSize() == 0][0]
    with store.new_mutable_view() as view:
        view.set(key, b"\xff\xff not a chunk")
        view.commit()
        with pytest.raises(HvError) as info:
            memory.train_is_empty(view, "tasks")
    assert info.value.reason == "FailedPrecondition"


# ---- learner pools ----------------------------------------------------------------------------


def trained_pool(domain="nlp"):
    pool = hv.LearnerPool(1, domain, 16, 3, 4)
    pool.init()
    for i in range(6):
        pool.bundle(hv.Sparkle(1, "d", f"v{i}"), hv.Sparkle(1, "a", f"k{i % 3}"), multiple=2)
    return pool


def save_pool(store, pool, domain):
    """Stores a pool as a flush does: the sentinel with the metadata as extra, and every member."""
    meta = hv_pb2.LearnerPoolProto.FromString(pool.to_proto_bytes())
    store.put(memory.Chunk(hv.Sparkle(1, domain, 0), None, meta), disable_id_indexing=True)
    for _index, learner in pool.member_iter():
        store.put(memory.Chunk(learner), disable_id_indexing=True)


def test_load_learner_pool(make_store):
    store = make_store()
    pool = trained_pool()
    save_pool(store, pool, "nlp")
    with store.new_view() as view:
        a = memory.load_learner_pool(view, "nlp")
        b = memory.load_learner_pool(view, "nlp")
    assert a is not b and type(a) is hv.LearnerPool
    assert a.to_proto_bytes() == pool.to_proto_bytes() == b.to_proto_bytes()
    want = pool.member_iter()
    for got in (a.member_iter(), b.member_iter()):
        assert [i for i, _ in got] == [i for i, _ in want]
        assert all(hv.equal(x, y) for (_, x), (_, y) in zip(got, want))
    a.bundle(hv.Sparkle(1, "d", "new"))
    assert a.load() == b.load() + 1  # the loaded pools are independent


def test_load_learner_pool_failures(make_store):
    store = make_store()
    with store.new_view() as view:
        with pytest.raises(HvError) as info:
            memory.load_learner_pool(view, "never")
        assert info.value.reason == "NotFound"
        with pytest.raises(ValueError, match="expected a Domain"):
            memory.load_learner_pool(42, object())
    with pytest.raises(ValueError, match="^expected SubstrateView or MutableSubstrateView$"):
        memory.load_learner_pool(42, "nlp")
    store.put(memory.Chunk(hv.Sparkle(1, "bare", 0)))
    with store.new_view() as view:
        with pytest.raises(HvError) as info:
            memory.load_learner_pool(view, "bare")
    assert info.value.reason == "FailedPrecondition"
